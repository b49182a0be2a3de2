// Reset and clock controller model.
#include "models/rcc/rcc_model.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "board/board.h"
#include "board/clock_gates.h"
#include "board/interrupts.h"
#include "kernel_port/host_port.h"
#include "board/rtc.h"
#include "board/chip_block.h"
#include "models/pwr/pwr_model.h"
#include "models/tamp/tamp_model.h"
#include "sim/sim_clock.h"
#include "vora/core/check.h"
#include "vora_hal/bus.h"
#include "vora_hal/regs/flash.h"
#include "vora_hal/regs/rcc.h"

VoraHalRccRegs vora_hal_rcc_block;

namespace host {

namespace {

constexpr uint64_t kUs = 1000;
// An oscillator or PLL that is off has kOff as its start time, so its ready time is kOff and it
// never reads as ready.
constexpr uint64_t kOff = sim::kNever;

// The board's oscillators: the reset-time internal ones and its crystals
// (HSE 16 MHz, LSE 32.768 kHz), with their start-up times. A 32 kHz crystal
// takes up to a second or two; the board's is given 5 ms so that each
// simulated power-on stays short (the RTC's readers wait for it all the
// same).
enum Osc { kMsis, kMsik, kHsi16, kHsi48, kHse, kLsi, kLse, kOscCount };
// One row per Osc value, in enum order. hz is the frequency reported once startup_ns has passed
// since the oscillator was switched on.
struct OscSpec {
    size_t reg; // offset of the register with the on and ready bits
    uint32_t on;
    uint32_t ready;
    uint32_t hz;
    uint64_t startup_ns;
};
constexpr std::array<OscSpec, kOscCount> kOscs = {{
    {offsetof(VoraHalRccRegs, CR), RCC_CR_MSISON, RCC_CR_MSISRDY, 4000000, 5 * kUs},
    {offsetof(VoraHalRccRegs, CR), RCC_CR_MSIKON, RCC_CR_MSIKRDY, 4000000, 5 * kUs},
    {offsetof(VoraHalRccRegs, CR), RCC_CR_HSION, RCC_CR_HSIRDY, 16000000, 4 * kUs},
    {offsetof(VoraHalRccRegs, CR), RCC_CR_HSI48ON, RCC_CR_HSI48RDY, 48000000, 5 * kUs},
    {offsetof(VoraHalRccRegs, CR), RCC_CR_HSEON, RCC_CR_HSERDY, 16000000, 2000 * kUs},
    {offsetof(VoraHalRccRegs, BDCR), RCC_BDCR_LSION, RCC_BDCR_LSIRDY, 32000, 260 * kUs},
    {offsetof(VoraHalRccRegs, BDCR), RCC_BDCR_LSEON, RCC_BDCR_LSERDY, 32768, 5000 * kUs},
}};

// A PLL locks 40 us after the later of its own switch-on and its source becoming ready.
constexpr uint64_t kPllLockNs = 40 * kUs;
constexpr uint32_t kPllOn[3] = {RCC_CR_PLL1ON, RCC_CR_PLL2ON, RCC_CR_PLL3ON};
constexpr uint32_t kPllReady[3] = {RCC_CR_PLL1RDY, RCC_CR_PLL2RDY, RCC_CR_PLL3RDY};
// Indexed 0..2 for PLL1..PLL3, which is the numbering used inside the model.
constexpr size_t kPllCfgr[3] = {
    offsetof(VoraHalRccRegs, PLL1CFGR), offsetof(VoraHalRccRegs, PLL2CFGR), offsetof(VoraHalRccRegs, PLL3CFGR)};
constexpr size_t kPllDivr[3] = {
    offsetof(VoraHalRccRegs, PLL1DIVR), offsetof(VoraHalRccRegs, PLL2DIVR), offsetof(VoraHalRccRegs, PLL3DIVR)};
constexpr size_t kPllFracr[3] = {
    offsetof(VoraHalRccRegs, PLL1FRACR), offsetof(VoraHalRccRegs, PLL2FRACR), offsetof(VoraHalRccRegs, PLL3FRACR)};

constexpr size_t kCr = offsetof(VoraHalRccRegs, CR);
constexpr size_t kCfgr1 = offsetof(VoraHalRccRegs, CFGR1);
constexpr size_t kCfgr2 = offsetof(VoraHalRccRegs, CFGR2);
constexpr size_t kCfgr3 = offsetof(VoraHalRccRegs, CFGR3);
constexpr size_t kCifr = offsetof(VoraHalRccRegs, CIFR);
constexpr size_t kCicr = offsetof(VoraHalRccRegs, CICR);
constexpr size_t kCcipr1 = offsetof(VoraHalRccRegs, CCIPR1);
constexpr size_t kCcipr2 = offsetof(VoraHalRccRegs, CCIPR2);
constexpr size_t kBdcr = offsetof(VoraHalRccRegs, BDCR);
// Both tables use the register index returned by vora_hal_bus_gate, so the same index finds a
// bus's reset bit and its enable bit. Indices 0..3 are the AHB registers, 4..5 APB1, 6 APB2 and 7
// APB3.
constexpr size_t kRstr[8] = {offsetof(VoraHalRccRegs, AHB1RSTR), offsetof(VoraHalRccRegs, AHB2RSTR1),
    offsetof(VoraHalRccRegs, AHB2RSTR2), offsetof(VoraHalRccRegs, AHB3RSTR), offsetof(VoraHalRccRegs, APB1RSTR1),
    offsetof(VoraHalRccRegs, APB1RSTR2), offsetof(VoraHalRccRegs, APB2RSTR), offsetof(VoraHalRccRegs, APB3RSTR)};
constexpr size_t kEnr[8] = {offsetof(VoraHalRccRegs, AHB1ENR), offsetof(VoraHalRccRegs, AHB2ENR1),
    offsetof(VoraHalRccRegs, AHB2ENR2), offsetof(VoraHalRccRegs, AHB3ENR), offsetof(VoraHalRccRegs, APB1ENR1),
    offsetof(VoraHalRccRegs, APB1ENR2), offsetof(VoraHalRccRegs, APB2ENR), offsetof(VoraHalRccRegs, APB3ENR)};
// Bits that only the hardware changes.
constexpr uint32_t kCrReadyBits = RCC_CR_MSISRDY | RCC_CR_MSIKRDY | RCC_CR_HSIRDY | RCC_CR_HSI48RDY | RCC_CR_HSERDY |
                                  RCC_CR_PLL1RDY | RCC_CR_PLL2RDY | RCC_CR_PLL3RDY;
// Firmware writes to BDCR lose these bits.
constexpr uint32_t kBdcrReadyBits = RCC_BDCR_LSERDY | RCC_BDCR_LSIRDY | RCC_BDCR_LSECSSD;

// Highest HCLK of each flash wait-state count, per voltage range 1..4.
constexpr std::array<std::array<uint32_t, 5>, 4> kLatencyLimitHz = {{
    {32000000, 64000000, 96000000, 128000000, 160000000},
    {30000000, 60000000, 90000000, 110000000, 0},
    {24000000, 48000000, 55000000, 0, 0},
    {12000000, 25000000, 0, 0, 0},
}};
// In ranges 1 and 2, a system clock above this frequency needs the EPOD booster ready.
constexpr uint32_t kBoostAboveHz = 55000000;

uint32_t field(uint32_t value, uint32_t mask, uint32_t pos) {
    return (value & mask) >> pos;
}

// Oscillators and PLLs keep only their switch-on times. Their ready bits and frequencies are
// worked out from the simulated clock on each read, so nothing is scheduled for them.
struct Rcc : ChipBlock {
    std::array<uint32_t, sizeof(VoraHalRccRegs) / 4> regs{};
    std::array<uint64_t, kOscCount> osc_on_ns{};
    std::array<uint64_t, 3> pll_on_ns{};
    // This can lag SW: settle() moves it only once the requested source runs.
    uint32_t sws = 0; // the source the system clock runs from
    bool lse_dead = false; // the crystal stopped and does not start again
    // (bus, callback) pairs, fired by write_reset when that bus's reset bit rises. They are
    // cleared at power-on.
    std::vector<std::pair<VoraHalBus, std::function<void()>>> reset_listeners;

