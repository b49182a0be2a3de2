// The core spine on the desktop board: log lines, crash reports, threads and
// their flags, delays and the boot sequence.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "kernel/kn.h"
#include "kernel_port/host_port.h"
#include "testing/board_fixture.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"
#include "vora/core/thread.h"
#include "vora_hal/cortex.h"
#include "vora_hal/interrupt.h"
#include "vora/core/timer.h"
#include "board/interrupts.h"

using host::testing::now_ms;
using host::testing::run_on_board;
using host::testing::RunOptions;

namespace {

// Echoes the console to standard error, where EXPECT_EXIT matches the report. With debug_flag set,
// a crash halts with exit code 2, while the default options used in
// Crash.WithoutTheDebugFlagTheBoardReboots reset the board.
RunOptions crash_options(bool debug_flag = true) {
    RunOptions options;
    options.echo_console = true;
    options.board.debug_flag = debug_flag;
    return options;
}

// Collects the raw bytes handed to capture. Only LineFormatLevelsAndHandlerOrder adds the handler,
// so it is never cleared.
std::string captured;
void capture(const uint8_t* data, size_t size, void*) {
    captured.append((const char*)data, size);
}

} // namespace

TEST(Log, LineFormatLevelsAndHandlerOrder) {
    auto result = run_on_board([] {
        // Debug sits below the starting level and is dropped, as the find for "hidden" checks; the
        // warning is printed.
        vora_log_print_format(VoraLogLevelDebug, "Tag", "hidden %d", 1);
        vora_log_print_format(VoraLogLevelWarn, "Tag", "shown %d", 2);
        vora_log_set_level(VoraLogLevelDefault);
        // Default is not a level of its own: setting it reads back as Info.
        EXPECT_EQ(vora_log_get_level(), VoraLogLevelInfo);

        VoraLogHandler a{capture, (void*)"a"};
        EXPECT_TRUE(vora_log_add_handler(a));
        // Adding the same handler twice is refused, and removing it twice fails the second time.
        EXPECT_FALSE(vora_log_add_handler(a));
        // putu32 and puthex32 write bare digits with no line prefix, and hex is lower case with no
        // padding, so the handler sees "4294967295" then "ff".
        vora_log_putu32(4294967295U);
        vora_log_puthex32(255);
        EXPECT_TRUE(vora_log_remove_handler(a));
        EXPECT_FALSE(vora_log_remove_handler(a));
    });
    EXPECT_EQ(result.console.find("hidden"), std::string::npos);
    // A line is a newline, the tick count, a colour escape (yellow for W), "[W][Tag]", a colour
    // reset, the message and CRLF.
    EXPECT_TRUE(std::regex_search(result.console, std::regex("\n[0-9]+ \x1b\\[0;33m\\[W\\]\\[Tag\\] \x1b\\[0mshown 2\r\n")));
    EXPECT_EQ(captured, "4294967295ff");
}

// A line carries texts of any length without taking heap for them (a line
// as long as a file's contents must not exhaust the heap).
TEST(Log, LongTextsCostNoHeap) {
    static const std::string text(300000, 'x');
    static size_t lowest_before = 0, lowest_after = 0;
    auto result = run_on_board([] {
        // The lowest free heap seen so far only drops if something allocates. Equal readings
        // around a 300000-character line therefore show the formatter took no heap.
        lowest_before = memmgr_get_minimum_free_heap();
        vora_log_print_format(VoraLogLevelError, "Tag", "%s remove failed, cause %s", text.c_str(), "denied");
        lowest_after = memmgr_get_minimum_free_heap();
    });
    EXPECT_EQ(lowest_after, lowest_before);
    EXPECT_NE(result.console.find("[E][Tag] \x1b[0m" + text + " remove failed, cause denied\r\n"), std::string::npos);
}

TEST(Log, HandlersAddedLaterReceiveFirst) {
    static std::string order;
    run_on_board([] {
        // One callback serves both handlers; the context tells which one received the text.
        auto first = [](const uint8_t*, size_t, void* context) { order += (const char*)context; };
        vora_log_add_handler({first, (void*)"A"});
        vora_log_add_handler({first, (void*)"B"});
        vora_log_puts("x");
    });
    // The console handler is older than both.
    EXPECT_EQ(order, "BA");
}

