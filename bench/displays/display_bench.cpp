// Both display services with their panel models in virtual time: device
// seconds per host second while a frame goes to each panel every 16 ms,
// against the same board with the services idle (the peer in the same run).
// Run with --benchmark_repetitions=5 and read the medians.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "display_fixture.h"
#include "sim/sim_clock.h"
#include "vora/core/kernel.h"

namespace {

constexpr uint32_t kDeviceMs = 2000;
constexpr uint32_t kFramePeriodMs = 16;

void Displays(benchmark::State& state) {
    const bool animating = state.range(0) != 0;
    double device_s = 0, host_s = 0;
    uint64_t front_frames = 0, back_writes = 0;
    for(auto _ : state) {
        std::vector<uint8_t> front = display_test::front_frame_gradient();
        std::vector<uint8_t> back = display_test::back_frame_gradient();
        uint64_t device_start = 0, device_end = 0;
        std::chrono::steady_clock::time_point host_start, host_end;
        display_test::run_displays([&](display_test::Context& c) {
            // Timed from the first frame: the board's start-up is not the panels' cost.
            host_start = std::chrono::steady_clock::now();
            device_start = sim::clock_now_ns();
            const uint64_t latches = host::LedMatrixModel::instance().latches();
            const size_t writes = host::Ssd1320Model::instance().writes().size();
            for(uint32_t frame = 0; frame < kDeviceMs / kFramePeriodMs; frame++) {
                if(animating) {
                    // Each frame differs from the last: both panels refresh.
                    for(auto& b : front) b = (uint8_t)(b + 3);
                    for(auto& b : back) b = (uint8_t)(b + 16);
                    front_display_draw(c.front, front.data());
                    back_display_draw(c.back, back.data());
                }
                vora_delay_ms(kFramePeriodMs);
            }
            device_end = sim::clock_now_ns();
            host_end = std::chrono::steady_clock::now();
            front_frames += (host::LedMatrixModel::instance().latches() - latches) / 384;
            back_writes += host::Ssd1320Model::instance().writes().size() - writes;
            if(!host::LedMatrixModel::instance().errors().empty() || !host::Ssd1320Model::instance().errors().empty()) abort();
        });
        host_s += std::chrono::duration<double>(host_end - host_start).count();
        device_s += (double)(device_end - device_start) / 1e9;
    }
    state.counters["device_s_per_host_s"] = device_s / host_s;
    state.counters["front_frames_per_device_s"] = (double)front_frames / device_s;
    state.counters["back_frames_per_device_s"] = (double)back_writes / device_s;
}
BENCHMARK(Displays)->ArgName("animating")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
