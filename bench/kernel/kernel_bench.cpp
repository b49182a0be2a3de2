// Kernel operations on the desktop port, per host second: a give/take
// ping-pong between two tasks (two context switches per round) and queue
// throughput between a producer and a consumer.
#include <benchmark/benchmark.h>

#include "kernel/kn_objects.h"
#include "testing/board_fixture.h"

namespace {

struct Task {
    KnTask tcb;
    uint32_t stack[256];
};

KnQueue ping, pong;
int64_t rounds;

void PingPong(benchmark::State& state) {
    for(auto _ : state) {
        rounds = state.range(0);
        host::testing::run_on_board([] {
            static Task partner;
            kn_semaphore_create_binary_static(&ping);
            kn_semaphore_create_binary_static(&pong);
            kn_task_create_static(
                [](void*) {
                    for(;;) {
                        kn_semaphore_take(&ping, KN_WAIT_FOREVER);
                        kn_semaphore_give(&pong);
                    }
                },
                "partner", 256, nullptr, 16, partner.stack, &partner.tcb);
            for(int64_t i = 0; i < rounds; i++) {
                kn_semaphore_give(&ping);
                kn_semaphore_take(&pong, KN_WAIT_FOREVER);
            }
        });
    }
    state.counters["rounds/s"] = benchmark::Counter((double)state.range(0), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(PingPong)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

KnQueue queue;
uint8_t storage[32 * sizeof(uint32_t)];
int64_t items;

void QueueThroughput(benchmark::State& state) {
    for(auto _ : state) {
        items = state.range(0);
        host::testing::run_on_board([] {
            static Task consumer;
            static KnQueue done;
            kn_queue_create_static(32, sizeof(uint32_t), storage, &queue);
            kn_semaphore_create_binary_static(&done);
            kn_task_create_static(
                [](void*) {
                    uint32_t value;
                    for(int64_t i = 0; i < items; i++) kn_queue_receive(&queue, &value, KN_WAIT_FOREVER);
                    kn_semaphore_give(&done);
                    kn_task_suspend(nullptr);
                },
                "consumer", 256, nullptr, 15, consumer.stack, &consumer.tcb);
            for(int64_t i = 0; i < items; i++) {
                uint32_t value = (uint32_t)i;
                kn_queue_send(&queue, &value, KN_WAIT_FOREVER);
            }
            kn_semaphore_take(&done, KN_WAIT_FOREVER);
        });
    }
    state.counters["items/s"] = benchmark::Counter((double)state.range(0), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(QueueThroughput)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
