#pragma once
// Interrupt dispatch of the board.
#include <cstdint>

// The interrupt whose handler is running, or -1 in thread context.
int32_t vora_hal_interrupt_get_active(void);
// The name of an interrupt, or null when the table has none.
const char* vora_hal_interrupt_get_name(uint32_t id);
