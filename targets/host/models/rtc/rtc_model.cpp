// Real-time clock model: the calendar counts RTCCLK through the
// asynchronous and synchronous prescalers on the simulated clock; time and
// date reach the firmware through shadow registers that synchronise (RSF)
// only while the RTC's clock runs, and lock from a read of the sub-seconds
// or the time until the date is read. Configuration takes the write
// protection keys and the init mode, as on the chip.
#include <array>
#include <cstddef>
#include <ctime>

#include "board/board.h"
#include "board/clock_gates.h"
#include "board/chip_block.h"
#include "board/rtc.h"
#include "sim/sim_clock.h"
#include "vora_hal/regs/rtc.h"

VoraHalRtcRegs vora_hal_rtc_block;

namespace host {

namespace {

// The calendar at power-on when simulated time is not tied to the host's wall clock.
constexpr int64_t kDefaultStart = 1767225600; // 2026-01-01 00:00:00 UTC
// The calendar after rtc_backup_domain_lost.
constexpr int64_t kBackupDomainStart = 946684800; // 2000-01-01 00:00:00 UTC
constexpr uint64_t kNsPerSecond = 1000000000ULL;
constexpr uint32_t kLseHz = 32768;
constexpr size_t kTr = offsetof(VoraHalRtcRegs, TR);
constexpr size_t kDr = offsetof(VoraHalRtcRegs, DR);
constexpr size_t kSsr = offsetof(VoraHalRtcRegs, SSR);
constexpr size_t kIcsr = offsetof(VoraHalRtcRegs, ICSR);
constexpr size_t kPrer = offsetof(VoraHalRtcRegs, PRER);
constexpr size_t kWpr = offsetof(VoraHalRtcRegs, WPR);
// Reset dividers: 32768 / (127 + 1) = 256 Hz into the synchronous prescaler, then 256 / (255 + 1)
// = 1 Hz.
constexpr uint32_t kPrerReset = (127U << RTC_PRER_PREDIV_A_Pos) | (255U << RTC_PRER_PREDIV_S_Pos);

// For example, 47 puts 4 at tens_pos and 7 at units_pos.
uint32_t to_bcd(uint32_t value, uint32_t tens_pos, uint32_t units_pos) {
    return ((value / 10) << tens_pos) | ((value % 10) << units_pos);
}

uint32_t from_bcd(uint32_t value, uint32_t tens_mask, uint32_t tens_pos, uint32_t units_mask, uint32_t units_pos) {
    return ((value & tens_mask) >> tens_pos) * 10 + ((value & units_mask) >> units_pos);
}

struct Rtc : ChipBlock {
    // Indexed by register offset / 4. TR, DR, SSR, ICSR and WPR reads are answered from the
    // calendar instead of this array.
    std::array<uint32_t, sizeof(VoraHalRtcRegs) / 4> regs{};
    int64_t start_seconds = kDefaultStart; // the calendar at start_ns
    uint64_t start_ns = 0;
    // Set by rtc_stall_sync. While true, RSF never reads as set.
    bool stalled = false;
    bool set = true; // INITS: the calendar holds a set date
    unsigned keys = 0; // 2: the write protection is lifted
    // Set by an SSR or TR read and cleared by a DR read. While set, TR and DR show the instant
    // last latched.
    bool shadow_locked = false;
    int64_t shadow_seconds = 0;
    uint32_t shadow_ss = 0;

    void power_on() {
        regs.fill(0);
        regs[kPrer / 4] = kPrerReset;
        // In real-time mode the calendar starts from the host's current time.
        start_seconds = sim::clock_mode() == sim::TimeMode::Real ? (int64_t)time(nullptr) : kDefaultStart;
        start_ns = sim::clock_now_ns();
        stalled = false;
        set = true;
        keys = 0;
        shadow_locked = false;
    }

    uint32_t prediv_a() const { return (regs[kPrer / 4] & RTC_PRER_PREDIV_A_Msk) >> RTC_PRER_PREDIV_A_Pos; }
    uint32_t prediv_s() const { return (regs[kPrer / 4] & RTC_PRER_PREDIV_S_Msk) >> RTC_PRER_PREDIV_S_Pos; }
    bool init_mode() const { return regs[kIcsr / 4] & RTC_ICSR_INIT; }
    bool clocked() const { return kernel_clock_hz(VoraHalBusRTCAPB) != 0; }

