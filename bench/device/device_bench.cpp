// The demo update of scripts/run.sh as a person runs it: the simulator
// program boots the whole device (the six services, both panels) on the demo
// card and applies the update up to the restart. Each run is its own
// process, as each boot of the simulator is.
//
// BM_DemoUpdate/<How>, as median and spread over repetitions:
//   host_s     host (wall) time of the whole run, from process start to exit
//   device_s   device time of the run, up to the restart
//   speed_x    device seconds per host second
//   cpu_s      processor time (user and system) of the run's process: what
//              the run costs the host when other work stretches the wall time
// How:
//   UpdaterOnly   the peer: tools/run_update, the same update on the same
//                 card without the GUI and the panels (and without the
//                 executor's 5.5 s of result scenes)
//   Panels        r48_simulator: both panels drawn by their models
//   Pictures      and a PNG of each panel at every scene and run.gif (--out)
//   Live          and both panels drawn in a terminal (--live on a pty)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "card_image.h"
#include "card_install.h"
#include "package.h"
#include "spread.h"

namespace fs = std::filesystem;

namespace {

enum How { UpdaterOnly, Panels, Pictures, Live };

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> data(size);
    for(auto& byte : data) byte = (uint8_t)random();
    return data;
}

// The demo package of scripts/run.sh, built once; a fresh card per run.
struct DemoCard {
    fs::path root = fs::temp_directory_path() / ("device_bench_" + std::to_string(::getpid()));
    std::string error;

    DemoCard() {
        fs::remove_all(root);
        const fs::path in = root / "in";
        fs::create_directories(in / "resources");
        update_package::write_file((in / "firmware.bin").string(), random_bytes(192u << 10, 1));
        update_package::write_file((in / "stage.bin").string(), random_bytes(4096, 2));
        update_package::write_file((in / "917_fw.rps").string(), random_bytes(96u << 10, 3));
        update_package::write_file((in / "917_nwp.rps").string(), random_bytes(128u << 10, 4));
        std::ofstream(in / "resources/readme.txt") << "Resources of the demo update.\n";
        fs::copy(fs::path(DEVICE_BENCH_ASSETS) / "apps_assets", in / "resources/apps_assets",
                 fs::copy_options::recursive);
        update_package::PackageOptions options;
        options.out_dir = (root / "package").string();
        options.stage = (in / "stage.bin").string();
        options.firmware = {{(in / "firmware.bin").string(), update_package::kFlashBase}};
        options.sil_fw = (in / "917_fw.rps").string();
        options.sil_radio_fw = (in / "917_nwp.rps").string();
        options.resources_dir = (in / "resources").string();
        options.name = "demo update";
        error = update_package::package_build(options);
    }
    ~DemoCard() { fs::remove_all(root); }

    fs::path card() const { return root / "run/card.img"; }
    fs::path board() const { return root / "run/board"; }
    fs::path out() const { return root / "run/out"; }
    fs::path log() const { return root / "run/log.txt"; }

    // The card as scripts/run.sh leaves it before the boot: a card image with
    // the assets of the last update, an old resource set and the package.
    void reset() {
        fs::remove_all(root / "run");
        const fs::path ext = root / "run/card.in/ext";
        fs::create_directories(ext / "old_assets");
        fs::create_directories(board());
        fs::copy(fs::path(DEVICE_BENCH_ASSETS) / "apps_assets", ext / "apps_assets", fs::copy_options::recursive);
        std::ofstream(ext / "old_assets/stale.txt") << "stale\n";
        std::ofstream(ext / "Manifest")
            << "V:1\nT:0\nD:old_assets\nF:0123456789abcdef0123456789abcdef:6:old_assets/stale.txt\n";
        std::string failure;
        if(card_image::make(card().string(), 2048ULL << 20, &failure)) {
            card_image::Card on_card;
            if(!on_card.open(card().string()) || !on_card.put(ext, "/ext")) failure = on_card.error();
        }
        if(failure.empty()) {
            failure = update_package::package_install_on_image(card().string(), (root / "package").string(), std::nullopt);
        }
        if(!failure.empty()) error = failure;
    }
};

std::vector<std::string> command(const DemoCard& demo, How how) {
    if(how == UpdaterOnly) {
        return {DEVICE_BENCH_RUN_UPDATE, "--card", demo.card().string(), "--state", demo.board().string()};
    }
    std::vector<std::string> args = {DEVICE_BENCH_SIMULATOR, "--card", demo.card().string(), "--state-dir",
                                     demo.board().string(), "--max-resets", "0", "--stop-after-ms", "90000"};
    if(how == Pictures || how == Live) args.insert(args.end(), {"--out", demo.out().string()});
    if(how == Live) args.push_back("--live");
    return args;
}

struct RunResult {
    int status = -1;
    double host_s = 0;
    double cpu_s = 0;
};

// Runs the command with its output in the log file; with a terminal, its
// standard output goes to a pty of 120 x 40 that this process reads.
RunResult run(const std::vector<std::string>& args, const fs::path& log, bool terminal) {
    int master = -1;
    int slave = -1;
    if(terminal) {
        winsize size{};
        size.ws_col = 120;
        size.ws_row = 40;
        if(openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {};
    }
    const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if(child == 0) {
        dup2(terminal ? slave : log_fd, STDOUT_FILENO);
        dup2(log_fd, STDERR_FILENO);
        std::vector<char*> argv;
        for(const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(log_fd);
    if(terminal) {
        close(slave);
        char buffer[65536];
        // Until the child's end closes the terminal.
        while(read(master, buffer, sizeof(buffer)) > 0) {
        }
        close(master);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    RunResult result;
    result.host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.cpu_s = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6 +
                   (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The device time the program reports at its end; 0 when it has none.
double device_seconds(const fs::path& log) {
    std::ifstream in(log);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    for(const char* marker : {"board stopped: reset at ", "update completed after "}) {
        const size_t at = text.rfind(marker);
        if(at != std::string::npos) return std::strtod(text.c_str() + at + std::string(marker).size(), nullptr);
    }
    return 0;
}

// The last lines of a log, for a run that failed.
std::string tail(const fs::path& log) {
    std::ifstream in(log);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

void BM_DemoUpdate(benchmark::State& state, How how) {
    static DemoCard demo;
    double host_s = 0, device_s = 0, cpu_s = 0;
    for(auto _ : state) {
        state.PauseTiming();
        demo.reset();
        if(!demo.error.empty()) {
            state.SkipWithError(demo.error.c_str());
            break;
        }
        state.ResumeTiming();
        const RunResult result = run(command(demo, how), demo.log(), how == Live);
        const double device = device_seconds(demo.log());
        if(result.status != 0 || device == 0) {
            state.SkipWithError(("the run failed; its log ends:\n" + tail(demo.log())).c_str());
            break;
        }
        host_s += result.host_s;
        cpu_s += result.cpu_s;
        device_s += device;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["host_s"] = host_s / runs;
    state.counters["device_s"] = device_s / runs;
    state.counters["speed_x"] = host_s > 0 ? device_s / host_s : 0;
    state.counters["cpu_s"] = cpu_s / runs;
}

} // namespace

#define DEMO_UPDATE(how) \
    BENCHMARK_CAPTURE(BM_DemoUpdate, how, how)->Unit(benchmark::kSecond)->Iterations(1)->Apply(bench::with_spread)
DEMO_UPDATE(UpdaterOnly);
DEMO_UPDATE(Panels);
DEMO_UPDATE(Pictures);
DEMO_UPDATE(Live);
BENCHMARK_MAIN();
