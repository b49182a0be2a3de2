// The system heap under a mixed-size workload on the desktop board:
// allocations and frees per second of the first-fit allocator, and the worst
// fragmentation the workload drove it to (1 - largest free block / free
// bytes, sampled every 256 operations), reported as "peak_fragmentation".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>

#include "testing/board_fixture.h"
#include "vora/core/memmgr.h"
#include "vora/core/memmgr_trace.h"

namespace {

constexpr size_t kSlots = 1024;

// Mostly small structures, some buffers, a few large ones.
size_t pick_size(std::mt19937& random) {
    uint32_t kind = random() % 100;
    if(kind < 70) return 8 + random() % 120;
    if(kind < 95) return 128 + random() % 1920;
    return 2048 + random() % 14336;
}

double fragmentation() {
    struct Walk {
        size_t largest = 0;
        size_t total = 0;
    } walk;
    memmgr_heap_walk_free(
        [](const void*, size_t size, void* context) {
            Walk* w = (Walk*)context;
            w->largest = std::max(w->largest, size);
            w->total += size;
        },
        &walk);
    return walk.total ? 1.0 - (double)walk.largest / (double)walk.total : 0.0;
}

void BM_HeapMixedWorkload(benchmark::State& state) {
    uint64_t allocations = 0;
    uint64_t frees = 0;
    double peak = 0;
    double final_fragmentation = 0;
    host::testing::run_on_board([&] {
        std::mt19937 random(42);
        std::array<void*, kSlots> slots{};
        uint32_t step = 0;
        for(auto _ : state) {
            size_t index = random() % kSlots;
            if(slots[index]) {
                vora_free(slots[index]);
                slots[index] = nullptr;
                frees++;
            } else {
                slots[index] = vora_malloc(pick_size(random));
                allocations++;
            }
            if(++step % 256 == 0) {
                state.PauseTiming();
                peak = std::max(peak, fragmentation());
                state.ResumeTiming();
            }
        }
        final_fragmentation = fragmentation();
        for(void* pointer : slots) vora_free(pointer);
    });
    state.counters["allocs_per_s"] = benchmark::Counter((double)allocations, benchmark::Counter::kIsRate);
    state.counters["frees_per_s"] = benchmark::Counter((double)frees, benchmark::Counter::kIsRate);
    state.counters["peak_fragmentation"] = peak;
    state.counters["end_fragmentation"] = final_fragmentation;
}

} // namespace

BENCHMARK(BM_HeapMixedWorkload)->Iterations(200000)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