TEST(Crash, CheckInAThreadPrintsTheReportAndHalts) {
    // The report is red and names the thread as [Test]. It dumps twelve numbered registers and lr,
    // then the stack watermark and heap figures, and ends with "System halted".
    EXPECT_EXIT(run_on_board([] { vora_check(1 == 2); }, crash_options()), ::testing::ExitedWithCode(2),
                "\x1b\\[0;31m\\[CRASH\\]\\[Test\\] vora_check failed(\r\n\tr[0-9]+ : [0-9a-f]+){12}"
                "\r\n\tlr : [0-9a-f]+\r\n\tstack watermark: [0-9]+\r\n\t     heap total: [0-9]+"
                "\r\n\t      heap free: [0-9]+\r\n\t heap watermark: [0-9]+\r\n\n\r\nSystem halted");
}

TEST(Crash, WithoutTheDebugFlagTheBoardReboots) {
    auto result = run_on_board([] {
        // The crash ends the run through the board reset.
        vora_crash("boom");
    });
    // The run stops through the board reset, after both the report and the reboot notice have
    // reached the console.
    EXPECT_EQ(result.reason, host::StopReason::Reset);
    EXPECT_NE(result.console.find("[CRASH][Test] boom"), std::string::npos);
    EXPECT_NE(result.console.find("Rebooting system."), std::string::npos);
}

TEST(Crash, InAnInterruptHandlerNamesTheInterruptAndOmitsTheStack) {
    EXPECT_EXIT(run_on_board(
                    [] {
                        host::irq_set_priority(50, 0x60);
                        host::irq_set_handler(50, [] { vora_crash("in handler"); });
                        host::irq_enable(50, true);
                        host::irq_raise(50);
                        // Yielding lets the raised interrupt run. Its report names the interrupt
                        // instead of a thread and goes from lr straight to the heap figures, with
                        // no stack watermark line.
                        kn_task_yield();
                    },
                    crash_options()),
                ::testing::ExitedWithCode(2), "\\[CRASH\\]\\[ISR GPDMA1_Channel5\\] in handler(.|\r|\n)*lr : [0-9a-f]+\r\n\t     heap total");
}

TEST(Crash, KernelAssertionsAndServiceReturnsUseTheirTexts) {
    // A null task handle trips a kernel assertion, which is reported with the kernel's own text.
    EXPECT_EXIT(run_on_board([] { kn_task_priority_set(nullptr, 40); }, crash_options()),
                ::testing::ExitedWithCode(2), "FreeRTOS Assert");
    EXPECT_EXIT(run_on_board(
                    [] {
                        VoraThread* service = vora_thread_alloc_service("Svc", 1024, [](void*) { return 0; }, nullptr);
                        vora_thread_start(service);
                        // The delay gives the service thread time to return, which is a crash for
                        // service threads.
                        vora_delay_ms(10);
                    },
                    crash_options()),
                ::testing::ExitedWithCode(2), "\\[CRASH\\]\\[Svc\\] Service threads MUST NOT return");
}

TEST(Threads, LifeCycleStatesJoinAndReturnCode) {
    static std::string states;
    run_on_board([] {
        // The context carries the return code the test expects, 42.
        VoraThread* thread = vora_thread_alloc_ex("Worker", 1024, [](void* context) {
            // The creator was made before the scheduler ran: its appid is "driver".
            EXPECT_STREQ(vora_thread_get_appid(vora_thread_get_current_id()), "driver");
            return (int32_t)(intptr_t)context;
        }, (void*)42);
        // Maps Stopped, Stopping and Starting to S, P and T, and every other state to R. One run
        // gives "TRPS", and the restarted run adds it again.
        vora_thread_set_state_callback(thread, [](VoraThread*, VoraThreadState state, void*) {
            states += "SPTR"[state == VoraThreadStateStopped ? 0
                             : state == VoraThreadStateStopping ? 1
                             : state == VoraThreadStateStarting ? 2
                                                                 : 3];
        });
        vora_thread_start(thread);
        EXPECT_TRUE(vora_thread_join(thread));
        EXPECT_EQ(vora_thread_get_return_code(thread), 42);
        vora_thread_start(thread); // a stopped thread can run again
        vora_thread_join(thread);
        vora_thread_free(thread);
    });
    EXPECT_EQ(states, "TRPSTRPS");
}

