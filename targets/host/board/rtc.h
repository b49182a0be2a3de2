#pragma once
// The desktop board's real-time clock (models/rtc answers its registers):
// a calendar that runs on the simulated clock from a start time.
#include <cstdint>

namespace host {

// Calendar time (seconds since 1970) at the current device time; the next
// power-on starts from here again. By default a board starts at
// 2026-01-01 00:00:00 in virtual time and at the host's time in real time.
void rtc_set_time(int64_t seconds);
// A calendar whose shadow registers never synchronise (a failing crystal).
void rtc_stall_sync(bool stalled);
// The backup domain lost its supply or was reset: the calendar starts over
// at 2000-01-01 00:00:00, not set.
void rtc_backup_domain_lost();
// Attaches the model for the current power-on (the register bus does so).
void rtc_model_attach();

} // namespace host
