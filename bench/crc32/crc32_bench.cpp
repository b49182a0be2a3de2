// CRC-32 of a 1 MiB buffer: the firmware's 16-entry-table routine against
// zlib's crc32 on the same data. The "Ratio" benchmark times both in the
// same iterations and reports ours / zlib's time as the counter "ratio".
#include "toolbox/crc32_calc.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// 1 MiB, which SetBytesProcessed multiplies by the iteration count to give the throughput figure.
constexpr size_t kSize = 1 << 20;

// Built once on first use with a fixed seed, so every benchmark and every run hashes the same
// bytes.
const std::vector<uint8_t>& buffer() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(kSize);
        std::mt19937 random(1);
        for(auto& byte : d) byte = (uint8_t)random();
        return d;
    }();
    return data;
}

void BM_Crc32Ours(benchmark::State& state) {
    const auto& data = buffer();
    // DoNotOptimize keeps the otherwise unused result, so the call is not dropped.
    for(auto _ : state) benchmark::DoNotOptimize(crc32_calc_buffer(0, data.data(), data.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}

void BM_Crc32Zlib(benchmark::State& state) {
    const auto& data = buffer();
    for(auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), (uInt)data.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}

// Times both routines back to back inside each iteration, so both see the same machine load; a
// differing CRC marks the benchmark as failed.
void BM_Crc32Ratio(benchmark::State& state) {
    const auto& data = buffer();
    using Clock = std::chrono::steady_clock;
    double ours_seconds = 0;
    double zlib_seconds = 0;
    for(auto _ : state) {
        auto t0 = Clock::now();
        uint32_t a = crc32_calc_buffer(0, data.data(), data.size());
        auto t1 = Clock::now();
        uLong b = crc32(0, data.data(), (uInt)data.size());
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        if(a != b) state.SkipWithError("CRC values differ");
        ours_seconds += std::chrono::duration<double>(t1 - t0).count();
        zlib_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    // Throughput is total MiB over each routine's summed seconds; e.g. 100 iterations at 2 ms ours
    // and 1 ms zlib's give 500 and 1000 MiB/s and a ratio of 2.
    double mib = (double)state.iterations() * (double)kSize / (1024.0 * 1024.0);
    state.counters["ours_MiB_per_s"] = mib / ours_seconds;
    state.counters["zlib_MiB_per_s"] = mib / zlib_seconds;
    state.counters["ratio"] = ours_seconds / zlib_seconds; // how many times slower than zlib
}

} // namespace

BENCHMARK(BM_Crc32Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Ratio)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