    uint32_t& reg(size_t offset) { return regs[offset / 4]; }

    // Reset state: only MSIS and MSIK are on, and they count as started at time 0. The flash runs
    // with 0 wait states.
    void power_on() {
        regs.fill(0);
        reset_listeners.clear();
        osc_on_ns.fill(kOff);
        pll_on_ns.fill(kOff);
        // Out of reset the core runs from MSIS at 4 MHz; the SRAMs and the
        // flash interface are clocked.
        reg(kCr) = RCC_CR_MSISON | RCC_CR_MSIKON;
        osc_on_ns[kMsis] = osc_on_ns[kMsik] = 0;
        sws = 0;
        lse_dead = false;
        reg(kEnr[0]) = RCC_AHB1ENR_FLASHEN | RCC_AHB1ENR_DCACHE1EN | RCC_AHB1ENR_SRAM1EN;
        reg(kEnr[1]) = RCC_AHB2ENR1_SRAM2EN | RCC_AHB2ENR1_SRAM3EN;
        reg(kEnr[2]) = RCC_AHB2ENR2_SRAM5EN;
        reg(kEnr[3]) = RCC_AHB3ENR_SRAM4EN;
        vora_hal_flash_block.ACR = 0;
    }

    bool osc_ready(unsigned osc) const { return sim::clock_now_ns() >= osc_ready_ns(osc); }
    // An oscillator that is off, or an LSE marked dead by rcc_lse_fail, is never ready. Example:
    // HSE switched on at t reads ready from t + 2 ms.
    uint64_t osc_ready_ns(unsigned osc) const {
        if(osc_on_ns[osc] == kOff || (osc == kLse && lse_dead)) return kOff;
        return osc_on_ns[osc] + kOscs[osc].startup_ns;
    }
    // Reports 0 until the oscillator is ready, so anything derived from it also reads 0.
    uint32_t osc_hz(unsigned osc) const { return osc_ready(osc) ? kOscs[osc].hz : 0; }

