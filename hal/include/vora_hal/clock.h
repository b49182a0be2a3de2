#pragma once
// The clock tree: the board's clock plan brought up at early init.
#include <cstdint>

// Flash prefetch and the instruction cache (direct mapped), then the clock
// tree: voltage range 1 with the booster, HSE, PLL1 as the system clock
// with the flash wait states it needs, PLL3 for the audio interface and the
// kernel clock of each peripheral. A step that does not take effect stops
// the system.
void vora_hal_clock_init_early(void);
// Back to the reset clock (MSIS at 4 MHz, no PLL, no HSE) before another
// image starts.
void vora_hal_clock_deinit_early(void);
