// The clock, power and cache controllers at register level: the start-up's
// clock plan as the models derive it, PLL settings, the switch, gates and
// resets, the faults of a wrong sequence and the crystals' clock security.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board/clock_gates.h"
#include "board/interrupts.h"
#include "models/icache/icache_model.h"
#include "models/pwr/pwr_model.h"
#include "models/rcc/rcc_model.h"
#include "models/spi/spi_model.h"
#include "sim/sim_clock.h"
#include "testing/board_fixture.h"
#include "vora_hal/bus.h"
#include "vora/core/thread.h"
#include "vora_hal/clock.h"
#include "vora_hal/clock_security.h"
#include "vora_hal/cortex.h"
#include "vora_hal/regs/flash.h"
#include "vora_hal/regs/pwr.h"
#include "vora_hal/regs/rcc.h"
#include "vora_hal/regs/spi.h"

using host::testing::run_on_board;

namespace {

// Every helper and test below reaches the reset and clock controller's registers through this
// pointer.
VoraHalRccRegs* const rcc = VORA_HAL_RCC;

// Polls a register for up to 10 ms of simulated time.
bool wait_bits(const volatile uint32_t* reg, uint32_t mask, uint32_t value) {
    // The deadline is 10000000 ns (10 ms) past the simulated time at entry.
    const uint64_t until = sim::clock_now_ns() + 10000000;
    while((vora_hal_reg_read(reg) & mask) != value) {
        if(sim::clock_now_ns() > until) return false;
        // Each pass busy-steps the simulated clock by 1000 ns, so the models' start-up times can
        // elapse while polling. The loop makes about 10000 passes before giving up.
        sim::clock_busy_step(1000);
    }
    return true;
}

// A failed ASSERT_TRUE returns from this helper only. The caller's body runs on regardless.
void run_from_hsi16() {
    vora_hal_reg_set_bits(&rcc->CR, RCC_CR_HSION);
    ASSERT_TRUE(wait_bits(&rcc->CR, RCC_CR_HSIRDY, RCC_CR_HSIRDY));
    vora_hal_reg_modify(&rcc->CFGR1, RCC_CFGR1_SW_Msk, RCC_CFGR1_SW_HSI16);
    // SWS reports the active source with the same code as SW, shifted to SWS_Pos.
    ASSERT_TRUE(wait_bits(&rcc->CFGR1, RCC_CFGR1_SWS_Msk, RCC_CFGR1_SW_HSI16 << RCC_CFGR1_SWS_Pos));
}

// PLL1 from HSE with the given reference divider, range, N and R.
bool start_pll1(uint32_t m, uint32_t range, uint32_t n, uint32_t r) {
    // PLL1 is stopped first because a configuration written while it runs is not taken (see
    // APllConfigurationWrittenWhileThePllRunsIsNotTaken).
    vora_hal_reg_clear_bits(&rcc->CR, RCC_CR_PLL1ON);
    // The M field holds M - 1: m = 2 writes 1. Both the R and P outputs are enabled.
    vora_hal_reg_write(&rcc->PLL1CFGR, RCC_PLL1CFGR_PLL1SRC_HSE | range | ((m - 1) << RCC_PLL1CFGR_PLL1M_Pos) |
                                           RCC_PLL1CFGR_PLL1REN | RCC_PLL1CFGR_PLL1PEN);
    // N and R are written as N - 1 and R - 1. The P field is always written as 1.
    vora_hal_reg_write(&rcc->PLL1DIVR, ((n - 1) << RCC_PLL1DIVR_PLL1N_Pos) | (1U << RCC_PLL1DIVR_PLL1P_Pos) |
                                           ((r - 1) << RCC_PLL1DIVR_PLL1R_Pos));
    vora_hal_reg_set_bits(&rcc->CR, RCC_CR_PLL1ON);
    // False when PLL1RDY does not rise within 10 ms, as for settings outside the lock rules.
    return wait_bits(&rcc->CR, RCC_CR_PLL1RDY, RCC_CR_PLL1RDY);
}

} // namespace

