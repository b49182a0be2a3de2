// Kernel operations on the desktop port, per host second, each beside a peer
// doing the same hand-over between two host threads in the same run:
//   PingPong        a give/take ping-pong between two tasks (two context
//                   switches per round); peer: two threads handing a turn
//                   over under a mutex with condition variables
//   QueueThroughput items through a 32-deep queue from a producer to a
//                   consumer; peer: a 32-deep queue under a mutex and
//                   condition variables
// Counters: rounds/s or items/s, and ratio = ours / the peer's rate (higher
// is better for us), as median and spread over the repetitions.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "kernel/kn_objects.h"
#include "spread.h"
#include "testing/board_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Task {
    KnTask tcb;
    uint32_t stack[256];
};

KnQueue ping, pong;
int64_t rounds;
double board_seconds;

double kernel_ping_pong(int64_t count) {
    rounds = count;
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
        const auto start = Clock::now();
        for(int64_t i = 0; i < rounds; i++) {
            kn_semaphore_give(&ping);
            kn_semaphore_take(&pong, KN_WAIT_FOREVER);
        }
        board_seconds = seconds_since(start);
    });
    return board_seconds;
}

double threads_ping_pong(int64_t count) {
    // A turn handed back and forth under a mutex, each side waiting on its
    // own condition variable.
    std::mutex mutex;
    std::condition_variable there_cv, back_cv;
    bool there = false, back = false;
    std::thread partner([&] {
        for(int64_t i = 0; i < count; i++) {
            std::unique_lock<std::mutex> lock(mutex);
            there_cv.wait(lock, [&] { return there; });
            there = false;
            back = true;
            back_cv.notify_one();
        }
    });
    const auto start = Clock::now();
    for(int64_t i = 0; i < count; i++) {
        std::unique_lock<std::mutex> lock(mutex);
        there = true;
        there_cv.notify_one();
        back_cv.wait(lock, [&] { return back; });
        back = false;
    }
    const double seconds = seconds_since(start);
    partner.join();
    return seconds;
}

void PingPong(benchmark::State& state) {
    const int64_t count = state.range(0);
    double ours = 0, peer = 0;
    for(auto _ : state) {
        ours += kernel_ping_pong(count);
        peer += threads_ping_pong(count);
    }
    const double runs = (double)state.iterations();
    state.counters["rounds/s"] = (double)count * runs / ours;
    state.counters["peer_rounds/s"] = (double)count * runs / peer;
    state.counters["ratio"] = peer / ours;
}

KnQueue queue;
uint8_t storage[32 * sizeof(uint32_t)];
int64_t items;

double kernel_queue(int64_t count) {
    items = count;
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
        const auto start = Clock::now();
        for(int64_t i = 0; i < items; i++) {
            uint32_t value = (uint32_t)i;
            kn_queue_send(&queue, &value, KN_WAIT_FOREVER);
        }
        kn_semaphore_take(&done, KN_WAIT_FOREVER);
        board_seconds = seconds_since(start);
    });
    return board_seconds;
}

double threads_queue(int64_t count) {
    std::mutex mutex;
    std::condition_variable not_full, not_empty;
    std::deque<uint32_t> items_queue;
    std::thread consumer([&] {
        for(int64_t i = 0; i < count; i++) {
            std::unique_lock<std::mutex> lock(mutex);
            not_empty.wait(lock, [&] { return !items_queue.empty(); });
            items_queue.pop_front();
            not_full.notify_one();
        }
    });
    const auto start = Clock::now();
    for(int64_t i = 0; i < count; i++) {
        std::unique_lock<std::mutex> lock(mutex);
        not_full.wait(lock, [&] { return items_queue.size() < 32; });
        items_queue.push_back((uint32_t)i);
        not_empty.notify_one();
    }
    consumer.join();
    return seconds_since(start);
}

void QueueThroughput(benchmark::State& state) {
    const int64_t count = state.range(0);
    double ours = 0, peer = 0;
    for(auto _ : state) {
        ours += kernel_queue(count);
        peer += threads_queue(count);
    }
    const double runs = (double)state.iterations();
    state.counters["items/s"] = (double)count * runs / ours;
    state.counters["peer_items/s"] = (double)count * runs / peer;
    state.counters["ratio"] = peer / ours;
}

} // namespace

BENCHMARK(PingPong)->Apply(bench::with_spread)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QueueThroughput)->Apply(bench::with_spread)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
