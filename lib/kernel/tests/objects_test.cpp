// Kernel objects on the simulated CPU: inheritance, interrupts, stream
// buffers and software timers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/kn_objects.h"
#include "kernel_port/host_port.h"
#include "testing/board_fixture.h"
#include "test_tasks.h"
#include "vora_hal/cortex.h"

using host::testing::now_ms;
using host::testing::run_on_board;

namespace {

// Shared by the tests below. Each test that reads it clears it first.
std::vector<std::string> trace;

// The interrupt tests give this line priority 0x60. The masked-interrupt test shows that a kernel
// critical section holds it off.
constexpr uint32_t kIrq = 40;

} // namespace

// low (5) takes the mutex, and high (20) blocks on it. medium (10) wakes from its 5 ms delay while
// low is still busy. Because low runs at 20 until it gives, medium waits behind both.
TEST(Mutex, HolderInheritsTheWaiterPriorityUntilItGivesBack) {
    uint32_t inherited = 0, after_give = 0;
    trace.clear();
    run_on_board([&] {
        static TestTask low, medium, high;
        static KnQueue mutex;
        // spawn's lambdas capture nothing, so results leave through static pointers set before
        // each run.
        static uint32_t* inherited_out;
        static uint32_t* after_out;
        static uint64_t start;
        inherited_out = &inherited;
        after_out = &after_give;
        start = now_ms(); // the board's start-up log took its time on the console
        kn_mutex_create_static(&mutex);
        // low takes the mutex, then high wants it while medium is ready:
        // without inheritance medium would run before low gives it back.
        spawn(low, "low", 5, [](void*) {
            kn_mutex_take(&mutex, KN_WAIT_FOREVER);
            trace.push_back("low has it");
            while(now_ms() < start + 10) vora_hal_cpu_get_cycle_count(); // busy, not blocked
            *inherited_out = kn_task_current()->priority;
            trace.push_back("low gives");
            kn_mutex_give(&mutex);
            *after_out = kn_task_current()->priority;
            kn_task_suspend(nullptr);
        });
        // This gives low the CPU to take the mutex before high exists.
        kn_task_delay(1);
        spawn(high, "high", 20, [](void*) {
            kn_mutex_take(&mutex, KN_WAIT_FOREVER);
            trace.push_back("high has it");
            kn_mutex_give(&mutex);
            kn_task_suspend(nullptr);
        });
        spawn(medium, "medium", 10, [](void*) {
            kn_task_delay(5);
            trace.push_back("medium");
            kn_task_suspend(nullptr);
        });
        // The board task sleeps long enough for all three to finish.
        kn_task_delay(100);
    });
    EXPECT_EQ(inherited, 20u);
    EXPECT_EQ(after_give, 5u);
    EXPECT_EQ(trace, (std::vector<std::string>{"low has it", "low gives", "high has it", "medium"}));
}

TEST(Mutex, RecursiveMutexCountsNestedTakesAndOthersWaitWithTimeout) {
    bool other_got_it = true;
    uint64_t waited = 0;
    run_on_board([&] {
        static KnQueue mutex;
        kn_mutex_create_recursive_static(&mutex);
        // A zero wait succeeds when the mutex is free or already held by the caller. Two takes and
        // one give leave it held at depth 1.
        ASSERT_TRUE(kn_mutex_take(&mutex, 0));
        ASSERT_TRUE(kn_mutex_take(&mutex, 0));
        ASSERT_TRUE(kn_mutex_give(&mutex));
        EXPECT_EQ(kn_mutex_holder(&mutex), kn_task_current());
        static TestTask other;
        static bool* result;
        static uint64_t* waited_out;
        result = &other_got_it;
        waited_out = &waited;
        spawn(other, "other", 20, [](void*) {
            uint64_t start = now_ms();
            *result = kn_mutex_take(&mutex, 50);
            *waited_out = now_ms() - start;
            kn_task_suspend(nullptr);
        });
        kn_task_delay(100);
        // This give undoes the last nesting level. A further give fails because the caller no
        // longer holds it.
        EXPECT_TRUE(kn_mutex_give(&mutex));
        EXPECT_FALSE(kn_mutex_give(&mutex)); // no longer held
    });
    EXPECT_FALSE(other_got_it);
    EXPECT_EQ(waited, 50u);
}

// The interrupt is raised from a task and taken at the next kernel call. The handler's give
// readies waiter (20), which outranks the board task, so waiter runs before control returns.
TEST(Interrupts, HandlerGivesToAWaitingTaskWhichRunsBeforeTheInterruptedOne) {
    trace.clear();
    run_on_board([] {
        static TestTask waiter;
        static KnQueue semaphore;
        kn_semaphore_create_binary_static(&semaphore);
        spawn(waiter, "waiter", 20, [](void*) {
            kn_semaphore_take(&semaphore, KN_WAIT_FOREVER);
            trace.push_back(kn_in_isr() ? "waiter in isr?" : "waiter");
            kn_task_suspend(nullptr);
        });
        host::irq_set_priority(kIrq, 0x60);
        host::irq_set_handler(kIrq, [] {
            trace.push_back(kn_in_isr() ? "isr" : "not isr");
            bool switch_needed = false;
            EXPECT_TRUE(kn_semaphore_give_from_isr(&semaphore, &switch_needed));
            // switch_needed starts at false because the give only ever sets it.
            EXPECT_TRUE(switch_needed);
            kn_yield_from_isr(switch_needed);
        });
        host::irq_enable(kIrq, true);
        host::irq_raise(kIrq);
        trace.push_back("raised");
        kn_task_yield(); // a kernel call: the pending interrupt is taken here
        trace.push_back("back");
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"raised", "isr", "waiter", "back"}));
}

