// A completion signal is freed by its waiter as soon as the waiter wakes, and
// its memory may be handed out again at once; the thread that signals must
// not touch it after waking the waiter. The waiter here refills the heap's
// holes with a pattern, so a late touch follows a wild pointer and crashes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vora/core/memmgr.h"

#include "testing/board_fixture.h"
#include "vora/core/event_flag.h"
#include "vora/core/kernel.h"
#include "vora/core/semaphore.h"
#include "vora/core/thread.h"

using host::testing::run_on_board;

namespace {

template <typename Signal, typename Wait, typename Free, typename Give>
int round_trips(Signal* (*alloc)(), Wait wait, Free free_signal, Give give) {
    static Signal* shared;
    static int done;
    static Wait wait_fn;
    static std::vector<void*> refill;
    static Free free_fn;
    wait_fn = wait;
    free_fn = free_signal;
    done = 0;
    for(int round = 0; round < 5; round++) {
        shared = alloc();
        VoraThread* waiter = vora_thread_alloc_ex(
            "Waiter", 2048,
            [](void*) -> int32_t {
                wait_fn(shared);
                free_fn(shared); // at once, as a requester frees its lock
                for(size_t size = 256; size >= 8; size -= 8) {
                    void* block = vora_malloc(size);
                    memset(block, 0xA5, size);
                    refill.push_back(block);
                }
                done++;
                return 0;
            },
            nullptr);
        vora_thread_set_priority(waiter, VoraThreadPriorityHigh);
        vora_thread_start(waiter);
        vora_delay_ms(1);
        give(shared);
        vora_thread_join(waiter);
        vora_thread_free(waiter);
        for(void* block : refill) vora_free(block);
        refill.clear();
    }
    return done;
}

} // namespace

TEST(CompletionSignal, TheWaiterMayFreeItTheMomentItWakes) {
    int flags = 0;
    int signals = 0;
    int semaphores = 0;
    auto result = run_on_board([&] {
        flags = round_trips<VoraEventFlag>(
            [] { return vora_event_flag_alloc(); },
            [](VoraEventFlag* f) { vora_event_flag_wait(f, 1, VoraFlagWaitAny, VoraWaitForever); },
            [](VoraEventFlag* f) { vora_event_flag_free(f); }, [](VoraEventFlag* f) { vora_event_flag_set(f, 1); });
        signals = round_trips<VoraEventFlag>(
            [] { return vora_event_flag_alloc_signal(); },
            [](VoraEventFlag* f) { vora_event_flag_wait(f, 1, VoraFlagWaitAny, VoraWaitForever); },
            [](VoraEventFlag* f) { vora_event_flag_free(f); }, [](VoraEventFlag* f) { vora_event_flag_set(f, 1); });
        semaphores = round_trips<VoraSemaphore>(
            [] { return vora_semaphore_alloc(1, 0); },
            [](VoraSemaphore* s) { vora_semaphore_acquire(s, VoraWaitForever); },
            [](VoraSemaphore* s) { vora_semaphore_free(s); }, [](VoraSemaphore* s) { vora_semaphore_release(s); });
    });
    EXPECT_EQ(flags, 5) << result.console;
    EXPECT_EQ(signals, 5) << result.console;
    EXPECT_EQ(semaphores, 5) << host::stop_reason_name(result.reason) << result.console;
}