TEST(ClockPlan, TheStartUpRunsTheSystemAt160MHzWithEveryKernelClockSelected) {
    struct Row {
        VoraHalBus bus;
        uint32_t hz;
    };
    // SDMMC1 and SAI1 expect whatever the HAL reports for their clock sources. Every other row
    // expects the 160 MHz system clock.
    std::vector<Row> rows = {{VoraHalBusSDMMC1, vora_hal_clock_get_freq(VoraHalClockHwSdMmc12)},
        {VoraHalBusSAI1, vora_hal_clock_get_freq(VoraHalClockHwSAI1)}, {VoraHalBusUSART1, 160000000},
        {VoraHalBusUSART2, 160000000}, {VoraHalBusUSART3, 160000000}, {VoraHalBusUSART6, 160000000},
        {VoraHalBusI2C1, 160000000}, {VoraHalBusSPI1, 160000000}, {VoraHalBusSPI2, 160000000},
        {VoraHalBusOCTOSPI1, 160000000}, {VoraHalBusTIM5, 160000000}};
    std::vector<uint32_t> seen;
    uint32_t sysclk = 0, hclk = 0, latency = 0, cycles_per_us = 0;
    unsigned range = 0;
    bool booster = false, icache = false, direct = false;
    // The body runs on the board. The values are captured by reference and checked only after the
    // board stops.
    run_on_board([&] {
        sysclk = host::rcc_sysclk_hz();
        hclk = host::rcc_hclk_hz();
        cycles_per_us = vora_hal_cpu_get_cycles_per_us();
        range = host::pwr_voltage_range();
        booster = host::pwr_booster_ready();
        latency = vora_hal_reg_read(&VORA_HAL_FLASH->ACR) & FLASH_ACR_LATENCY_Msk;
        icache = host::icache_enabled();
        direct = host::icache_direct_mapped();
        for(const Row& row : rows) {
            // The gate is opened before the query because a gated peripheral reads 0 Hz. It is
            // closed again afterwards.
            vora_hal_bus_enable(row.bus);
            seen.push_back(host::kernel_clock_hz(row.bus));
            vora_hal_bus_disable(row.bus);
        }
    });
    EXPECT_EQ(sysclk, 160000000u);
    EXPECT_EQ(hclk, 160000000u);
    // At 160 MHz the counter gives 160 cycles per µs, and 160 × 1000000 = 160000000.
    EXPECT_EQ(cycles_per_us * 1000000, hclk) << "the cycle counter counts the core clock";
    EXPECT_EQ(range, 1u);
    EXPECT_TRUE(booster);
    EXPECT_EQ(latency, 4u);
    EXPECT_TRUE(icache);
    EXPECT_TRUE(direct);
    ASSERT_EQ(seen.size(), rows.size());
    for(size_t i = 0; i < rows.size(); i++) EXPECT_EQ(seen[i], rows[i].hz) << "bus " << (int)rows[i].bus;
    // 1024 × 48000 = 49152000. The derived 49151977 is 23 Hz low, about 0.47 ppm.
    EXPECT_EQ(rows[1].hz, 49151977u) << "PLL3 P: 1024 x 48 kHz within 1 ppm";
}

