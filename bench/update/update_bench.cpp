// Full updates on the desktop board in virtual time, the package on a card
// image in the SD slot as scripts/run.sh does it.
//
// BM_DemoUpdate: the demo of scripts/run.sh (192 KiB firmware, both
// co-processor images of 96 and 128 KiB through the bootloader model with
// Kermit, a small resources archive), as median and spread over repetitions:
//   device_s           device time of the whole run
//   host_s             host time of the whole run
//   speed_x            device_s / host_s: how much faster than real time
//   cpu_s, cpu_speed_x the process's processor time (user and system) and
//                      device_s / cpu_s: what the run costs the host when
//                      other work on the machine stretches the wall time
//
// BM_FullUpdate: a 2 MiB firmware image and a 16 MiB resources archive.
//   firmware_stage_s   device time of the firmware stage (check, write, compare)
//   flash_floor_s      the flash model's pure erase-and-program time for the
//                      same pages (the physical floor)
//   floor_ratio        firmware_stage_s / flash_floor_s
//   host_s_per_MiB     host time of the whole run per MiB of package data
//   <stage>_s, <stage>_x  device time of each stage, and that time over the
//                      stage's floor: what the models need for the same
//                      bytes with nothing else in the way (the card's access
//                      time and its blocks on the bus at the clock and width
//                      the run programmed, the card's programming time, the
//                      flash's erase and programming time):
//                      check     the DfuSe image read once
//                      write     the image read once and its pages erased
//                                and programmed
//                      compare   the image read once
//                      resources the archive read once and each file's
//                                blocks written in one run
#include <benchmark/benchmark.h>

#include <chrono>
#include <sys/resource.h>
#include <filesystem>
#include <map>
#include <random>

#include "card_image.h"
#include "card_install.h"
#include "models/flash/flash_model.h"
#include "models/sdmmc/sdmmc_card.h"
#include "models/sdmmc/sdmmc_host_model.h"
#include "package.h"
#include "spread.h"
#include "update_runner.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kFirmwareSize = 2u << 20;
constexpr size_t kResourceFileSize = 256u << 10;
constexpr size_t kResourceFiles = 64; // 16 MiB

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> data(size);
    for(auto& byte : data) byte = (uint8_t)random();
    return data;
}

struct BenchCard {
    fs::path root;
    fs::path package;

    // The demo package, or the large one.
    explicit BenchCard(bool demo)
        : root(fs::temp_directory_path() /
               ((demo ? "update_bench_demo_" : "update_bench_") + std::to_string(::getpid()))),
          package(root / "pkg") {
        fs::remove_all(root);
        fs::create_directories(root / "in/res/assets");
        update_package::PackageOptions options;
        options.out_dir = package.string();
        options.stage = (root / "in/stage.bin").string();
        update_package::write_file(root / "in/stage.bin", random_bytes(4096, 2));
        options.firmware = {{(root / "in/firmware.bin").string(), 0x08000000}};
        options.resources_dir = (root / "in/res").string();
        if(demo) {
            update_package::write_file(root / "in/firmware.bin", random_bytes(192u << 10, 1));
            update_package::write_file(root / "in/917_fw.rps", random_bytes(96u << 10, 3));
            update_package::write_file(root / "in/917_nwp.rps", random_bytes(128u << 10, 4));
            update_package::write_file(root / "in/res/assets/demo.font", random_bytes(20000, 5));
            options.sil_fw = (root / "in/917_fw.rps").string();
            options.sil_radio_fw = (root / "in/917_nwp.rps").string();
            options.name = "demo update";
        } else {
            update_package::write_file(root / "in/firmware.bin", random_bytes(kFirmwareSize, 1));
            for(size_t i = 0; i < kResourceFiles; i++) {
                update_package::write_file(root / "in/res/assets" / ("file" + std::to_string(i) + ".bin"),
                    random_bytes(kResourceFileSize, 10 + (uint32_t)i));
            }
        }
        error = update_package::package_build(options);
    }
    ~BenchCard() { fs::remove_all(root); }

    std::string image() const { return (root / "board/card.img").string(); }
    // A fresh card and board for one run.
    void reset() {
        fs::remove_all(root / "board");
        fs::create_directories(root / "board");
        std::string failure;
        if(card_image::make(image(), 1ULL << 30, &failure)) {
            failure = update_package::package_install_on_image(image(), package.string(), update_package::SessionFlags{});
        }
        if(!failure.empty()) error = failure;
    }
    std::string error;
};

// What the models need for the bytes of a stage, in seconds.
struct CardBus {
    uint32_t clock_hz = 0;
    uint32_t width = 1;

    double block_s() const {
        // A block's data on the lines, its CRC and start and end bits.
        const double clocks = 512.0 * 8.0 / width + 18.0;
        return clocks / clock_hz;
    }
    double read_s(uint64_t bytes) const {
        const host::SdmmcCardOptions card;
        const double blocks = (double)((bytes + 511) / 512);
        return card.read_access_us * 1e-6 + blocks * (block_s() + card.read_gap_us * 1e-6);
    }
    double write_run_s(uint64_t bytes) const {
        const host::SdmmcCardOptions card;
        const double blocks = (double)((bytes + 511) / 512);
        return card.program_run_us * 1e-6 + blocks * (block_s() + card.program_block_us * 1e-6);
    }
};

double flash_program_s(uint64_t bytes) {
    const double pages = (double)((bytes + host::kFlashModelPageSize - 1) / host::kFlashModelPageSize);
    return (pages * (double)host::kFlashModelEraseNs + (double)bytes / 128.0 * (double)host::kFlashModelBurstNs) / 1e9;
}

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6 + (double)usage.ru_stime.tv_sec +
           (double)usage.ru_stime.tv_usec / 1e6;
}

