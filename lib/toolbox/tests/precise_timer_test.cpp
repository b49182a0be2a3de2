/*
 * Tests PreciseTimer, which holds a starting cycle count and a timeout in CPU cycles. Creating a
 * timer converts microseconds to cycles, and expiry compares the 32-bit elapsed cycle count with
 * the timeout. precise_timer_wait_for calls a condition callback repeatedly until it returns true
 * or the timer expires.
 */
#include "toolbox/precise_timer.h"

#include "vora_hal/cortex.h"

#include <gtest/gtest.h>

#include "on_board.h"

#include <chrono>

namespace {

// This condition stub counts its calls; true_from is the call number from which it starts
// returning true.
struct CountingCondition {
    int calls = 0;
    int true_from = 0; // 0: never true

    static bool check(void* context) {
        auto* self = static_cast<CountingCondition*>(context);
        ++self->calls;
        return self->true_from != 0 && self->calls >= self->true_from;
    }
};

TEST(PreciseTimerTest, ExpiresAfterItsTimeout) {
    EXPECT_TRUE(precise_timer_is_expired(precise_timer_create(0)));

    PreciseTimer timer = precise_timer_create(100000); // 100 ms
    // The timeout is stored in cycles, which is the microseconds times the CPU's cycles per
    // microsecond.
    EXPECT_EQ(timer.timeout, 100000u * vora_hal_cpu_get_cycles_per_us());
    EXPECT_FALSE(precise_timer_is_expired(timer));
    // A wall-clock deadline makes a timer that never expires fail the test instead of hanging it.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while(!precise_timer_is_expired(timer)) ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "never expired";
    EXPECT_GE(vora_hal_cpu_get_cycle_count() - timer.start, timer.timeout);
}

TEST(PreciseTimerTest, ElapsedTimeWrapsAroundTheCounter) {
    // Started "before zero": the 32-bit difference is small, not huge.
    PreciseTimer timer;
    timer.start = vora_hal_cpu_get_cycle_count() - 1000u;
    // With 1000 cycles elapsed by unsigned subtraction, a timeout of 2^31 is still far off, while
    // a timeout of 1000 has already been reached.
    timer.timeout = 0x80000000u;
    EXPECT_FALSE(precise_timer_is_expired(timer));
    timer.timeout = 1000u;
    EXPECT_TRUE(precise_timer_is_expired(timer));
}

TEST(PreciseTimerTest, WaitForReportsWhetherTheConditionCameInTime) {
    CountingCondition at_once{0, 1};
    EXPECT_TRUE(precise_timer_wait_for(precise_timer_create(100000), CountingCondition::check, &at_once));
    EXPECT_EQ(at_once.calls, 1);

    CountingCondition third{0, 3};
    EXPECT_TRUE(precise_timer_wait_for(precise_timer_create(1000000), CountingCondition::check, &third));
    EXPECT_EQ(third.calls, 3);

    CountingCondition never{0, 0};
    EXPECT_FALSE(precise_timer_wait_for(precise_timer_create(200), CountingCondition::check, &never));
    // A condition that never holds is still called at least once before the 200 microsecond
    // timeout ends the wait.
    EXPECT_GT(never.calls, 0);

    // Reached, but only once the time was up.
    CountingCondition late{0, 1};
    EXPECT_FALSE(precise_timer_wait_for(precise_timer_create(0), CountingCondition::check, &late));
}

TEST(PreciseTimerDeathTest, ContractViolationsStopTheSystem) {
    // limit is UINT32_MAX divided by the cycles per microsecond. One below it is accepted and
    // converted exactly, while limit itself must fail the check.
    uint32_t limit = UINT32_MAX / vora_hal_cpu_get_cycles_per_us();
    EXPECT_EQ(precise_timer_create(limit - 1).timeout, (limit - 1) * vora_hal_cpu_get_cycles_per_us());
    EXPECT_DEATH(on_board([&] { precise_timer_create(limit); }), "vora_check failed");
    EXPECT_DEATH(on_board([&] { precise_timer_wait_for(precise_timer_create(10), nullptr, nullptr); }), "vora_check failed");
}

} // namespace