TEST(ClockPlan, TheDerivedSystemClockFollowsThePllSettings) {
    struct Case {
        uint32_t m, range, n, r;
        bool locks;
        uint32_t sysclk;
    };
    // Case 1 implies a 16 MHz HSE (16 × 20 / 2 = 160 MHz). With that HSE: 16 / 2 × 32 / 2 = 128
    // MHz, and 16 / 4 × 60 / 3 = 80 MHz. In the last case the 8 MHz reference gives a VCO of 8 ×
    // 12 = 96 MHz.
    const Case cases[] = {
        {1, RCC_PLL1CFGR_PLL1RGE_8_16MHZ, 20, 2, true, 160000000},
        {1, RCC_PLL1CFGR_PLL1RGE_8_16MHZ, 20, 4, true, 80000000},
        {2, RCC_PLL1CFGR_PLL1RGE_8_16MHZ, 32, 2, true, 128000000},
        {4, RCC_PLL1CFGR_PLL1RGE_4_8MHZ, 60, 3, true, 80000000},
        // A 16 MHz reference on the 4-8 MHz range, a VCO below 128 MHz:
        // the PLL never locks and the system stays on HSI16.
        {1, RCC_PLL1CFGR_PLL1RGE_4_8MHZ, 20, 2, false, 16000000},
        {2, RCC_PLL1CFGR_PLL1RGE_8_16MHZ, 12, 1, false, 16000000},
    };
    for(const Case& c : cases) {
        // Starts at the opposite of the expected result, so a body that never reaches start_pll1
        // fails the check.
        bool locked = !c.locks;
        uint32_t sysclk = 0, octospi = 0;
        run_on_board([&] {
            // Each case moves the system clock to HSI16 first, so PLL1 can be stopped and
            // reprogrammed while it drives nothing.
            run_from_hsi16();
            locked = start_pll1(c.m, c.range, c.n, c.r);
            // The switch is requested even when PLL1 did not lock. The switch follows only a
            // running source, so the wait times out, its result is ignored, and the clock stays at
            // 16 MHz.
            vora_hal_reg_modify(&rcc->CFGR1, RCC_CFGR1_SW_Msk, RCC_CFGR1_SW_PLL1);
            wait_bits(&rcc->CFGR1, RCC_CFGR1_SWS_Msk, RCC_CFGR1_SW_PLL1 << RCC_CFGR1_SWS_Pos);
            sysclk = host::rcc_sysclk_hz();
            vora_hal_bus_enable(VoraHalBusOCTOSPI1);
            octospi = host::kernel_clock_hz(VoraHalBusOCTOSPI1);
        });
        SCOPED_TRACE("M " + std::to_string(c.m) + " N " + std::to_string(c.n) + " R " + std::to_string(c.r));
        EXPECT_EQ(locked, c.locks);
        EXPECT_EQ(sysclk, c.sysclk);
        EXPECT_EQ(octospi, c.sysclk) << "OCTOSPI runs from the system clock";
    }
}

TEST(ClockPlan, APllConfigurationWrittenWhileThePllRunsIsNotTaken) {
    uint32_t before = 0, after = 0;
    run_on_board([&] {
        before = host::rcc_pll_hz(1, 'R');
        // Rewrites the R divider of the running PLL1. The expectations require its output to stay
        // at 160 MHz.
        vora_hal_reg_modify(&rcc->PLL1DIVR, RCC_PLL1DIVR_PLL1R_Msk, 7U << RCC_PLL1DIVR_PLL1R_Pos);
        after = host::rcc_pll_hz(1, 'R');
    });
    EXPECT_EQ(before, 160000000u);
    EXPECT_EQ(after, before);
}

TEST(ClockGates, AGatedOrResetPeripheralHasNoClockAndAResetPulseRestoresItsRegisters) {
    uint32_t gated = 1, enabled = 0, held = 1, cfg1_before = 0, cfg1_after = 0;
    run_on_board([&] {
        host::SpiModel::spi2();
        gated = host::kernel_clock_hz(VoraHalBusSPI2);
        vora_hal_bus_enable(VoraHalBusSPI2);
        enabled = host::kernel_clock_hz(VoraHalBusSPI2);
        // Bit 14 of APB1RSTR1 holds SPI2 in reset until it is cleared again.
        vora_hal_reg_set_bits(&rcc->APB1RSTR1, 1U << 14);
        held = host::kernel_clock_hz(VoraHalBusSPI2);
        vora_hal_reg_clear_bits(&rcc->APB1RSTR1, 1U << 14);
        vora_hal_reg_write(&VORA_HAL_SPI2->CFG1, 0x1F);
        cfg1_before = vora_hal_reg_read(&VORA_HAL_SPI2->CFG1);
        // A reset pulse must bring CFG1 back from 0x1F to its reset value of 7.
        vora_hal_bus_reset(VoraHalBusSPI2);
        cfg1_after = vora_hal_reg_read(&VORA_HAL_SPI2->CFG1);
    });
    EXPECT_EQ(gated, 0u);
    EXPECT_EQ(enabled, 160000000u);
    EXPECT_EQ(held, 0u) << "a peripheral held in reset is not clocked";
    EXPECT_EQ(cfg1_before, 0x1Fu);
    EXPECT_EQ(cfg1_after, 7u) << "the reset pulse returned SPI2 to its reset state";
}

