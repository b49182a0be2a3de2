#pragma once
// Waiting for a register to show that a step took effect.
#include <cstdint>

// Polls until `(register & mask) == value`, for up to `timeout_us` of the
// cycle counter; false when the time ran out.
bool vora_hal_reg_wait(const volatile uint32_t* reg, uint32_t mask, uint32_t value, uint32_t timeout_us);
