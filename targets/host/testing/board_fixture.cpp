/*
 * Runs a test body as a firmware thread on a freshly powered board and returns the console text,
 * the stop reason and the device time at the end. run_on_board hands the body to the test thread
 * through a file-level pointer, starts a high-priority reaper thread beside it, then blocks in the
 * kernel loop until the board stops.
 */
#include "testing/board_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "models/sdmmc/sdmmc_host_model.h"
#include "vora/core/check.h"
#include "vora/core/thread.h"
#include "vora_hal/init.h"

namespace host::testing {
namespace {

// Set only for the length of one run_on_board call and read by test_thread, so only one run can be
// in progress at a time.
const std::function<void()>* current_body;

int32_t reaper_thread(void*) {
    vora_background();
}

int32_t test_thread(void*) {
    vora_hal_init();
    (*current_body)();
    host::stop(StopReason::Requested);
}

} // namespace

RunResult run_on_board(const std::function<void()>& body, RunOptions options) {
    RunResult result{};
    bool echo = options.echo_console;
    // The callback captures result by reference, so it is only valid while this call's frame is
    // alive.
    options.board.console = [&result, echo](const uint8_t* data, size_t size) {
        result.console.append((const char*)data, size);
        if(echo) {
            fwrite(data, 1, size, stderr);
            fflush(stderr);
        }
    };
    board_power_on(options.board);
    if(options.card && !sdmmc_card_insert(*options.card)) {
        ADD_FAILURE() << "cannot open the card image " << options.card->image_path;
    }
    current_body = &body;
    vora_init();
    vora_hal_init_early();
    if(options.before_kernel) options.before_kernel();
    VoraThread* reaper = vora_thread_alloc_ex("Reaper", 2048, reaper_thread, nullptr);
    vora_thread_set_priority(reaper, VoraThreadPriorityHighest);
    vora_thread_start(reaper);
    VoraThread* test = vora_thread_alloc_ex("Test", 8192, test_thread, nullptr);
    vora_thread_start(test);
    vora_run();
    result.reason = last_stop_reason();
    result.end_ns = sim::clock_now_ns();
    current_body = nullptr;
    return result;
}

RunOptions halting_options() {
    RunOptions options;
    options.echo_console = true;
    options.board.debug_flag = true;
    return options;
}

uint64_t now_ms() {
    return sim::clock_now_ns() / 1000000;
}

} // namespace host::testing