    // PLLxSRC: 0 none, 1 MSIS, 2 HSI16, 3 HSE.
    int pll_source(unsigned pll) const {
        switch(field(regs[kPllCfgr[pll] / 4], RCC_PLL1CFGR_PLL1SRC_Msk, RCC_PLL1CFGR_PLL1SRC_Pos)) {
        case 1: return kMsis;
        case 2: return kHsi16;
        case 3: return kHse;
        default: return -1;
        }
    }

    // The VCO of a PLL as configured, or 0 when its reference or VCO lies
    // outside the range it can lock in.
    uint64_t pll_vco_hz(unsigned pll) const {
        const int source = pll_source(pll);
        if(source < 0) return 0;
        const uint32_t cfgr = regs[kPllCfgr[pll] / 4], divr = regs[kPllDivr[pll] / 4];
        const uint64_t m = field(cfgr, RCC_PLL1CFGR_PLL1M_Msk, RCC_PLL1CFGR_PLL1M_Pos) + 1;
        const uint64_t reference = kOscs[source].hz / m;
        const bool high = field(cfgr, RCC_PLL1CFGR_PLL1RGE_Msk, RCC_PLL1CFGR_PLL1RGE_Pos) == 3;
        if(high ? (reference < 8000000 || reference > 16000000) : (reference < 4000000 || reference > 8000000)) return 0;
        const uint64_t n = field(divr, RCC_PLL1DIVR_PLL1N_Msk, RCC_PLL1DIVR_PLL1N_Pos) + 1;
        const uint64_t frac = (cfgr & RCC_PLL1CFGR_PLL1FRACEN)
                                  ? field(regs[kPllFracr[pll] / 4], RCC_PLL1FRACR_PLL1FRACN_Msk, RCC_PLL1FRACR_PLL1FRACN_Pos)
                                  : 0;
        if(n < 4 || n > 512) return 0;
        const uint64_t vco = reference * (n * 8192 + frac) / 8192;
        return vco >= 128000000 && vco <= 544000000 ? vco : 0;
    }

    uint64_t pll_ready_ns(unsigned pll) const {
        // A misconfigured PLL never locks, whether its VCO is out of range or its source is none
        // or off.
        if(pll_on_ns[pll] == kOff || pll_vco_hz(pll) == 0) return kOff;
        const uint64_t source_ready = osc_ready_ns((unsigned)pll_source(pll));
        if(source_ready == kOff) return kOff;
        return std::max(pll_on_ns[pll], source_ready) + kPllLockNs;
    }
    bool pll_ready(unsigned pll) const { return sim::clock_now_ns() >= pll_ready_ns(pll) && pll_ready_ns(pll) != kOff; }

