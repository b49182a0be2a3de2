// Interrupt dispatch, names, clock security and the fault path.
#include <gtest/gtest.h>

#include <cstdlib>

#include "board/interrupts.h"
#include "testing/board_fixture.h"
#include "vora/core/thread.h"
#include "vora_hal/fault.h"
#include "vora_hal/interrupt.h"
#include "vora_hal/nvic.h"

using host::testing::run_on_board;
using host::testing::RunOptions;

namespace {

// Running total shared by the tests that register count_hit, and each of them sets it to zero
// first. count_hit adds the int its context points to, so a registration with weight 3 adds 3 per
// dispatch.
int hits;
void count_hit(void* context) {
    hits += *(int*)context;
}

} // namespace

TEST(InterruptDispatch, RunsTheCallbackWithItsContextAtItsLevel) {
    static int weight = 3;
    hits = 0;
    uint8_t level = 0;
    bool enabled_after_clear = true;
    run_on_board([&] {
        vora_hal_interrupt_set_isr(VoraHalInterruptIdSdMmc1, count_hit, &weight);
        level = vora_hal_nvic_get_level(78);
        host::interrupt_raise(VoraHalInterruptIdSdMmc1);
        // Each yield lets the pending line be dispatched before the next raise, so the two raises
        // count as two calls.
        vora_thread_yield();
        host::interrupt_raise(VoraHalInterruptIdSdMmc1);
        vora_thread_yield();
        vora_hal_interrupt_set_isr(VoraHalInterruptIdSdMmc1, nullptr, nullptr);
        enabled_after_clear = vora_hal_nvic_is_enabled(78);
        host::interrupt_raise(VoraHalInterruptIdSdMmc1); // line disabled: stays pending, nothing runs
        vora_thread_yield();
        vora_hal_interrupt_set_isr(VoraHalInterruptIdSdMmc1, count_hit, &weight); // clearing made room
    });
    EXPECT_EQ(hits, 6);
    EXPECT_EQ(level, 10);
    EXPECT_FALSE(enabled_after_clear);
}

// Registering from before_kernel gets level 4, while the same call after start gets 10. Nothing
// raises this line, so count_hit never reads through the null context.
TEST(InterruptDispatch, BeforeTheKernelRegistersAtTheMostUrgentLevel) {
    uint8_t level = 0;
    RunOptions options;
    options.before_kernel = [&] {
        vora_hal_interrupt_set_isr(VoraHalInterruptIdUsart2, count_hit, nullptr);
        level = vora_hal_nvic_get_level(62);
    };
    run_on_board([] {}, options);
    EXPECT_EQ(level, 4);
}

// Each case runs on a fresh halting board and must exit with code 2 after printing vora_check
// failed. The cases are a second registration without clearing, a dispatch of a line that has no
// handler, and an explicit priority value of 4 once the kernel runs.
TEST(InterruptDispatchDeathTest, ContractViolationsStop) {
    EXPECT_EXIT(run_on_board(
                    [] {
                        vora_hal_interrupt_set_isr(VoraHalInterruptIdSdMmc1, count_hit, nullptr);
                        vora_hal_interrupt_set_isr(VoraHalInterruptIdSdMmc1, count_hit, nullptr);
                    },
                    host::testing::halting_options()),
        ::testing::ExitedWithCode(2), "vora_check failed");
    EXPECT_EXIT(run_on_board([] { vora_hal_interrupt_dispatch(VoraHalInterruptIdUCPD1); }, host::testing::halting_options()),
        ::testing::ExitedWithCode(2), "vora_check failed");
    EXPECT_EXIT(run_on_board(
                    [] {
                        vora_hal_interrupt_set_isr_ex(
                            VoraHalInterruptIdUCPD1, (VoraHalInterruptPriority)4, count_hit, nullptr);
                    },
                    host::testing::halting_options()),
        ::testing::ExitedWithCode(2), "vora_check failed");
}

// Numbers below 16 are core exceptions and chip lines start at 16. Numbers 7 and 13, and the one
// right after HSPI1, must give null.
TEST(InterruptNames, CoreExceptionsAndChipLines) {
    const struct {
        uint32_t number;
        const char* name;
    } cases[] = {
        {2, "NMI"}, {3, "HardFault"}, {4, "MemMgmt"}, {6, "UsageFault"}, {7, nullptr}, {13, nullptr},
        {15, "SysTick"}, {16 + 78, "SDMMC1"}, {16 + 106, "UCPD1"}, {16 + 126, "USART6"}, {16 + 131, "HSPI1"},
        {16 + 132, nullptr},
    };
    for(const auto& c : cases) {
        const char* name = vora_hal_interrupt_get_name(c.number);
        if(c.name) {
            // Asserting first ends the test at a missing name, and the streamed number tells which
            // case failed.
            ASSERT_NE(name, nullptr) << c.number;
            EXPECT_STREQ(name, c.name) << c.number;
        } else {
            EXPECT_EQ(name, nullptr) << c.number;
        }
    }
}