TEST(Interrupts, MaskedInterruptWaitsForTheCriticalSectionToEnd) {
    trace.clear();
    run_on_board([] {
        host::irq_set_priority(kIrq, 0x60);
        host::irq_set_handler(kIrq, [] { trace.push_back("isr"); });
        host::irq_enable(kIrq, true);
        kn_enter_critical();
        host::irq_raise(kIrq);
        // This is a kernel call inside the critical section, yet the interrupt stays pending
        // because 0x60 is masked.
        kn_tick_count();
        trace.push_back("inside");
        kn_exit_critical();
        trace.push_back("after");
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"inside", "isr", "after"}));
}

TEST(StreamBuffer, ReaderWakesOnlyOnceTheTriggerLevelIsReached) {
    std::vector<size_t> received;
    run_on_board([&] {
        static TestTask reader;
        static KnStreamBuffer stream;
        // The buffer holds 16 bytes with a trigger level of 4.
        static uint8_t storage[17];
        static std::vector<size_t>* out;
        out = &received;
        kn_stream_buffer_create_static(16, 4, storage, &stream);
        spawn(reader, "reader", 20, [](void*) {
            uint8_t buffer[16];
            out->push_back(kn_stream_buffer_receive(&stream, buffer, sizeof(buffer), KN_WAIT_FOREVER));
            out->push_back(kn_stream_buffer_receive(&stream, buffer, sizeof(buffer), 20));
            kn_task_suspend(nullptr);
        });
        const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // The reader (20) blocks until 4 bytes are buffered. Sending 3 leaves it asleep, and the
        // next 2 make 5, so it wakes and takes all 5 before the sender goes on.
        EXPECT_EQ(kn_stream_buffer_send(&stream, bytes, 3, 0), 3u);
        EXPECT_TRUE(received.empty()); // 3 < trigger level: the reader sleeps on
        EXPECT_EQ(kn_stream_buffer_send(&stream, bytes, 2, 0), 2u);
        ASSERT_EQ(received.size(), 1u); // woken at 5 bytes, before the sender went on
        EXPECT_EQ(received[0], 5u);
        EXPECT_EQ(kn_stream_buffer_send(&stream, bytes, 1, 0), 1u);
        // The lone byte is below the trigger, so the reader's 20 ms timeout hands it over during
        // this delay.
        kn_task_delay(50); // below the trigger: the reader gets it at its timeout
        EXPECT_EQ(kn_stream_buffer_send(&stream, bytes, 8, 0), 8u);
        // With the reader suspended, 8 bytes leave 8 free. Another 8 fill the buffer, and a
        // zero-wait send then stores nothing.
        EXPECT_EQ(kn_stream_buffer_space(&stream), 8u);
        EXPECT_EQ(kn_stream_buffer_send(&stream, bytes, 8, 0), 8u);
        EXPECT_EQ(kn_stream_buffer_send(&stream, bytes, 1, 0), 0u); // full
    });
    EXPECT_EQ(received, (std::vector<size_t>{5, 1}));
}

TEST(Timers, OneShotPeriodicRestartAndStop) {
    std::vector<std::string> fired;
    run_on_board([&] {
        static std::vector<std::string>* out;
        out = &fired;
        static KnTimer once, periodic;
        static uint64_t start;
        auto record = [](KnTimer* timer) {
            // The timer's id doubles as its label, and times are counted from start.
            out->push_back((const char*)kn_timer_get_id(timer) + std::string("@") + std::to_string(now_ms() - start));
        };
        kn_timer_create_static(30, false, (void*)"once", record, &once);
        kn_timer_create_static(25, true, (void*)"tick", record, &periodic);
        start = now_ms(); // times are counted from here
        // Both timers are stamped at 0. The periodic one fires at 25, 50 and 75, then stops at 80,
        // before its 100 ms tick. The one-shot, restarted at 20, fires only at 50.
        kn_timer_start(&once, KN_WAIT_FOREVER);
        kn_timer_start(&periodic, KN_WAIT_FOREVER);
        kn_task_delay(20);
        kn_timer_start(&once, KN_WAIT_FOREVER); // restart: now due at 50
        kn_task_delay(60);
        kn_timer_stop(&periodic, KN_WAIT_FOREVER);
        kn_task_delay(100);
        EXPECT_FALSE(kn_timer_is_active(&once));
        EXPECT_FALSE(kn_timer_is_active(&periodic));
    });
    EXPECT_EQ(fired, (std::vector<std::string>{"tick@25", "once@50", "tick@50", "tick@75"}));
}