    // Selects P, Q or R by letter; any letter other than P or Q means R. Each output divides the
    // VCO by its field + 1 and reads 0 while its enable bit is clear. Example: 320 MHz with the R
    // field at 1 gives 160 MHz.
    uint32_t pll_hz(unsigned pll, char output) const {
        if(!pll_ready(pll)) return 0;
        const uint32_t cfgr = regs[kPllCfgr[pll] / 4], divr = regs[kPllDivr[pll] / 4];
        uint32_t enable = 0, div = 0;
        switch(output) {
        case 'P':
            enable = RCC_PLL1CFGR_PLL1PEN;
            div = field(divr, RCC_PLL1DIVR_PLL1P_Msk, RCC_PLL1DIVR_PLL1P_Pos);
            break;
        case 'Q':
            enable = RCC_PLL1CFGR_PLL1QEN;
            div = field(divr, RCC_PLL1DIVR_PLL1Q_Msk, RCC_PLL1DIVR_PLL1Q_Pos);
            break;
        default:
            enable = RCC_PLL1CFGR_PLL1REN;
            div = field(divr, RCC_PLL1DIVR_PLL1R_Msk, RCC_PLL1DIVR_PLL1R_Pos);
            break;
        }
        if(!(cfgr & enable)) return 0;
        return (uint32_t)(pll_vco_hz(pll) / (div + 1));
    }

    // SW and SWS: 0 MSIS, 1 HSI16, 2 HSE, 3 PLL1 R.
    uint32_t source_hz(uint32_t source) const {
        switch(source) {
        case 0: return osc_hz(kMsis);
        case 1: return osc_hz(kHsi16);
        case 2: return osc_hz(kHse);
        default: return pll_hz(0, 'R');
        }
    }

    // A requested switch happens once the new source runs.
    void settle() {
        const uint32_t sw = field(reg(kCfgr1), RCC_CFGR1_SW_Msk, RCC_CFGR1_SW_Pos);
        if(sw == sws || source_hz(sw) == 0) return;
        sws = sw;
        check_operating_point();
    }

    uint32_t sysclk() {
        settle();
        return source_hz(sws);
    }
    uint32_t hclk() {
        settle();
        return hclk_unsettled();
    }
    // APB3's prescaler sits in CFGR3, the others in CFGR2.
    uint32_t ppre(unsigned apb) {
        switch(apb) {
        case 1: return field(reg(kCfgr2), RCC_CFGR2_PPRE1_Msk, RCC_CFGR2_PPRE1_Pos);
        case 2: return field(reg(kCfgr2), RCC_CFGR2_PPRE2_Msk, RCC_CFGR2_PPRE2_Pos);
        default: return field(reg(kCfgr3), RCC_CFGR3_PPRE3_Msk, RCC_CFGR3_PPRE3_Pos);
        }
    }
    // Values below 4 do not divide. 4 to 7 divide by 2, 4, 8 and 16. Example: 5 shifts HCLK right
    // by 2.
    uint32_t pclk(unsigned apb) {
        const uint32_t pre = ppre(apb);
        return pre < 4 ? hclk() : hclk() >> (pre - 3);
    }

    // The message is formatted into a 160-byte static buffer, and snprintf truncates anything
    // longer.
    [[noreturn]] void fault(const char* format, uint32_t a, uint32_t b) {
        static char message[160];
        snprintf(message, sizeof(message), format, a, b);
        vora_crash(message);
    }

    // Uses the current SWS without settling it. It then makes three checks: HCLK must stay within
    // the range's highest limit, the booster must be ready where the system clock needs it, and
    // the flash wait states must cover HCLK.
    void check_operating_point() {
        const uint32_t range = pwr_voltage_range();
        const uint32_t sys = source_hz(sws);
        const uint32_t h = hclk_unsettled();
        const auto& limits = kLatencyLimitHz[range - 1];
        uint32_t highest = 0;
        for(uint32_t limit : limits) highest = std::max(highest, limit);
        if(h > highest) fault("Clock fault: HCLK at %u Hz beyond voltage range %u", h, range);
        if(sys > kBoostAboveHz && range <= 2 && !pwr_booster_ready()) {
            fault("Clock fault: system clock at %u Hz without the booster (range %u)", sys, range);
        }
        uint32_t needed = 0;
        while(limits[needed] < h) needed++;
        // The latency is read through the bus, from the flash block's ACR.
        const uint32_t latency = bus_read_word(&VORA_HAL_FLASH->ACR) & FLASH_ACR_LATENCY_Msk;
        if(latency < needed) fault("Clock fault: HCLK at %u Hz with %u flash wait states", h, latency);
    }
    // HPRE below 8 does not divide. 8 to 15 divide by 2, 4, 8, 16, 64, 128, 256 and 512; there is
    // no division by 32. Example: HPRE 12 uses shift 6, dividing by 64.
    uint32_t hclk_unsettled() {
        const uint32_t hpre = field(reg(kCfgr2), RCC_CFGR2_HPRE_Msk, RCC_CFGR2_HPRE_Pos);
        static constexpr uint32_t kShift[8] = {1, 2, 3, 4, 6, 7, 8, 9};
        const uint32_t sys = source_hz(sws);
        return hpre < 8 ? sys : sys >> kShift[hpre - 8];
    }