// The handlers' log lines are written in interrupt context, where the log
// drops output it cannot lock for; what shows is whether the board resets.
TEST(ClockSecurity, AnLseThatRecoversKeepsTheBoardRunningWithItsDetectorOn) {
    bool detector_on = false;
    auto result = run_on_board([&] {
        // With true the LSE recovers: after one yield the board is still running with its detector
        // on, and the run ends as Requested.
        host::clock_security_fail_lse(true);
        vora_thread_yield();
        detector_on = host::clock_security_lse_enabled();
    });
    EXPECT_EQ(result.reason, host::StopReason::Requested);
    EXPECT_TRUE(detector_on);
}

TEST(ClockSecurity, AFailedCrystalResetsTheBoard) {
    // This covers an LSE that does not recover and a failed HSE. In both cases the board resets
    // during the yield, so went_on stays false.
    for(bool lse : {true, false}) {
        bool went_on = false;
        auto result = run_on_board([&] {
            if(lse) {
                host::clock_security_fail_lse(false);
            } else {
                host::clock_security_fail_hse();
            }
            vora_thread_yield();
            went_on = true;
        });
        EXPECT_EQ(result.reason, host::StopReason::Reset) << lse;
        EXPECT_FALSE(went_on) << lse;
    }
}

TEST(FaultDeathTest, DecodedLinesComeBeforeTheCrashReport) {
    EXPECT_EXIT(run_on_board(
                    [] {
                        // Entering the exception first makes the report name ISR BusFault. Address
                        // 0 with the valid-address flag adds the NULL pointer line.
                        host::exception_enter(VoraHalExceptionBusFault);
                        vora_hal_fault_busfault(VoraHalFaultStkErr | VoraHalFaultPreciseErr | VoraHalFaultBfarValid, 0);
                    },
                    host::testing::halting_options()),
        ::testing::ExitedWithCode(2),
        "Bus fault:\r\n - stacking for exception entry\r\n - precise data access\r\n -- at 0x0\r\n -- NULL "
        "pointer dereference\x1b\\[0m\r\n(.|\r|\n)*\\[CRASH\\]\\[ISR BusFault\\] BusFault");
    EXPECT_EXIT(run_on_board(
                    [] {
                        host::exception_enter(VoraHalExceptionMemManage);
                        vora_hal_fault_memmanage(VoraHalFaultDaccViol | VoraHalFaultMmarValid, 0x20001000);
                    },
                    host::testing::halting_options()),
        ::testing::ExitedWithCode(2), "at 0x20001000\r\n -- MPU fault, possibly stack overflow");
    EXPECT_EXIT(run_on_board(
                    [] {
                        // Number 7 has no name, so the report shows the bare number.
                        host::exception_enter(7);
                        vora_hal_fault_hardfault();
                    },
                    host::testing::halting_options()),
        ::testing::ExitedWithCode(2), "\\[CRASH\\]\\[ISR 7\\] HardFault");
}

namespace {
// A volatile pointer to a volatile int keeps the compiler from removing the load, so the body
// really reads address 0.
volatile int* volatile null_pointer = nullptr;
// Being volatile makes 100 / zero happen at run time, so it traps instead of being folded.
volatile int zero = 0;
volatile int quotient;

// The sanitizer build would stop the division itself; let the processor trap.
__attribute__((no_sanitize("undefined"))) void divide_by_zero() {
    quotient = 100 / zero;
}
} // namespace

// A real null read and a real division in the body give the same decoded lines and crash report as
// the simulated faults.
TEST(FaultDeathTest, HostFaultsInFirmwareCodeTakeTheSamePath) {
    EXPECT_EXIT(run_on_board([] { (void)*null_pointer; }, host::testing::halting_options()), ::testing::ExitedWithCode(2),
        "Mem fault:\r\n - data access violation\r\n -- at 0x0\r\n -- NULL pointer "
        "dereference\x1b\\[0m\r\n(.|\r|\n)*\\[CRASH\\]\\[ISR MemMgmt\\] MemManage");
    EXPECT_EXIT(run_on_board([] { divide_by_zero(); }, host::testing::halting_options()), ::testing::ExitedWithCode(2),
        "Usage fault\r\n - division by zero\r\n\x1b\\[0m(.|\r|\n)*\\[CRASH\\]\\[ISR UsageFault\\] UsageFault");
}

TEST(FaultDeathTest, AbortReachesTheCrashReport) {
    EXPECT_EXIT(run_on_board([] { std::abort(); }, host::testing::halting_options()), ::testing::ExitedWithCode(2),
        "\\[CRASH\\]\\[Test\\] AbortHandler");
}

// Each boot registers UCPD1 once. If the table outlived the first run, the second registration
// would trip the double-registration check instead of counting 1.
TEST(InterruptDispatch, EachPowerOnStartsWithAnEmptyTableAsRamWouldBe) {
    static int weight = 1;
    for(int boot = 0; boot < 2; boot++) {
        hits = 0;
        auto result = run_on_board([] {
            vora_hal_interrupt_set_isr(VoraHalInterruptIdUCPD1, count_hit, &weight);
            host::interrupt_raise(VoraHalInterruptIdUCPD1);
            vora_thread_yield();
        });
        EXPECT_EQ(result.reason, host::StopReason::Requested) << boot;
        EXPECT_EQ(hits, 1) << boot;
    }
}
