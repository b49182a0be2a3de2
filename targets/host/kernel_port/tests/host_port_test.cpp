// The desktop port's task contexts: every task keeps a stack of its own on
// the one host thread, stacks of ended tasks are taken again, and a board
// stopped from deep inside a task leaves nothing behind for the next run.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/kn_objects.h"
#include "testing/board_fixture.h"

using host::testing::run_on_board;

namespace {

struct Task {
    KnTask tcb;
    uint32_t stack[256];
};

KnTask* spawn(Task& task, const char* name, uint32_t priority, KnTaskFunction entry, void* argument) {
    return kn_task_create_static(entry, name, 256, argument, priority, task.stack, &task.tcb);
}

constexpr int kWorkers = 4;
KnQueue finished;
bool intact[kWorkers];
uintptr_t local_at[kWorkers];

TEST(HostPort, EachTaskKeepsItsLocalsWhileOthersRunOnTheirOwnStacks) {
    run_on_board([] {
        static Task workers[kWorkers];
        kn_semaphore_create_counting_static(kWorkers, 0, &finished);
        for(intptr_t n = 0; n < kWorkers; n++) {
            intact[n] = false;
            spawn(workers[n], "worker", 10, [](void* argument) {
                const int n = (int)(intptr_t)argument;
                // Large enough that stacks shared or overlapping would mix.
                uint8_t local[64 * 1024];
                local_at[n] = (uintptr_t)local;
                bool same = true;
                for(int round = 0; round < 20; round++) {
                    memset(local, n * 20 + round, sizeof(local));
                    // Every other task runs and fills its own buffer meanwhile.
                    if(round % 2) kn_task_yield(); else kn_task_delay(1);
                    for(uint8_t byte : local) same = same && byte == (uint8_t)(n * 20 + round);
                }
                intact[n] = same;
                kn_semaphore_give(&finished);
                kn_task_suspend(nullptr);
            }, (void*)n);
        }
        for(int n = 0; n < kWorkers; n++) kn_semaphore_take(&finished, KN_WAIT_FOREVER);
    });
    for(int n = 0; n < kWorkers; n++) {
        EXPECT_TRUE(intact[n]) << n;
        for(int m = 0; m < n; m++) {
            const uintptr_t a = local_at[n], b = local_at[m];
            EXPECT_GE(a > b ? a - b : b - a, 64u * 1024) << n << " " << m;
        }
    }
}

int ran;

TEST(HostPort, TasksThatEndGiveTheirStacksToLaterOnes) {
    ran = 0;
    run_on_board([] {
        static Task worker, sleeper;
        static KnQueue done;
        kn_semaphore_create_binary_static(&done);
        for(int i = 0; i < 300; i++) {
            // Above our priority: one deletes itself while it runs, the
            // other is deleted by us while it waits.
            spawn(worker, "self", 20, [](void*) {
                uint8_t scratch[16 * 1024];
                memset(scratch, 0x5A, sizeof(scratch));
                ran += scratch[sizeof(scratch) - 1] == 0x5A;
                kn_semaphore_give(&done);
                kn_task_delete(nullptr);
            }, nullptr);
            kn_semaphore_take(&done, KN_WAIT_FOREVER);
            KnTask* waiting = spawn(sleeper, "waits", 20, [](void*) {
                kn_task_delay(KN_WAIT_FOREVER - 1);
            }, nullptr);
            kn_task_delete(waiting);
        }
    });
    EXPECT_EQ(ran, 300);
}

int depth_reached;

int stop_at;

int descend(int depth) {
    volatile uint8_t frame[512];
    frame[0] = (uint8_t)depth;
    depth_reached = depth;
    if(depth == stop_at) host::stop(host::StopReason::Requested);
    return depth < 1000 ? descend(depth + 1) + frame[0] : 0;
}

TEST(HostPort, ABoardStoppedDeepInsideATaskRunsAgainFromTheStart) {
    for(int run = 0; run < 50; run++) {
        depth_reached = 0;
        stop_at = 200;
        host::testing::RunResult result = run_on_board([] {
            static Task diver;
            spawn(diver, "diver", 20, [](void*) { descend(1); }, nullptr);
            ADD_FAILURE() << "the board went on after the stop";
        });
        ASSERT_EQ(result.reason, host::StopReason::Requested);
        ASSERT_EQ(depth_reached, 200);
    }
}

} // namespace
