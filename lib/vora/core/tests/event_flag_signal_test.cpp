// Completion signals: event flags for one request each, taken from a small
// pool while it lasts and from the heap after that. Whichever way a signal
// comes, it must behave as a new flag, be nobody else's while it is out, and
// go back where it came from.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "testing/board_fixture.h"
#include "vora/core/event_flag.h"
#include "vora/core/kernel.h"
#include "vora/core/memmgr.h"
#include "vora/core/thread.h"

using host::testing::run_on_board;

namespace {

// More at once than any pool of a sensible size holds.
constexpr size_t kManySignals = 40;

void on_board_halting(const std::function<void()>& body) {
    run_on_board(body, host::testing::halting_options());
}

} // namespace

// Many signals out at once are distinct, each keeps its own bits, and once
// all are back the heap holds what it held before; taken again, each one
// is as new even when it went back with bits set and unwaited.
TEST(EventFlagSignal, ManyAtOnceAreIndependentAndComeBackAsNew) {
    bool ran = false;
    run_on_board([&] {
        const size_t heap_before = memmgr_get_free_heap();
        for(int round = 0; round < 2; round++) {
            std::vector<VoraEventFlag*> signals;
            for(size_t i = 0; i < kManySignals; i++) {
                signals.push_back(vora_event_flag_alloc_signal());
                EXPECT_EQ(vora_event_flag_get(signals.back()), 0U) << "round " << round << ", signal " << i;
            }
            EXPECT_EQ(std::set<VoraEventFlag*>(signals.begin(), signals.end()).size(), kManySignals);
            for(size_t i = 0; i < kManySignals; i += 2) vora_event_flag_set(signals[i], 1U << (i % 24));
            for(size_t i = 0; i < kManySignals; i++) {
                const uint32_t expected = i % 2 == 0 ? 1U << (i % 24) : 0U;
                EXPECT_EQ(vora_event_flag_get(signals[i]), expected) << "signal " << i;
                // No waiting on an unset signal: it times out at once.
                if(expected == 0) {
                    EXPECT_EQ(vora_event_flag_wait(signals[i], 1, VoraFlagWaitAny, 0), (uint32_t)VoraFlagErrorResource);
                }
            }
            // Given back with their bits still set, as a requester that
            // never waited would.
            for(VoraEventFlag* signal : signals) vora_event_flag_free(signal);
            EXPECT_EQ(memmgr_get_free_heap(), heap_before) << "round " << round;
        }
        ran = true;
    });
    EXPECT_TRUE(ran);
}

// A signal a task waits on wakes it when set from another task, from the
// pool and from the heap alike.
TEST(EventFlagSignal, WakesItsWaiterWhereverItCameFrom) {
    static int woken;
    woken = 0;
    run_on_board([] {
        std::vector<VoraEventFlag*> signals;
        for(size_t i = 0; i < kManySignals; i++) signals.push_back(vora_event_flag_alloc_signal());
        for(VoraEventFlag* signal : signals) {
            VoraThread* waiter = vora_thread_alloc_ex(
                "Waiter", 2048,
                [](void* context) -> int32_t {
                    auto* flag = static_cast<VoraEventFlag*>(context);
                    if(vora_event_flag_wait(flag, 1, VoraFlagWaitAny, VoraWaitForever) == 1) woken++;
                    return 0;
                },
                signal);
            vora_thread_start(waiter);
            vora_delay_ms(1);
            vora_event_flag_set(signal, 1);
            vora_thread_join(waiter);
            vora_thread_free(waiter);
            EXPECT_EQ(vora_event_flag_get(signal), 0U) << "the wait clears the bit";
        }
        for(VoraEventFlag* signal : signals) vora_event_flag_free(signal);
    });
    EXPECT_EQ(woken, (int)kManySignals);
}

// A run that ends with signals out (a board stopped while requests waited)
// leaves nothing taken for the next power-on: all of them again cost the
// heap only what they cost in the first run.
TEST(EventFlagSignal, APowerOnFindsEverySignalFree) {
    size_t first_cost = 0;
    size_t second_cost = 0;
    for(size_t* cost : {&first_cost, &second_cost}) {
        run_on_board([cost] {
            const size_t heap_before = memmgr_get_free_heap();
            for(size_t i = 0; i < kManySignals; i++) vora_event_flag_alloc_signal();
            *cost = heap_before - memmgr_get_free_heap();
        });
    }
    EXPECT_EQ(second_cost, first_cost);
}

TEST(EventFlagSignalDeathTest, GivingOneBackTwiceStopsTheSystem) {
    EXPECT_EXIT(on_board_halting([] {
                    VoraEventFlag* signal = vora_event_flag_alloc_signal();
                    vora_event_flag_free(signal);
                    vora_event_flag_free(signal);
                }),
                ::testing::ExitedWithCode(host::kExitHalted), "vora_check failed");
}