TEST(Threads, MisuseStops) {
    EXPECT_EXIT(run_on_board(
                    [] {
                        VoraThread* thread = vora_thread_alloc();
                        vora_thread_set_stack_size(thread, 1024);
                        // Starting a thread that has no callback trips a check.
                        vora_thread_start(thread); // no callback
                    },
                    crash_options()),
                ::testing::ExitedWithCode(2), "vora_check failed");
    EXPECT_EXIT(run_on_board(
                    [] {
                        VoraThread* thread = vora_thread_alloc_ex("W", 1024, [](void*) {
                            vora_delay_ms(10);
                            return 0;
                        }, nullptr);
                        vora_thread_start(thread);
                        // The worker is still inside its 10 ms delay when it is freed.
                        vora_thread_free(thread); // still running
                    },
                    crash_options()),
                ::testing::ExitedWithCode(2), "vora_check failed");
}

// Setting a thread's flags is allowed from an interrupt handler: the waiting
// thread wakes and the handler gets the flags back.
TEST(Threads, FlagsSetFromAnInterruptWakeTheWaiter) {
    static VoraThreadId waiter;
    static uint32_t in_handler = 0, woken_with = 0;
    auto result = run_on_board([] {
        waiter = vora_thread_get_current_id();
        vora_hal_interrupt_set_isr(
            VoraHalInterruptIdSdMmc1, [](void*) { in_handler = vora_thread_flags_set(waiter, 0x5); }, nullptr);
        VoraTimer* timer = vora_timer_alloc(
            [](void*) { host::interrupt_raise(VoraHalInterruptIdSdMmc1); }, VoraTimerTypeOnce, nullptr);
        vora_timer_start(timer, 10);
        // The wait asks only for 0x4, with any, yet returns every flag set at wake-up, 0x5.
        woken_with = vora_thread_flags_wait(0x4, VoraFlagWaitAny, 1000);
        vora_timer_free(timer);
    });
    // Requested means the body returned on its own instead of hanging or crashing.
    EXPECT_EQ(result.reason, host::StopReason::Requested) << result.console;
    EXPECT_EQ(in_handler, 0x5u);
    EXPECT_EQ(woken_with, 0x5u);
}

TEST(Threads, FlagsWaitAllTimesOutAndClearsOnlyRequestedBits) {
    run_on_board([] {
        VoraThreadId self = vora_thread_get_current_id();
        // Bit 31 is rejected as a parameter error, and so is a null thread id.
        EXPECT_EQ(vora_thread_flags_set(self, 0x80000000U), (uint32_t)VoraFlagErrorParameter);
        EXPECT_EQ(vora_thread_flags_set(nullptr, 1), (uint32_t)VoraFlagErrorParameter);

        vora_thread_flags_set(self, 0x1);
        uint64_t start = now_ms();
        EXPECT_EQ(vora_thread_flags_wait(0x3, VoraFlagWaitAll, 100), (uint32_t)VoraFlagErrorTimeout);
        // The simulated clock makes the timeout exact: a wait-all for 0x3 with only 0x1 set lasts
        // the full 100 ms.
        EXPECT_EQ(now_ms() - start, 100u);

        vora_thread_flags_set(self, 0x3 | 0x10);
        uint32_t result = vora_thread_flags_wait(0x3, VoraFlagWaitAll, 100);
        EXPECT_EQ(result & 0x3, 0x3u);
        // Bit 4 was not asked for and stays set.
        EXPECT_EQ(vora_thread_flags_set(self, 0), 0x10u);
        // A zero timeout with the flag absent gives a resource error, not a timeout.
        EXPECT_EQ(vora_thread_flags_wait(0x20, VoraFlagWaitAny, 0), (uint32_t)VoraFlagErrorResource);
    });
}

TEST(Delays, MillisecondDelaysWaitOneTickMoreAndYieldOnZero) {
    run_on_board([] {
        uint64_t start = now_ms();
        vora_delay_ms(1);
        // A 1 ms delay waits one tick more than asked, 2 ms in all.
        EXPECT_EQ(now_ms() - start, 2u);
        start = now_ms();
        vora_delay_ms(0);
        // A zero delay only yields, so no time passes.
        EXPECT_EQ(now_ms() - start, 0u);
        // With the scheduler suspended the delay spins on the cycle counter.
        kn_suspend_all();
        uint32_t cycles = vora_hal_cpu_get_cycle_count();
        vora_delay_ms(5);
        uint32_t spun = vora_hal_cpu_get_cycle_count() - cycles;
        kn_resume_all();
        // The bounds scale each millisecond by 1000 × 160 cycles, so the spin covers the five
        // requested milliseconds but stops short of six.
        EXPECT_GE(spun, 5u * 1000u * 160u);
        EXPECT_LT(spun, 6u * 1000u * 160u);
    });
}
