/*
 * Runs one update on a desktop board and collects what happened into an UpdateRunResult.
 * run_update sets up the card: a folder under the state folder when no image is given, otherwise
 * an image in the slot. It maps the options onto the board's run options and runs a body on the
 * board. The body attaches the devices, starts the storage and power services and drives an update
 * task to its end. The task's progress callback records each report through a RunState shared with
 * the body. After the board stops, the stop reason, device time, console and operation kinds are
 * copied in, and stage_span_ns reads stage timings from the reports.
 */
#include "update_runner.h"

#include "board/board.h"
#include "models/card/card.h"
#include "services/storage/storage.h"
#include "board/devices.h"
#include "models/sdmmc/sdmmc_host_model.h"
#include "testing/board_fixture.h"
#include "vora/core/kernel.h"
#include "vora/core/log.h"
#include "vora/core/record.h"
#include "vora/core/thread.h"

// The service entries, as the service table names them.
int32_t storage_srv(void* context);
int32_t power_srv_app(void* context);

namespace update_runner {

namespace {

// Links the progress callback to the run. task is null until the body allocates it and null again
// after it is freed. on_progress reads the task's stage progress, so reports are only expected
// while task is set.
struct RunState {
    const UpdateRunOptions* options;
    UpdateRunResult* result;
    UpdateExecutorTask* task;
};

void on_progress(const char* status, UpdateExecutorTaskStage stage, uint8_t overall, void* context) {
    RunState* run = (RunState*)context;
    ProgressReport report{
        status,
        stage,
        overall,
        update_executor_task_get_state(run->task)->stage_progress,
        sim::clock_now_ns(),
    };
    run->result->reports.push_back(report);
    run->result->final_status = report.status;
    // completed follows the latest report: the Completed stage sets it, and any stage numbered
    // above Completed clears it again.
    if(stage == UpdateExecutorTaskStageCompleted) run->result->completed = true;
    if(stage > UpdateExecutorTaskStageCompleted) run->result->completed = false;
    if(run->options->on_progress) run->options->on_progress(report);
}

void start_service(const char* name, uint32_t stack, VoraThreadCallback entry) {
    VoraThread* thread = vora_thread_alloc_service(name, stack, entry, nullptr);
    vora_thread_start(thread);
}

} // namespace

void start_services() {
    // Service table order: storage first (it waits for "power"), then power.
    start_service("StorageSrv", 8192, storage_srv);
    start_service("PowerSrv", 2048, power_srv_app);
}

UpdateRunResult run_update(const UpdateRunOptions& options) {
    UpdateRunResult result;
    host::CardConfig card;
    if(options.card_image.empty()) {
        card.folder = !options.card_folder.empty() ? options.card_folder : options.state_dir + "/card";
    }
    host::card_configure(card);
    host::BoardDevices devices;
    if(!options.card_image.empty()) {
        devices.card.emplace();
        devices.card->image_path = options.card_image;
        devices.card->cut_block = options.card_cut_block;
    }

    host::testing::RunOptions run_options;
    run_options.board.state_dir = options.state_dir;
    run_options.board.time_mode = options.time_mode;
    run_options.board.stop_after_ns = options.stop_after_ns;
    run_options.board.power_cut = options.power_cut;
    run_options.board.debug_flag = options.debug_log;
    run_options.echo_console = options.echo_console;

    RunState run{&options, &result, nullptr};
    // Runs on a board thread. It returns early, leaving completed false, when the devices cannot
    // be attached.
    auto body = [&run, &devices] {
        // The charger with its battery and the co-processor with its
        // bootloader, on its link and reset lines, before the services look
        // for them.
        if(!host::board_attach_devices(devices)) return;
        start_services();

        run.task = update_executor_task_alloc();
        update_executor_task_set_progress_callback(run.task, on_progress, &run);
        update_executor_task_start(run.task);
        // Joins the worker. After a success the worker's end resets the board,
        // which ends the run; wait for that.
        update_executor_task_free(run.task);
        run.task = nullptr;
        // This allows at most 100 waits of 100 ms, 10 s of device time, for the reset that ends
        // the run. A failed update returns at once instead.
        if(run.result->completed) {
            for(int i = 0; i < 100; i++) vora_delay_ms(100);
        }
    };
    auto outcome = host::testing::run_on_board(body, run_options);
    if(devices.card) host::sdmmc_card_remove(); // the slot is empty for whatever runs next
    result.reason = outcome.reason;
    result.end_ns = outcome.end_ns;
    result.console = std::move(outcome.console);
    // Only a PowerOff stop counts as a power cut.
    result.power_cut = outcome.reason == host::StopReason::PowerOff;
    result.operations = host::power_cut_operation_kinds();
    return result;
}

// Example: a report of from at 100 ns followed by a report whose stage is at or past until at 350
// ns gives 250. With no such later report, the span runs to end_ns.
uint64_t stage_span_ns(const UpdateRunResult& result, UpdateExecutorTaskStage from, UpdateExecutorTaskStage until) {
    const ProgressReport* start = nullptr;
    for(const auto& report : result.reports) {
        if(!start && report.stage == from) start = &report;
        if(start && report.stage >= until) return report.device_ns - start->device_ns;
    }
    return start ? result.end_ns - start->device_ns : 0;
}

} // namespace update_runner
