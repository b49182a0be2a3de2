#pragma once
// Processor services of the board: the free-running cycle counter and resets.
#include <cstdint>

uint32_t vora_hal_cpu_get_cycle_count(void);
uint32_t vora_hal_cpu_get_cycles_per_us(void);
bool vora_hal_cpu_debugger_attached(void);
[[noreturn]] void vora_hal_cortex_system_reset(void);