    // Ticks of the synchronous prescaler's clock since start_ns.
    uint64_t ck_apre_ticks() const {
        if(init_mode()) return 0;
        // The product is taken in 128 bits because a 64-bit ns × 32768 would overflow after 2^49
        // ns, about 6.5 days.
        const unsigned __int128 ns = sim::clock_now_ns() - start_ns;
        // Time advances at the fixed 32768 Hz rate whatever clocks the RTC. With the reset
        // PREDIV_A, 1.5 s gives 1.5 × 256 = 384 ticks.
        return (uint64_t)(ns * kLseHz / (prediv_a() + 1) / kNsPerSecond);
    }

    void latch() {
        const uint64_t ticks = ck_apre_ticks();
        shadow_seconds = start_seconds + (int64_t)(ticks / (prediv_s() + 1));
        // SS counts down: 384 ticks with PREDIV_S 255 give 1 second and SS = 255 - 128 = 127.
        shadow_ss = prediv_s() - (uint32_t)(ticks % (prediv_s() + 1));
        shadow_locked = true;
    }

    uint32_t time_register() const {
        const time_t seconds = (time_t)shadow_seconds;
        struct tm parts;
        gmtime_r(&seconds, &parts);
        return to_bcd((uint32_t)parts.tm_hour, RTC_TR_HT_Pos, RTC_TR_HU_Pos) |
               to_bcd((uint32_t)parts.tm_min, RTC_TR_MNT_Pos, RTC_TR_MNU_Pos) |
               to_bcd((uint32_t)parts.tm_sec, RTC_TR_ST_Pos, RTC_TR_SU_Pos);
    }

    uint32_t date_register() const {
        const time_t seconds = (time_t)shadow_seconds;
        struct tm parts;
        gmtime_r(&seconds, &parts);
        // struct tm counts Sunday as 0. The register wants 1 for Monday through 7 for Sunday.
        const uint32_t weekday = parts.tm_wday == 0 ? 7 : (uint32_t)parts.tm_wday;
        // Only two year digits are kept: 2026 reads as 26.
        return to_bcd((uint32_t)(parts.tm_year % 100), RTC_DR_YT_Pos, RTC_DR_YU_Pos) |
               (weekday << RTC_DR_WDU_Pos) | to_bcd((uint32_t)parts.tm_mon + 1, RTC_DR_MT_Pos, RTC_DR_MU_Pos) |
               to_bcd((uint32_t)parts.tm_mday, RTC_DR_DT_Pos, RTC_DR_DU_Pos);
    }

    uint32_t reg_read(size_t offset) override {
        // Offsets past the block, and any read while the RTC's bus clock is gated, return 0.
        if(offset >= sizeof(regs) || !bus_clock_enabled(VoraHalBusRTCAPB)) return 0;
        switch(offset) {
        // Every SSR read relatches, so the TR and DR reads that follow show that same instant.
        case kSsr:
            latch();
            return shadow_ss;
        case kTr:
            if(!shadow_locked) latch();
            return time_register();
        case kDr: {
            if(!shadow_locked) latch();
            shadow_locked = false;
            return date_register();
        }
        case kIcsr: {
            // INITS comes from set. RSF needs a running clock, no stall and no init mode. INITF
            // needs a running clock in init mode.
            uint32_t value = regs[kIcsr / 4] & RTC_ICSR_INIT;
            if(set) value |= RTC_ICSR_INITS;
            if(clocked() && !stalled && !init_mode()) value |= RTC_ICSR_RSF;
            if(clocked() && init_mode()) value |= RTC_ICSR_INITF;
            return value;
        }
        case kWpr: return 0;
        default: return regs[offset / 4];
        }
    }

