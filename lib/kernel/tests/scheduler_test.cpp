// Scheduling on the simulated CPU: priorities, preemption, turns, timeouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/kn_objects.h"
#include "vora_hal/cortex.h"
#include "testing/board_fixture.h"
#include "test_tasks.h"

using host::testing::now_ms;
using host::testing::run_on_board;

namespace {

// Shared by the tests. Each test clears it first.
std::vector<std::string> trace;

} // namespace

// A task created above the creator's priority runs before spawn returns.
TEST(Scheduler, HigherPriorityTaskRunsAtOnceWhenCreated) {
    trace.clear();
    run_on_board([] {
        static TestTask high;
        trace.push_back("before");
        spawn(high, "high", 20, [](void*) {
            trace.push_back("high");
            kn_task_suspend(nullptr);
        });
        trace.push_back("after");
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"before", "high", "after"}));
}

// high runs until it blocks on the empty semaphore. The give then readies it and it preempts the
// giver inside the call.
TEST(Scheduler, GiveToWaitingHigherPriorityTaskPreemptsTheGiver) {
    trace.clear();
    run_on_board([] {
        static TestTask high;
        static KnQueue semaphore;
        kn_semaphore_create_binary_static(&semaphore);
        spawn(high, "high", 20, [](void*) {
            trace.push_back("high waits");
            kn_semaphore_take(&semaphore, KN_WAIT_FOREVER);
            trace.push_back("high got it");
            kn_task_suspend(nullptr);
        });
        trace.push_back("giving");
        kn_semaphore_give(&semaphore);
        trace.push_back("given");
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"high waits", "giving", "high got it", "given"}));
}

TEST(Scheduler, EqualPrioritiesTakeTurnsAtYieldInArrivalOrder) {
    trace.clear();
    run_on_board([] {
        static TestTask a, b;
        static KnQueue done;
        // A counting semaphore (maximum 2, initially 0) collects both tasks' completions while the
        // board task sleeps on it.
        kn_semaphore_create_counting_static(2, 0, &done);
        auto body = [](void* name) {
            for(int i = 0; i < 3; i++) {
                trace.push_back(std::string((const char*)name) + std::to_string(i));
                kn_task_yield();
            }
            kn_semaphore_give(&done);
            kn_task_suspend(nullptr);
        };
        // Spawn order sets the first turn: a then b, both at 10, alternate at each yield.
        spawn(a, "a", 10, body, (void*)"a");
        spawn(b, "b", 10, body, (void*)"b");
        kn_semaphore_take(&done, KN_WAIT_FOREVER);
        kn_semaphore_take(&done, KN_WAIT_FOREVER);
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"a0", "b0", "a1", "b1", "a2", "b2"}));
}

TEST(Scheduler, TimeSliceRotatesBusyTasksOfEqualPriorityAtTheTick) {
    // Two tasks that only poll the cycle counter (a busy wait) still share
    // the CPU: the tick takes the processor from one to the other.
    trace.clear();
    run_on_board([] {
        static TestTask a, b;
        static KnQueue done;
        kn_semaphore_create_counting_static(2, 0, &done);
        auto body = [](void* name) {
            // A task records its name each time the tick has moved since its last look, which
            // marks where slices change hands.
            uint32_t last_tick = kn_tick_count();
            int switches = 0;
            while(switches < 3) {
                vora_hal_cpu_get_cycle_count();
                if(kn_tick_count() != last_tick) {
                    trace.push_back((const char*)name);
                    switches++;
                    last_tick = kn_tick_count();
                }
            }
            kn_semaphore_give(&done);
            kn_task_suspend(nullptr);
        };
        spawn(a, "a", 10, body, (void*)"a");
        spawn(b, "b", 10, body, (void*)"b");
        kn_semaphore_take(&done, KN_WAIT_FOREVER);
        kn_semaphore_take(&done, KN_WAIT_FOREVER);
    });
    ASSERT_GE(trace.size(), 4u);
    int alternations = 0;
    for(size_t i = 1; i < trace.size(); i++) alternations += trace[i] != trace[i - 1];
    // Exact interleaving depends on timing, so the test only requires at least three changes of
    // task among at least four entries.
    EXPECT_GE(alternations, 3);
}

TEST(Scheduler, DelaysAndTimeoutsFollowVirtualTime) {
    uint64_t after_delay = 0, after_timeout = 0;
    bool taken = true;
    run_on_board([&] {
        uint64_t start = now_ms();
        kn_task_delay(250);
        after_delay = now_ms() - start;
        static KnQueue empty;
        kn_semaphore_create_binary_static(&empty);
        start = now_ms();
        // The take on an empty semaphore must fail after exactly 30000 ms of virtual time.
        taken = kn_semaphore_take(&empty, 30000);
        after_timeout = now_ms() - start;
    });
    EXPECT_EQ(after_delay, 250u);
    EXPECT_FALSE(taken);
    EXPECT_EQ(after_timeout, 30000u);
}

TEST(Scheduler, SuspendedSchedulerDefersTheSwitchToResume) {
    trace.clear();
    run_on_board([] {
        static TestTask high;
        static KnQueue semaphore;
        kn_semaphore_create_binary_static(&semaphore);
        spawn(high, "high", 20, [](void*) {
            kn_semaphore_take(&semaphore, KN_WAIT_FOREVER);
            trace.push_back("high");
            kn_task_suspend(nullptr);
        });
        // While the scheduler is suspended, the give readies high but no switch happens. The
        // switch is deferred to kn_resume_all.
        kn_suspend_all();
        kn_semaphore_give(&semaphore);
        trace.push_back("still low");
        kn_resume_all();
        trace.push_back("low again");
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"still low", "high", "low again"}));
}

TEST(Scheduler, RunsAreRepeatableTickForTick) {
    // This is static because the capture-free lambdas below need to reach it.
    static uint64_t start_ms;
    auto run = [] {
        return run_on_board([] {
            start_ms = now_ms(); // after the start-up log on the console
            static TestTask a;
            spawn(a, "a", 17, [](void*) {
                for(;;) kn_task_delay(7);
            });
            // Twenty 13 ms delays end the run 260 ms after start_ms. end_ns is in nanoseconds,
            // hence the factor of 10^6. The task waking every 7 ms must not shift that end.
            for(int i = 0; i < 20; i++) kn_task_delay(13);
        }).end_ns;
    };
    uint64_t first = run();
    EXPECT_EQ(first, (start_ms + 260u) * 1000000u);
    // A second run must end at the same nanosecond.
    EXPECT_EQ(run(), first);
}
