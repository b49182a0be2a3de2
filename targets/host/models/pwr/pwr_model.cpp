// Power controller model.
#include "models/pwr/pwr_model.h"

#include <array>
#include <cstddef>

#include "board/board.h"
#include "board/chip_block.h"
#include "models/rcc/rcc_model.h"
#include "sim/sim_clock.h"
#include "vora_hal/regs/pwr.h"

VoraHalPwrRegs vora_hal_pwr_block;

namespace host {

namespace {

// VOSRDY comes 20 us after a VOS change. BOOSTRDY comes 30 us after BOOSTEN is set, and only while
// the booster clock is above 0 and at most 16 MHz. These status bits are the only ones computed
// rather than stored.
constexpr uint64_t kRegulatorSettleNs = 20000;
constexpr uint64_t kBoosterStartNs = 30000;
constexpr uint32_t kBoosterMaxHz = 16000000;
constexpr size_t kVosr = offsetof(VoraHalPwrRegs, VOSR);
constexpr uint32_t kVosrStatus = PWR_VOSR_VOSRDY | PWR_VOSR_BOOSTRDY;

// The VOS field counts 0 to 3, and the range counts 4 down to 1. Example: VOS = 3 gives range 1.
unsigned range_of(uint32_t vosr) {
    return 4 - ((vosr & PWR_VOSR_VOS_Msk) >> PWR_VOSR_VOS_Pos);
}

struct Pwr : ChipBlock {
    std::array<uint32_t, sizeof(VoraHalPwrRegs) / 4> regs{};
    // The range that held before the last VOS change. It stays in force until the regulator
    // settles.
    unsigned range_before = 4; // in force until the regulator settles
    uint64_t vos_changed_ns = 0;
    uint64_t boost_on_ns = sim::kNever;

    void power_on() {
        regs.fill(0);
        range_before = 4;
        vos_changed_ns = 0;
        boost_on_ns = sim::kNever;
    }

    bool vos_ready() const { return sim::clock_now_ns() >= vos_changed_ns + kRegulatorSettleNs; }
    // Until VOSRDY, the slower (numerically higher) of the old and the requested range applies.
    // Example: going from range 4 to 1, max(1, 4) keeps range 4 for the first 20 us.
    unsigned range() const {
        const unsigned requested = range_of(regs[kVosr / 4]);
        return vos_ready() ? requested : std::max(requested, range_before);
    }
    bool booster_ready() const {
        const uint32_t clock = rcc_booster_clock_hz();
        return boost_on_ns != sim::kNever && sim::clock_now_ns() >= boost_on_ns + kBoosterStartNs && clock > 0 &&
               clock <= kBoosterMaxHz;
    }

    // Offsets past the block read 0. The status bits are dropped from the stored VOSR and computed
    // from the clock instead.
    uint32_t reg_read(size_t offset) override {
        if(offset >= sizeof(regs)) return 0;
        if(offset == kVosr) {
            return (regs[kVosr / 4] & ~kVosrStatus) | (vos_ready() ? PWR_VOSR_VOSRDY : 0) |
                   (booster_ready() ? PWR_VOSR_BOOSTRDY : 0);
        }
        return regs[offset / 4];
    }

    // A write strips the status bits. Changing VOS freezes the range in force and restarts the
    // settling time. BOOSTEN going from 0 to 1 starts the booster's timer, and clearing it stops
    // the booster. The RCC then checks that its clocks still fit.
    void reg_write(size_t offset, uint32_t value) override {
        if(offset >= sizeof(regs)) return;
        if(offset != kVosr) {
            regs[offset / 4] = value;
            return;
        }
        const uint32_t before = regs[kVosr / 4];
        value &= ~kVosrStatus;
        if((value ^ before) & PWR_VOSR_VOS_Msk) {
            range_before = range();
            vos_changed_ns = sim::clock_now_ns();
        }
        if((value & PWR_VOSR_BOOSTEN) && !(before & PWR_VOSR_BOOSTEN)) boost_on_ns = sim::clock_now_ns();
        if(!(value & PWR_VOSR_BOOSTEN)) boost_on_ns = sim::kNever;
        regs[kVosr / 4] = value;
        rcc_check_operating_point();
    }
};

Pwr& pwr() {
    return chip_block<Pwr>(VORA_HAL_PWR, sizeof(VoraHalPwrRegs));
}

} // namespace

void pwr_model_attach() {
    pwr();
}

unsigned pwr_voltage_range() {
    return pwr().range();
}

bool pwr_booster_ready() {
    return pwr().booster_ready();
}

bool pwr_backup_domain_writable() {
    // Reads the stored DBP bit, which writes to DBPR set and clear directly.
    return pwr().regs[offsetof(VoraHalPwrRegs, DBPR) / 4] & PWR_DBPR_DBP;
}

} // namespace host