    // The oscillators that clock the system now cannot be stopped.
    uint32_t locked_on_bits() {
        settle();
        uint32_t bits = 0;
        switch(sws) {
        case 0: bits |= RCC_CR_MSISON; break;
        case 1: bits |= RCC_CR_HSION; break;
        case 2: bits |= RCC_CR_HSEON; break;
        default: {
            bits |= RCC_CR_PLL1ON;
            const int source = pll_source(0);
            if(source >= 0) bits |= kOscs[source].on;
        }
        }
        return bits;
    }

    uint32_t reg_read(size_t offset) override {
        if(offset >= sizeof(regs)) return 0;
        switch(offset) {
        // Ready bits are worked out from the clock on each read; any stored copies are masked off.
        case kCr: {
            uint32_t value = reg(kCr) & ~kCrReadyBits;
            for(unsigned osc = 0; osc < kOscCount; osc++) {
                if(kOscs[osc].reg == kCr && osc_ready(osc)) value |= kOscs[osc].ready;
            }
            for(unsigned pll = 0; pll < 3; pll++) {
                if(pll_ready(pll)) value |= kPllReady[pll];
            }
            return value;
        }
        case kCfgr1:
            settle();
            return (reg(kCfgr1) & ~RCC_CFGR1_SWS_Msk) | (sws << RCC_CFGR1_SWS_Pos);
        case kBdcr: {
            uint32_t value = reg(kBdcr) & ~kBdcrReadyBits;
            if(osc_ready(kLse)) value |= RCC_BDCR_LSERDY;
            if(osc_ready(kLsi)) value |= RCC_BDCR_LSIRDY;
            return value;
        }
        // CICR is write-only here and reads 0.
        case kCicr: return 0;
        default: return reg(offset);
        }
    }

    // Only oscillators whose bits live in `offset` are touched. A rising ON bit records now, and a
    // cleared bit records kOff. A bit that stays set keeps its earlier time, so its start-up does
    // not begin again.
    void switch_oscillators(size_t offset, uint32_t before, uint32_t after) {
        for(unsigned osc = 0; osc < kOscCount; osc++) {
            if(kOscs[osc].reg != offset) continue;
            const uint32_t on = kOscs[osc].on;
            if((after & on) && !(before & on)) osc_on_ns[osc] = sim::clock_now_ns();
            if(!(after & on)) osc_on_ns[osc] = kOff;
        }
    }

    // The ON bits that feed the current system clock cannot be cleared. CSSON can only be set.
    // HSEBYP is frozen while HSE is on.
    void write_cr(uint32_t value) {
        const uint32_t before = reg(kCr);
        value &= ~kCrReadyBits;
        value |= before & locked_on_bits();
        if(before & RCC_CR_CSSON) value |= RCC_CR_CSSON; // cleared only by a reset
        if(before & RCC_CR_HSEON) value = (value & ~RCC_CR_HSEBYP) | (before & RCC_CR_HSEBYP);
        reg(kCr) = value;
        switch_oscillators(kCr, before, value);
        for(unsigned pll = 0; pll < 3; pll++) {
            if((value & kPllOn[pll]) && !(before & kPllOn[pll])) pll_on_ns[pll] = sim::clock_now_ns();
            if(!(value & kPllOn[pll])) pll_on_ns[pll] = kOff;
        }
    }

    // Ignored while DBP is clear. BDRST leaves only BDRST in BDCR, turns LSI and LSE off, and
    // tells the TAMP and RTC models their state is lost. A later write without BDRST leaves reset.
    void write_bdcr(uint32_t value) {
        if(!pwr_backup_domain_writable()) return; // write-protected backup domain
        const uint32_t before = reg(kBdcr);
        if(value & RCC_BDCR_BDRST) {
            reg(kBdcr) = RCC_BDCR_BDRST;
            switch_oscillators(kBdcr, before, 0);
            tamp_backup_domain_lost();
            rtc_backup_domain_lost();
            return;
        }
        value &= ~kBdcrReadyBits;
        // The RTC's clock is chosen once per backup-domain reset.
        if(before & RCC_BDCR_RTCSEL_Msk) value = (value & ~RCC_BDCR_RTCSEL_Msk) | (before & RCC_BDCR_RTCSEL_Msk);
        reg(kBdcr) = value;
        switch_oscillators(kBdcr, before, value);
    }