TEST(ClockPlan, TheDeinitReturnsToTheResetClock) {
    uint32_t sysclk = 0;
    bool pll = true;
    run_on_board([&] {
        vora_hal_clock_deinit_early();
        sysclk = host::rcc_sysclk_hz();
        pll = vora_hal_reg_is_set(&rcc->CR, RCC_CR_PLL1RDY);
    });
    // After deinit the system runs at the 4 MHz reset clock with PLL1 off.
    EXPECT_EQ(sysclk, 4000000u);
    EXPECT_FALSE(pll);
}

TEST(ClockFaultDeathTest, AClockBeyondWhatTheSupplyAndFlashAllowStops) {
    struct Case {
        const char* what;
        std::function<void()> body;
        const char* message;
    };
    const Case cases[] = {
        {"wait states",
            [] {
                // Zero wait states are allowed on HSI16 at 16 MHz. Switching back to the
                // still-running PLL1 then raises HCLK to 160 MHz with no wait states.
                run_from_hsi16();
                vora_hal_reg_modify(&VORA_HAL_FLASH->ACR, FLASH_ACR_LATENCY_Msk, 0);
                vora_hal_reg_modify(&rcc->CFGR1, RCC_CFGR1_SW_Msk, RCC_CFGR1_SW_PLL1);
                host::rcc_sysclk_hz();
            },
            "Clock fault: HCLK at 160000000 Hz with 0 flash wait states"},
        {"booster", [] { vora_hal_reg_clear_bits(&VORA_HAL_PWR->VOSR, PWR_VOSR_BOOSTEN); },
            "Clock fault: system clock at 160000000 Hz without the booster"},
        {"voltage range",
            [] { vora_hal_reg_modify(&VORA_HAL_PWR->VOSR, PWR_VOSR_VOS_Msk, PWR_VOSR_VOS_RANGE2); },
            "Clock fault: HCLK at 160000000 Hz beyond voltage range 2"},
        {"prescaler", [] {
             run_from_hsi16();
             // HPRE code 8 halves HCLK, so two wait states hold at 80 MHz. Clearing HPRE
             // afterwards doubles HCLK to 160 MHz under the same two wait states.
             vora_hal_reg_modify(&rcc->CFGR2, RCC_CFGR2_HPRE_Msk, 8U << RCC_CFGR2_HPRE_Pos);
             vora_hal_reg_modify(&VORA_HAL_FLASH->ACR, FLASH_ACR_LATENCY_Msk, 2);
             vora_hal_reg_modify(&rcc->CFGR1, RCC_CFGR1_SW_Msk, RCC_CFGR1_SW_PLL1);
             host::rcc_sysclk_hz(); // 80 MHz on AHB: two wait states suffice
             vora_hal_reg_modify(&rcc->CFGR2, RCC_CFGR2_HPRE_Msk, 0);
         },
            "Clock fault: HCLK at 160000000 Hz with 2 flash wait states"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // halting_options make a clock fault end the child process with exit code 2 and a message
        // matched against the expected reason.
        EXPECT_EXIT(run_on_board(c.body, host::testing::halting_options()), ::testing::ExitedWithCode(2), c.message);
    }
}

TEST(ClockSecurity, AFailedHseFallsBackToHsi16AndResetsAnUnwatchedLseGoesUnnoticed) {
    uint32_t sysclk = 0;
    // run_on_board returns the way the board stopped, read here through its reason.
    auto hse = run_on_board([&] {
        host::clock_security_fail_hse();
        sysclk = host::rcc_sysclk_hz();
        // Yielding lets the clock-security NMI be handled. The handler resets, so the board stops
        // with StopReason::Reset.
        vora_thread_yield();
    });
    EXPECT_EQ(sysclk, 16000000u) << "the system clock fell back to HSI16";
    EXPECT_EQ(hse.reason, host::StopReason::Reset) << "the NMI handler resets";

    bool went_on = false;
    auto lse = run_on_board([&] {
        // With the LSE detector off, the failure is not seen. The body runs to its end and the
        // stop is the ordinary Requested one.
        vora_hal_clock_security_lse_enable(false);
        host::clock_security_fail_lse(false);
        vora_thread_yield();
        went_on = true;
    });
    EXPECT_TRUE(went_on);
    EXPECT_EQ(lse.reason, host::StopReason::Requested);
}