    // Time and date written in init mode take effect when it ends.
    void write_calendar(size_t offset, uint32_t value) {
        // Starts from the stored calendar and replaces only the written fields. A TR write keeps
        // the date and a DR write keeps the time.
        const time_t seconds = (time_t)start_seconds;
        struct tm parts;
        gmtime_r(&seconds, &parts);
        if(offset == kTr) {
            parts.tm_hour = (int)from_bcd(value, RTC_TR_HT_Msk, RTC_TR_HT_Pos, RTC_TR_HU_Msk, RTC_TR_HU_Pos);
            parts.tm_min = (int)from_bcd(value, RTC_TR_MNT_Msk, RTC_TR_MNT_Pos, RTC_TR_MNU_Msk, RTC_TR_MNU_Pos);
            parts.tm_sec = (int)from_bcd(value, RTC_TR_ST_Msk, RTC_TR_ST_Pos, RTC_TR_SU_Msk, RTC_TR_SU_Pos);
        } else {
            // tm_year counts from 1900, so two BCD digits map to the years 2000 to 2099.
            parts.tm_year = 100 + (int)from_bcd(value, RTC_DR_YT_Msk, RTC_DR_YT_Pos, RTC_DR_YU_Msk, RTC_DR_YU_Pos);
            parts.tm_mon = (int)from_bcd(value, RTC_DR_MT_Msk, RTC_DR_MT_Pos, RTC_DR_MU_Msk, RTC_DR_MU_Pos) - 1;
            parts.tm_mday = (int)from_bcd(value, RTC_DR_DT_Msk, RTC_DR_DT_Pos, RTC_DR_DU_Msk, RTC_DR_DU_Pos);
            set = true;
        }
        // start_ns is left alone. Leaving init mode restarts the count from that moment.
        start_seconds = (int64_t)timegm(&parts);
    }

    void reg_write(size_t offset, uint32_t value) override {
        if(offset >= sizeof(regs) || !bus_clock_enabled(VoraHalBusRTCAPB)) return;
        if(offset == kWpr) {
            const uint32_t key = value & RTC_WPR_KEY_Msk;
            // 0xCA followed by 0x53 unlocks the block. Any other key, or 0x53 without a preceding
            // 0xCA, locks it again.
            keys = key == 0xCA ? 1 : (key == 0x53 && keys == 1 ? 2 : 0);
            return;
        }
        if(keys != 2) return; // write-protected
        switch(offset) {
        case kIcsr: {
            const bool was_init = init_mode();
            if((value & RTC_ICSR_INIT) && !was_init) {
                // The calendar stops where it is.
                latch();
                // In init mode the tick count is 0, so the calendar reads start_seconds, the
                // instant at which it stopped.
                shadow_locked = false;
                start_seconds = shadow_seconds;
            }
            regs[kIcsr / 4] = value & RTC_ICSR_INIT;
            // Restarting the count on exit means time spent in init mode is not counted.
            if(was_init && !init_mode()) start_ns = sim::clock_now_ns();
            return;
        }
        case kTr:
        case kDr:
            // Calendar and prescaler writes outside init mode, or while the RTC's clock is off,
            // are dropped.
            if(init_mode() && clocked()) write_calendar(offset, value);
            return;
        case kPrer:
            if(init_mode() && clocked()) regs[kPrer / 4] = value & (RTC_PRER_PREDIV_A_Msk | RTC_PRER_PREDIV_S_Msk);
            return;
        // SSR is read-only and other registers keep whatever is written to them.
        case kSsr: return;
        default: regs[offset / 4] = value;
        }
    }
};

Rtc& rtc() {
    return chip_block<Rtc>(VORA_HAL_RTC, sizeof(VoraHalRtcRegs));
}

} // namespace

void rtc_model_attach() {
    rtc();
}

// The calendar reads seconds from now on, whether or not the write protection or init mode is
// active.
void rtc_set_time(int64_t seconds) {
    Rtc& model = rtc();
    model.start_seconds = seconds;
    model.start_ns = sim::clock_now_ns();
    model.shadow_locked = false;
}

void rtc_stall_sync(bool stalled) {
    rtc().stalled = stalled;
}

// Unlike a power-on, this clears INITS and starts from 2000 regardless of the time mode.
void rtc_backup_domain_lost() {
    Rtc& model = rtc();
    model.regs.fill(0);
    model.regs[kPrer / 4] = kPrerReset;
    model.start_seconds = kBackupDomainStart;
    model.start_ns = sim::clock_now_ns();
    model.set = false;
    model.keys = 0;
    model.shadow_locked = false;
}

} // namespace host
