// Calendar model of the desktop board.
#include "board/rtc.h"

#include <ctime>

#include "board/board.h"
#include "sim/sim_clock.h"
#include "vora_hal/rtc.h"

namespace {

constexpr int64_t kDefaultStart = 1767225600; // 2026-01-01 00:00:00 UTC

// Calendar seconds at device time `start_ns`; `run_id` ties the state to one power-on.
struct Rtc {
    uint64_t run_id = 0;
    int64_t start_seconds = 0;
    uint64_t start_ns = 0;
    bool stalled = false;
};
Rtc rtc;

Rtc& current() {
    // A new run id restarts the calendar: host time in real mode, `kDefaultStart` in virtual mode,
    // with the stall cleared.
    if(rtc.run_id != host::board_run_id()) {
        rtc = Rtc{};
        rtc.run_id = host::board_run_id();
        rtc.start_seconds = sim::clock_mode() == sim::TimeMode::Real ? (int64_t)time(nullptr) : kDefaultStart;
        rtc.start_ns = sim::clock_now_ns();
    }
    return rtc;
}

} // namespace

namespace host {

void rtc_set_time(int64_t seconds) {
    current().start_seconds = seconds;
    // Both fields are reset together, so the elapsed time counts from this moment.
    current().start_ns = sim::clock_now_ns();
}

void rtc_stall_sync(bool stalled) {
    current().stalled = stalled;
}

} // namespace host

void vora_hal_rtc_init_early(void) {
    current();
}

void vora_hal_rtc_deinit_early(void) {
}

bool vora_hal_rtc_port_is_synchronised(void) {
    return !current().stalled;
}

void vora_hal_rtc_port_read(DateTime* datetime) {
    const Rtc& r = current();
    // Whole elapsed seconds, truncated: 1.9 s after the start still reads start + 1.
    const time_t seconds = (time_t)(r.start_seconds + (int64_t)((sim::clock_now_ns() - r.start_ns) / 1000000000ULL));
    // Readers ask many times a second: the calendar is worked out once per second.
    thread_local time_t last_seconds = -1;
    // The cache depends only on `seconds`, so it stays valid across runs on the same thread.
    thread_local DateTime last;
    if(seconds != last_seconds) {
        struct tm parts;
        gmtime_r(&seconds, &parts);
        last.year = (uint16_t)(parts.tm_year + 1900);
        last.month = (uint8_t)(parts.tm_mon + 1);
        last.dayofmonth = (uint8_t)parts.tm_mday;
        // `tm_wday` gives Sunday as 0; it is stored as 7, so weekdays run 1 to 7 from Monday.
        last.dayofweek = (uint8_t)(parts.tm_wday == 0 ? 7 : parts.tm_wday);
        last.hour = (uint8_t)parts.tm_hour;
        last.minute = (uint8_t)parts.tm_min;
        last.second = (uint8_t)parts.tm_sec;
        last_seconds = seconds;
    }
    *datetime = last;
}
