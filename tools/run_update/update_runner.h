#pragma once
// Runs one update on a card the way the device does: a desktop board
// with the power and storage services, the co-processor's bootloader model,
// and an update task whose worker runs the package named by the card's
// pointer file. Shared by the run command,
// the updater's integration tests and the benchmark.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/power_cut.h"
#include "kernel_port/host_port.h"
#include "models/sdmmc/sdmmc_card.h"
#include "sim/sim_clock.h"
#include "system/updater/update_executor/worker/update_task.h"

namespace update_runner {

struct ProgressReport {
    std::string status;
    UpdateExecutorTaskStage stage;
    uint8_t overall;
    uint8_t stage_progress;
    uint64_t device_ns; // device time of the report
};

struct UpdateRunOptions {
    // The board's state folder: flash, backup registers and, unless a card
    // is given, the card folder "card" inside it (for tests).
    std::string state_dir;
    // The SD card in the slot: a card image (tools/card_image), as the
    // device meets it. Tests may give a card folder instead.
    std::string card_image;
    std::string card_folder;
    sim::TimeMode time_mode = sim::TimeMode::Virtual;
    // Device time after which the run is given up.
    uint64_t stop_after_ns = 3600ull * 1000000000ull;
    bool debug_log = false;
    // Called on the worker thread for each progress report.
    std::function<void(const ProgressReport&)> on_progress;
    // Copy the console (the log) to standard error as it comes.
    bool echo_console = false;
    // Where the power goes, if anywhere (by device time or by operation).
    host::PowerCut power_cut;
    // On a card image: what the block being programmed holds after a cut.
    host::SdmmcCutBlock card_cut_block = host::SdmmcCutBlock::Torn;
};

struct UpdateRunResult {
    std::vector<ProgressReport> reports;
    bool completed = false; // the worker finished with success
    std::string final_status; // the status text of the last report
    host::StopReason reason = host::StopReason::None;
    uint64_t end_ns = 0;
    std::string console; // the whole log of the run
    bool power_cut = false; // the run ended by losing its power
    // Flash operations and card writes of the run, in order: 'E' erase,
    // 'P' programming, 'W' card write (a block programmed on a card image;
    // see board/power_cut.h).
    std::string operations;
};

UpdateRunResult run_update(const UpdateRunOptions& options);

// From a thread on the board: starts the storage and power services the way
// the service table does; "storage" is then ready to open.
void start_services();

// The device time spent from the first report of `from` to the first report
// of a later stage (0 when `from` was never reported).
uint64_t stage_span_ns(const UpdateRunResult& result, UpdateExecutorTaskStage from, UpdateExecutorTaskStage until);

} // namespace update_runner