    // Only bits going from 0 to 1 notify. The list is copied first, so a listener that registers
    // another one with bus_on_reset cannot disturb the loop. Each listener fires when its bus's
    // gate is in this register and its bit is among the raised ones.
    void write_reset(unsigned index, uint32_t value) {
        const uint32_t raised = value & ~reg(kRstr[index]);
        reg(kRstr[index]) = value;
        if(!raised) return;
        const auto listeners = reset_listeners;
        for(const auto& [bus, listener] : listeners) {
            uint8_t bus_reg, bus_bit;
            if(vora_hal_bus_gate(bus, &bus_reg, &bus_bit) && bus_reg == index && (raised >> bus_bit) & 1U) listener();
        }
    }

    // Writes past the block are ignored.
    void reg_write(size_t offset, uint32_t value) override {
        if(offset >= sizeof(regs)) return;
        for(unsigned index = 0; index < 8; index++) {
            if(offset == kRstr[index]) return write_reset(index, value);
        }
        for(unsigned pll = 0; pll < 3; pll++) {
            // A PLL's configuration is taken only while the PLL is off.
            if((offset == kPllCfgr[pll] || offset == kPllDivr[pll]) && (reg(kCr) & kPllOn[pll])) return;
        }
        switch(offset) {
        case kCr: return write_cr(value);
        case kBdcr: return write_bdcr(value);
        case kCifr: return; // read only
        case kCicr: reg(kCifr) &= ~value; return;
        // SWS is never taken from a write. settle() may apply the new SW at once if that source is
        // already running.
        case kCfgr1:
            reg(kCfgr1) = value & ~RCC_CFGR1_SWS_Msk;
            settle();
            return;
        case kCfgr2:
        case kCfgr3:
            // Any pending switch is applied under the old prescalers first. The new prescalers are
            // then checked against the source in use.
            settle();
            reg(offset) = value;
            check_operating_point();
            return;
        default: reg(offset) = value;
        }
    }