void BM_DemoUpdate(benchmark::State& state) {
    BenchCard card(true);
    double host_s = 0, device_s = 0, cpu_s = 0;
    for(auto _ : state) {
        state.PauseTiming();
        card.reset();
        if(!card.error.empty()) {
            state.SkipWithError(card.error.c_str());
            break;
        }
        state.ResumeTiming();
        update_runner::UpdateRunOptions options;
        options.state_dir = (card.root / "board").string();
        options.card_image = card.image();
        const double cpu_start = process_cpu_seconds();
        auto start = std::chrono::steady_clock::now();
        auto result = update_runner::run_update(options);
        host_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu_s += process_cpu_seconds() - cpu_start;
        device_s += (double)result.end_ns / 1e9;
        if(!result.completed) {
            state.SkipWithError(("update failed: " + result.final_status).c_str());
            break;
        }
    }
    state.counters["device_s"] = device_s / (double)state.iterations();
    state.counters["host_s"] = host_s / (double)state.iterations();
    state.counters["speed_x"] = device_s / host_s;
    state.counters["cpu_s"] = cpu_s / (double)state.iterations();
    state.counters["cpu_speed_x"] = device_s / cpu_s;
}

struct StageFloor {
    const char* name;
    UpdateExecutorTaskStage from, until;
};

constexpr StageFloor kStages[] = {
    {"check", UpdateExecutorTaskStageValidateDFUImage, UpdateExecutorTaskStageFlashWrite},
    {"write", UpdateExecutorTaskStageFlashWrite, UpdateExecutorTaskStageFlashValidate},
    {"compare", UpdateExecutorTaskStageFlashValidate, UpdateExecutorTaskStage917RadioWrite},
    {"resources", UpdateExecutorTaskStageResourcesFileUnpack, UpdateExecutorTaskStageCompleted},
};

void BM_FullUpdate(benchmark::State& state) {
    BenchCard card(false);
    double firmware_ns = 0;
    double host_s = 0;
    std::map<std::string, double> stage_s;
    CardBus bus;
    for(auto _ : state) {
        state.PauseTiming();
        card.reset();
        if(!card.error.empty()) {
            state.SkipWithError(card.error.c_str());
            break;
        }
        state.ResumeTiming();
        update_runner::UpdateRunOptions options;
        options.state_dir = (card.root / "board").string();
        options.card_image = card.image();
        // The card's bus as the driver left it, seen from inside the run.
        options.on_progress = [&](const update_runner::ProgressReport&) {
            bus.clock_hz = host::SdmmcHostModel::instance().card_clock_hz();
            bus.width = host::SdmmcHostModel::instance().bus_width();
        };
        auto start = std::chrono::steady_clock::now();
        auto result = update_runner::run_update(options);
        host_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for(const StageFloor& stage : kStages) {
            stage_s[stage.name] += (double)update_runner::stage_span_ns(result, stage.from, stage.until) / 1e9;
        }
        if(!result.completed) {
            state.SkipWithError(("update failed: " + result.final_status).c_str());
            break;
        }
        size_t unpacked = 0;
        std::vector<card_image::Entry> entries;
        card_image::Card on_card;
        if(on_card.open(card.image()) && on_card.list("/ext/assets", false, &entries)) {
            for(const auto& entry : entries) unpacked += entry.size == kResourceFileSize;
        }
        if(unpacked != kResourceFiles) {
            state.SkipWithError("resources missing after the update");
            break;
        }
        firmware_ns += (double)update_runner::stage_span_ns(
            result, UpdateExecutorTaskStageValidateDFUImage, UpdateExecutorTaskStage917RadioWrite);
    }
    double runs = (double)state.iterations();
    double pages = (double)kFirmwareSize / host::kFlashModelPageSize;
    double floor_ns = pages * (double)host::kFlashModelEraseNs +
                      (double)kFirmwareSize / 128.0 * (double)host::kFlashModelBurstNs;
    double mib = (double)(kFirmwareSize + kResourceFiles * kResourceFileSize) / (1 << 20);
    state.counters["firmware_stage_s"] = firmware_ns / runs / 1e9;
    state.counters["flash_floor_s"] = floor_ns / 1e9;
    state.counters["floor_ratio"] = firmware_ns / runs / floor_ns;
    state.counters["host_s_per_MiB"] = host_s / runs / mib;
    if(bus.clock_hz == 0) return;
    const uint64_t dfu = fs::file_size(card.package / update_package::kDfuName);
    const uint64_t archive = fs::file_size(card.package / update_package::kResourcesName);
    const std::map<std::string, double> floor_s = {
        {"check", bus.read_s(dfu)},
        {"write", bus.read_s(dfu) + flash_program_s(kFirmwareSize)},
        {"compare", bus.read_s(dfu)},
        {"resources", bus.read_s(archive) + (double)kResourceFiles * bus.write_run_s(kResourceFileSize)},
    };
    double total = 0, total_floor = 0;
    for(const auto& [name, floor] : floor_s) {
        const double seconds = stage_s[name] / runs;
        state.counters[name + "_s"] = seconds;
        state.counters[name + "_x"] = seconds / floor;
        total += seconds;
        total_floor += floor;
    }
    state.counters["stages_x"] = total / total_floor;
    state.counters["card_MHz"] = bus.clock_hz / 1e6;
}

} // namespace

BENCHMARK(BM_DemoUpdate)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::with_spread);
BENCHMARK(BM_FullUpdate)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_MAIN();
