#pragma once
// The real-time clock.
#include <cstdint>

#include "toolbox/datetime.h"

void vora_hal_rtc_init_early(void);
void vora_hal_rtc_deinit_early(void);
void vora_hal_rtc_init(void);
// Seconds since 1970 from the calendar. Stops the system when called from
// an interrupt, or when the calendar does not synchronise within 1 s.
uint32_t vora_hal_rtc_get_timestamp(void);

// The calendar's registers: its shadow registers synchronised (RSF), and
// time and date read through them.
bool vora_hal_rtc_port_is_synchronised(void);
void vora_hal_rtc_port_read(DateTime* datetime);