    // The bus clock of the table's enable register.
    uint32_t bus_hz(uint8_t enable_reg) {
        if(enable_reg <= 3) return hclk();
        if(enable_reg <= 5) return pclk(1);
        return enable_reg == 6 ? pclk(2) : pclk(3);
    }
};

Rcc& rcc() {
    return chip_block<Rcc>(VORA_HAL_RCC, sizeof(VoraHalRccRegs));
}

uint32_t selection(size_t offset, uint32_t mask, uint32_t pos) {
    return field(rcc().reg(offset), mask, pos);
}

} // namespace

void rcc_model_attach() {
    rcc();
}

uint32_t rcc_sysclk_hz() {
    return rcc().sysclk();
}

uint32_t rcc_hclk_hz() {
    return rcc().hclk();
}

uint32_t rcc_pclk_hz(unsigned apb) {
    // Callers number the APB buses 1 to 3.
    vora_check(apb >= 1 && apb <= 3);
    return rcc().pclk(apb);
}

uint32_t rcc_pll_hz(unsigned pll, char output) {
    // Callers number the PLLs 1 to 3, while the model indexes them 0 to 2.
    vora_check(pll >= 1 && pll <= 3);
    return rcc().pll_hz(pll - 1, output);
}

// PLL1's reference oscillator, divided by MBOOST. The field values 0 to 8 divide by 1, 2, 4 and up
// to 16, and values past 8 divide by 16. This is read even while PLL1 is off. Example: HSE at 16
// MHz with MBOOST 1 gives 8 MHz, within the booster's 16 MHz limit.
uint32_t rcc_booster_clock_hz() {
    Rcc& model = rcc();
    const int source = model.pll_source(0);
    if(source < 0) return 0;
    const uint32_t mboost = field(model.regs[kPllCfgr[0] / 4], RCC_PLL1CFGR_PLL1MBOOST_Msk, RCC_PLL1CFGR_PLL1MBOOST_Pos);
    static constexpr uint32_t kDivider[9] = {1, 2, 4, 6, 8, 10, 12, 14, 16};
    return model.osc_hz((unsigned)source) / kDivider[mboost < 9 ? mboost : 8];
}

void rcc_check_operating_point() {
    rcc().check_operating_point();
}

// Takes effect only with LSE clock security on, and returns whether it was on. LSECSSD is set.
// With ready_after false the LSE is marked dead, so it never reads ready again until power-on.
bool rcc_lse_fail(bool ready_after) {
    Rcc& model = rcc();
    if(!(model.reg(kBdcr) & RCC_BDCR_LSECSSON)) return false;
    model.reg(kBdcr) |= RCC_BDCR_LSECSSD;
    model.lse_dead = !ready_after;
    return true;
}

bool rcc_lse_security_on() {
    return rcc().reg(kBdcr) & RCC_BDCR_LSECSSON;
}

// With its clock security on, a failing HSE is switched off; a system
// clock that came from it falls back to HSI16, and the NMI is raised.
void clock_security_fail_hse() {
    Rcc& model = rcc();
    if(!(model.reg(kCr) & RCC_CR_CSSON)) return;
    model.settle();
    // The system clock came from HSE if it runs on HSE directly, or on PLL1 fed by HSE.
    const bool from_hse = model.sws == 2 || (model.sws == 3 && model.pll_source(0) == kHse);
    model.reg(kCr) &= ~RCC_CR_HSEON;
    model.osc_on_ns[kHse] = kOff;
    if(from_hse) {
        model.reg(kCr) |= RCC_CR_HSION;
        // HSI16's start time is set in the past, so it reads ready at once. SW and SWS are set
        // directly, without waiting for settle().
        model.osc_on_ns[kHsi16] = sim::clock_now_ns() - kOscs[kHsi16].startup_ns;
        model.reg(kCfgr1) &= ~RCC_CFGR1_SW_Msk;
        model.reg(kCfgr1) |= RCC_CFGR1_SW_HSI16;
        model.sws = 1;
    }
    model.reg(kCifr) |= RCC_CIFR_CSSF;
    irq_raise(VoraHalExceptionNmi);
}

// A bus with no gate reads as off. A bus held in reset reads as off even when it is enabled.
bool bus_clock_enabled(VoraHalBus bus) {
    uint8_t reg, bit;
    if(!vora_hal_bus_gate(bus, &reg, &bit)) return false;
    Rcc& model = rcc();
    const bool enabled = (model.reg(kEnr[reg]) >> bit) & 1U;
    const bool in_reset = (model.reg(kRstr[reg]) >> bit) & 1U;
    return enabled && !in_reset;
}

// Listeners are only appended, so registering the same bus twice calls both.
void bus_on_reset(VoraHalBus bus, std::function<void()> listener) {
    rcc().reset_listeners.emplace_back(bus, std::move(listener));
}

// Returns 0 while the bus is gated or held in reset. Otherwise the frequency comes from the
// peripheral's clock selection, and a source that is not ready also gives 0.
uint32_t kernel_clock_hz(VoraHalBus bus) {
    if(!bus_clock_enabled(bus)) return 0;
    Rcc& model = rcc();
    // Selections of a USART, I2C or SPI: 0 the bus clock, 1 the system
    // clock, 2 HSI16, 3 LSE (a USART) or MSIK (I2C, SPI).
    auto serial = [&](size_t offset, uint32_t mask, uint32_t pos, unsigned apb, bool lse) -> uint32_t {
        switch(selection(offset, mask, pos)) {
        case 0: return model.pclk(apb);
        case 1: return model.sysclk();
        case 2: return model.osc_hz(kHsi16);
        default: return model.osc_hz(lse ? kLse : kMsik);
        }
    };
    switch(bus) {
    case VoraHalBusUSART1: return serial(kCcipr1, RCC_CCIPR1_USART1SEL_Msk, RCC_CCIPR1_USART1SEL_Pos, 2, true);
    case VoraHalBusUSART2: return serial(kCcipr1, RCC_CCIPR1_USART2SEL_Msk, RCC_CCIPR1_USART2SEL_Pos, 1, true);
    case VoraHalBusUSART3: return serial(kCcipr1, RCC_CCIPR1_USART3SEL_Msk, RCC_CCIPR1_USART3SEL_Pos, 1, true);
    case VoraHalBusUART4: return serial(kCcipr1, RCC_CCIPR1_UART4SEL_Msk, RCC_CCIPR1_UART4SEL_Pos, 1, true);
    case VoraHalBusUART5: return serial(kCcipr1, RCC_CCIPR1_UART5SEL_Msk, RCC_CCIPR1_UART5SEL_Pos, 1, true);
    case VoraHalBusUSART6: return serial(kCcipr2, RCC_CCIPR2_USART6SEL_Msk, RCC_CCIPR2_USART6SEL_Pos, 1, true);
    case VoraHalBusI2C1: return serial(kCcipr1, RCC_CCIPR1_I2C1SEL_Msk, RCC_CCIPR1_I2C1SEL_Pos, 1, false);
    case VoraHalBusSPI1: return serial(kCcipr1, RCC_CCIPR1_SPI1SEL_Msk, RCC_CCIPR1_SPI1SEL_Pos, 2, false);
    case VoraHalBusSPI2: return serial(kCcipr1, RCC_CCIPR1_SPI2SEL_Msk, RCC_CCIPR1_SPI2SEL_Pos, 1, false);
    case VoraHalBusSDMMC1:
    case VoraHalBusSDMMC2:
        // SDMMCSEL selects PLL1 P over the 48 MHz selection.
        if(model.reg(kCcipr2) & RCC_CCIPR2_SDMMCSEL) return model.pll_hz(0, 'P');
        // The 48 MHz clock: HSI48, PLL2 Q, PLL1 Q or MSIK.
        switch(selection(kCcipr1, RCC_CCIPR1_ICLKSEL_Msk, RCC_CCIPR1_ICLKSEL_Pos)) {
        case 0: return model.osc_hz(kHsi48);
        case 1: return model.pll_hz(1, 'Q');
        case 2: return model.pll_hz(0, 'Q');
        default: return model.osc_hz(kMsik);
        }
    case VoraHalBusOCTOSPI1:
    case VoraHalBusOCTOSPI2:
        switch(selection(kCcipr2, RCC_CCIPR2_OCTOSPISEL_Msk, RCC_CCIPR2_OCTOSPISEL_Pos)) {
        case 0: return model.sysclk();
        case 1: return model.osc_hz(kMsik);
        case 2: return model.pll_hz(0, 'Q');
        default: return model.pll_hz(1, 'Q');
        }
    case VoraHalBusSAI1:
        switch(selection(kCcipr2, RCC_CCIPR2_SAI1SEL_Msk, RCC_CCIPR2_SAI1SEL_Pos)) {
        case 0: return model.pll_hz(1, 'P');
        case 1: return model.pll_hz(2, 'P');
        case 2: return model.pll_hz(0, 'P');
        case 4: return model.osc_hz(kHsi16);
        default: return 0; // the external audio clock pin is not wired
        }
    case VoraHalBusRTCAPB: {
        const uint32_t bdcr = model.reg(kBdcr);
        // The RTC's clock reads 0 until RTCEN is set, whatever RTCSEL holds.
        if(!(bdcr & RCC_BDCR_RTCEN)) return 0;
        switch(bdcr & RCC_BDCR_RTCSEL_Msk) {
        case RCC_BDCR_RTCSEL_LSE: return model.osc_hz(kLse);
        case RCC_BDCR_RTCSEL_LSI: return model.osc_hz(kLsi);
        case RCC_BDCR_RTCSEL_HSE_DIV32: return model.osc_hz(kHse) / 32;
        default: return 0;
        }
    }
    case VoraHalBusTIM1:
    case VoraHalBusTIM8:
    case VoraHalBusTIM15:
    case VoraHalBusTIM16:
    // Timers get twice the APB clock when the prescaler divides. Example: PCLK2 at 80 MHz with
    // PPRE2 = 4 clocks these timers at 160 MHz.
    case VoraHalBusTIM17: return model.ppre(2) < 4 ? model.pclk(2) : 2 * model.pclk(2);
    case VoraHalBusTIM2:
    case VoraHalBusTIM3:
    case VoraHalBusTIM4:
    case VoraHalBusTIM5:
    case VoraHalBusTIM6:
    case VoraHalBusTIM7: return model.ppre(1) < 4 ? model.pclk(1) : 2 * model.pclk(1);
    default: {
        uint8_t reg, bit;
        // The gate lookup cannot fail here, because bus_clock_enabled already found the gate
        // above.
        vora_hal_bus_gate(bus, &reg, &bit);
        return model.bus_hz(reg);
    }
    }
}

} // namespace host
