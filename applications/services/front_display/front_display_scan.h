#pragma once
// The front display's row scan: the scan timer TIM5, the grey-scale clock
// TIM8, the 74HC595 on SPI2 fed from the row table by a circular GPDMA
// list. Runs in hardware; the CPU only arms the frame synchronisation. One
// global instance.
#include <cstdint>

void front_display_scan_init(void);
void front_display_scan_deinit(void);
void front_display_scan_start(void);
// The running row pattern (true) or the idle one with no row lit (false).
void front_display_scan_output_enable(bool enable);
// Arms the start of the prepared stream at the end of the next row pass.
void front_display_scan_data_sync_enable(void);
