// Programming a 2 MiB firmware image page by page, as the firmware stage
// does: the device time the flash takes (from the flash model's datasheet
// timings) against the host time the desktop board needs to run it, in
// memory and with the flash file in a state folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "models/flash/flash_model.h"
#include "testing/board_fixture.h"
#include "vora_hal/flash.h"

namespace {

constexpr uint32_t kPages = 256; // 2 MiB

std::vector<uint8_t> image;

void ProgramImage(benchmark::State& state) {
    bool to_file = state.range(0) != 0;
    image.resize(kPages * 8192);
    for(size_t i = 0; i < image.size(); i++) image[i] = (uint8_t)(i * 31 + (i >> 13));
    host::flash_model_settings() = {};
    char name[] = "/tmp/flash_bench_XXXXXX";
    host::testing::RunOptions options;
    if(to_file) {
        if(!mkdtemp(name)) {
            state.SkipWithError("no temporary folder");
            return;
        }
        options.board.state_dir = name;
    }
    uint64_t device_ns = 0;
    for(auto _ : state) {
        auto result = host::testing::run_on_board([] {
            for(uint32_t page = 0; page < kPages; page++) {
                const uint8_t* block = image.data() + (size_t)page * 8192;
                vora_hal_flash_program_page((uint8_t)page, block, 8192);
                if(!vora_hal_flash_compare(vora_hal_flash_get_base() + (size_t)page * 8192, block, 8192)) abort();
            }
        }, options);
        device_ns += result.end_ns;
    }
    if(to_file) std::filesystem::remove_all(name);
    state.counters["device_s"] = (double)device_ns / 1e9 / (double)state.iterations();
    state.counters["device_per_host"] =
        benchmark::Counter((double)device_ns / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(ProgramImage)->ArgName("file")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
