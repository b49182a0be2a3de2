// run_update: runs the update named by the pointer file on a card image on
// the desktop board, as the device would at start-up, and prints its
// progress.
//
//   run_update --card IMAGE [--state DIR] [--real-time] [--debug] [--log]
//              [--power-cut-ms MS] [--power-cut-op N]
//
// --power-cut-ms cuts the power at that device time, --power-cut-op in the
// middle of the N-th operation (counted from 1) among the flash erases and
// programmings and the card's block writes, all listed at the end of the
// run; run again without it to see the update recover.
// The card image is the SD card in the slot (tools/card_image makes one and
// looks inside). The board's state folder (default: IMAGE.board beside it)
// keeps the flash file
// "flash.bin" for inspection. Exit status 0 only when the update completed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "update_runner.h"

namespace {

int usage() {
    std::fprintf(stderr,
        "usage: run_update --card IMAGE [--state DIR] [--real-time] [--debug] [--log]\n"
        "                  [--power-cut-ms MS] [--power-cut-op N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    update_runner::UpdateRunOptions options;
    for(int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if(arg == "--card" && i + 1 < argc) options.card_image = argv[++i];
        else if(arg == "--state" && i + 1 < argc) options.state_dir = argv[++i];
        else if(arg == "--real-time") options.time_mode = sim::TimeMode::Real;
        else if(arg == "--debug") options.debug_log = true;
        else if(arg == "--log") options.echo_console = true;
        else if(arg == "--power-cut-ms" && i + 1 < argc) options.power_cut.at_ns = std::strtoull(argv[++i], nullptr, 10) * 1000000ull;
        else if(arg == "--power-cut-op" && i + 1 < argc) options.power_cut.at_operation = std::strtoull(argv[++i], nullptr, 10);
        else return usage();
    }
    if(options.card_image.empty()) return usage();
    if(!std::filesystem::is_regular_file(options.card_image)) {
        std::fprintf(stderr, "run_update: card image %s does not exist\n", options.card_image.c_str());
        return 2;
    }
    options.card_image = std::filesystem::absolute(options.card_image).lexically_normal().string();
    if(options.state_dir.empty()) options.state_dir = options.card_image + ".board";
    std::filesystem::create_directories(options.state_dir);

    int last_stage = -1;
    int last_overall = -1;
    options.on_progress = [&](const update_runner::ProgressReport& report) {
        if((int)report.stage != last_stage) {
            std::string status = report.status;
            for(char& c : status) {
                if(c == '\n') c = ' ';
            }
            std::printf("[%8.3f s] stage %d: %s\n", (double)report.device_ns / 1e9, (int)report.stage, status.c_str());
            last_stage = report.stage;
        }
        if((int)report.overall != last_overall) {
            std::printf("[%8.3f s] overall %u%%\n", (double)report.device_ns / 1e9, (unsigned)report.overall);
            last_overall = report.overall;
        }
        std::fflush(stdout);
    };

    update_runner::UpdateRunResult result = update_runner::run_update(options);
    std::string status = result.final_status;
    for(char& c : status) {
        if(c == '\n') c = ' ';
    }
    std::printf("status: %s\n", status.empty() ? "(no report)" : status.c_str());
    std::printf("result: %s after %.3f s of device time (board stopped: %s)\n",
        result.completed ? "update completed" : result.power_cut ? "power cut" : "update failed",
        (double)result.end_ns / 1e9,
        host::stop_reason_name(result.reason));
    const std::string& ops = result.operations;
    const auto count = [&ops](char kind) { return (unsigned long)std::count(ops.begin(), ops.end(), kind); };
    std::printf("operations: %lu flash erases, %lu flash programmings, %lu card writes", count('E'), count('P'), count('W'));
    if(result.power_cut && options.power_cut.at_operation && options.power_cut.at_operation == ops.size()) {
        const char kind = ops.back();
        std::printf("; the power went in operation %lu, a %s", (unsigned long)ops.size(),
            kind == 'E' ? "flash erase" : kind == 'P' ? "flash programming" : "card write");
    }
    std::printf("\n");
    std::printf("flash: %s\n", (std::filesystem::path(options.state_dir) / "flash.bin").string().c_str());
    return result.completed ? 0 : 1;
}
