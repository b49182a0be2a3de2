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

// The calendar hardware (chip registers or the desktop's clock model).
bool vora_hal_rtc_port_is_synchronised(void);
void vora_hal_rtc_port_read(DateTime* datetime);
