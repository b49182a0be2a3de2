// Card I/O through the card driver in device time: sequential and random
// reads and writes of 512 bytes and of 64 KiB on an SDHC card and an eMMC,
// against the limit of the bus the driver chose (4 bits per card clock, 8
// with dual data rate), as a ratio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "models/sdmmc/sdmmc_host_model.h"
#include "testing/board_fixture.h"
#include "vora_hal/sdmmc.h"

namespace {

// A 1 GiB card: 2,097,152 slots of 512 bytes or 16,384 of 64 KiB for random addressing.
constexpr uint64_t kCardBytes = 1ULL << 30;
// Each run moves 4 MiB: 8,192 transfers of 512 bytes or 64 of 64 KiB.
constexpr uint64_t kBytesPerRun = 4ULL << 20;

void CardIo(benchmark::State& state) {
    const uint32_t size = (uint32_t)state.range(0);
    const bool write = state.range(1) != 0;
    const bool random = state.range(2) != 0;
    const bool emmc = state.range(3) != 0;
    host::SdmmcCardOptions options;
    options.kind = emmc ? host::SdmmcCardKind::MmcHighCapacity : host::SdmmcCardKind::Sdhc;
    options.capacity = kCardBytes;
    if(!host::sdmmc_card_insert(options)) {
        state.SkipWithError("no card image");
        return;
    }
    // Transfer length in 512-byte blocks, 1 or 128; block addresses below use the same unit.
    const uint32_t blocks = size / 512;
    const uint32_t operations = (uint32_t)(kBytesPerRun / size);
    std::vector<uint8_t> buffer(size);
    for(size_t i = 0; i < buffer.size(); i++) buffer[i] = (uint8_t)(i * 7);
    uint64_t device_ns = 0, bytes = 0;
    double bus_bytes_per_s = 0;
    bool failed = false;
    for(auto _ : state) {
        host::testing::run_on_board([&] {
            if(!vora_hal_sdmmc_init_card()) {
                failed = true;
                return;
            }
            const uint32_t clock = host::SdmmcHostModel::instance().card_clock_hz();
            // Clock times 4 data bits over 8 bits per byte, doubled with dual data rate: a 50 MHz
            // clock gives 25 MB/s, or 50 MB/s with DDR.
            bus_bytes_per_s = (double)clock * 4 / 8 * (host::sdmmc_card()->ddr() ? 2 : 1);
            uint32_t seed = 12345;
            const uint32_t slots = (uint32_t)(kCardBytes / size);
            const uint64_t start = sim::clock_now_ns();
            for(uint32_t i = 0; i < operations; i++) {
                // A fixed seed and linear congruential step, so every run visits the same random
                // slots.
                seed = seed * 1103515245U + 12345U;
                // Random mode takes the seed's upper bits modulo the slot count; sequential mode
                // walks slots 0, 1, 2 in order.
                const uint32_t slot = random ? (seed >> 8) % slots : i;
                const bool ok = write ? vora_hal_sdmmc_write_blocks(buffer.data(), slot * blocks, blocks, 10000) :
                                        vora_hal_sdmmc_read_blocks(buffer.data(), slot * blocks, blocks, 10000);
                if(!ok) failed = true;
            }
            // Simulated device time, so host speed does not enter the figures.
            device_ns += sim::clock_now_ns() - start;
            bytes += (uint64_t)operations * size;
        });
    }
    host::sdmmc_card_remove();
    if(failed) {
        state.SkipWithError("a transfer failed");
        return;
    }
    const double device_bytes_per_s = (double)bytes / ((double)device_ns / 1e9);
    state.counters["device_MBps"] = device_bytes_per_s / 1e6;
    state.counters["bus_MBps"] = bus_bytes_per_s / 1e6;
    state.counters["ratio"] = device_bytes_per_s / bus_bytes_per_s;
}

// 16 cases: every combination of card kind, size, direction and access pattern.
void Arguments(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"size", "write", "random", "emmc"});
    for(int64_t emmc : {0, 1}) {
        for(int64_t size : {512, 65536}) {
            for(int64_t write : {0, 1}) {
                for(int64_t random : {0, 1}) bench->Args({size, write, random, emmc});
            }
        }
    }
}

// One iteration per repetition, three repetitions, and only their aggregates are reported.
BENCHMARK(CardIo)->Apply(Arguments)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(
    benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
