// The executor on the device's clock: the first error ends the Install scene
// for good, the percentage follows the task down as well as up, and a
// finished update shows Success, then Reboot, then the device restarts.
#include <gtest/gtest.h>

#include "executor_device.h"
#include "vora/core/kernel.h"

namespace {

using namespace executor_test;

// One progress report a task might send. name only labels the SCOPED_TRACE of each case.
struct Report {
    const char* name;
    const char* status;
    UpdateExecutorTaskStage stage;
    uint8_t percent;
};

// The id is an index into update_executor_internal_scenes, so it compares directly with
// UpdateExecutorSceneIdx values.
uint32_t current_scene(UpdateExecutor* executor) {
    return scene_manager_get_current_scene_id(executor->scene_manager);
}

// Reports go straight to update_executor_task_on_progress on the test thread, with no update task
// running, so each step is seen right after settle().
TEST(UpdateExecutorTest, FirstErrorShowsFailureAndLaterReportsChangeNothing) {
    const char* const first_error = "Flash write error\n#[3-37]";
    // Whatever a task might still report after its error.
    const Report later[] = {
        {"progress", "Writing flash", UpdateExecutorTaskStageFlashWrite, 60},
        {"stage progress", "Writing flash", UpdateExecutorTaskStageProgress, 61},
        {"second error", "Flash compare error\n#[4-50]", UpdateExecutorTaskStageError, 70},
        {"completion", "Restarting...", UpdateExecutorTaskStageCompleted, 100},
    };
    DeviceCard card;
    const auto run = run_device(card, [&] {
        UpdateExecutor* executor = executor_alloc();
        report(executor, "Writing flash", UpdateExecutorTaskStageFlashWrite, 37);
        settle();
        // Kept to prove the error report really changed the front panel.
        const view::Picture installing = front_picture();

        report(executor, first_error, UpdateExecutorTaskStageError, 37);
        settle();
        ASSERT_EQ(current_scene(executor), UpdateExecutorSceneIdxFailure);
        const view::Picture front = front_picture(), back = back_picture();
        EXPECT_NE(front, installing);

        // Without the Failure check at the top of update_executor_task_on_progress, these would
        // switch scenes back to Install, and the completion report would block here for 2500 +
        // 3000 ms. Both panel pictures must stay equal to those taken after the first error.
        for(const Report& r : later) {
            SCOPED_TRACE(r.name);
            const uint64_t before = host::testing::now_ms();
            report(executor, r.status, r.stage, r.percent);
            EXPECT_LT(host::testing::now_ms() - before, 100u); // no wait behind a later report
            settle();
            EXPECT_EQ(current_scene(executor), UpdateExecutorSceneIdxFailure);
            EXPECT_TRUE(front_picture() == front);
            EXPECT_TRUE(back_picture() == back);
        }
        ASSERT_EQ(current_scene(executor), UpdateExecutorSceneIdxFailure);
        auto* failure = static_cast<UpdateExecutorFailureScene*>(
            update_executor_scene_data(executor, UpdateExecutorSceneIdxFailure));
        gui_lock(executor->gui);
        // The label keeps the error's newline. Only the console line has it turned into a space.
        EXPECT_EQ(label_text(failure->back_detail_label), first_error);
        gui_unlock(executor->gui);
        executor_free(executor);
    });
    EXPECT_EQ(run.reason, host::StopReason::Requested) << run.console;
    // show() runs only when the scene changes, so four ignored reports add no "Showing" line.
    const auto shown = scenes_shown(run.console);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].scene, "Install");
    EXPECT_EQ(shown[1].scene, "Failure");
    // The console says why, once.
    const std::string said = "Update failed: Flash write error #[3-37]";
    // log_failure puts the text on one line: "Flash write error\n#[3-37]" becomes "Flash write
    // error #[3-37]". The search after it proves the later error was never logged.
    const size_t at = run.console.find(said);
    EXPECT_NE(at, std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("Update failed:", at + said.size()), std::string::npos);
}

// The percentage follows the task downward: 1 % then 0 % must show on both panels' labels and
// bars.
TEST(UpdateExecutorTest, PreparationShowsOnePercentThenZero) {
    DeviceCard card;
    const auto run = run_device(card, [&] {
        UpdateExecutor* executor = executor_alloc();
        auto* install = static_cast<UpdateExecutorInstallScene*>(
            update_executor_scene_data(executor, UpdateExecutorSceneIdxInstall));
        auto expect_percent = [&](const char* text) {
            gui_lock(executor->gui);
            EXPECT_EQ(label_text(install->front_percent_label), text);
            EXPECT_EQ(label_text(install->back_percent_label), text);
            gui_unlock(executor->gui);
        };
        // The task knows no stage totals while it prepares.
        report(executor, "Loading update manifest", UpdateExecutorTaskStageReadManifest, 1);
        settle();
        expect_percent("1%");
        const view::Picture back_at_one = back_picture();

        report(executor, "Checking DFU file", UpdateExecutorTaskStageValidateDFUImage, 0);
        settle();
        expect_percent("0%");
        // The back panel must redraw on the drop to 0 %, not keep its 1 % picture.
        EXPECT_NE(back_picture(), back_at_one);
        // Exactly what a first report of 0 % shows: the bars went back too.
        expect_golden(front_picture(), "install_0_front");
        expect_golden(back_picture(), "install_0_back");
        EXPECT_EQ(current_scene(executor), UpdateExecutorSceneIdxInstall);
        executor_free(executor);
    });
    EXPECT_EQ(run.reason, host::StopReason::Requested) << run.console;
    const auto shown = scenes_shown(run.console);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].scene, "Install");
}

// The real service runs a resources-only update from the card, and the device has to end the run
// by resetting itself.
TEST(UpdateExecutorTest, SuccessThenRebootThenRestart) {
    DeviceCard card;
    card.write_package({{"updater_resources", update_test::quoted("res.tar")}});
    update_test::write_text(card.root / "res/readme.txt", "new resources\n");
    // The archive holds one readme.txt. Finding it in /ext at the end shows the resources were
    // unpacked.
    update_test::write_bytes(card.package() / "res.tar", update_test::gnu_tar(card.root / "res"));
    card.write_session(false, false, false, true);

    DeviceOptions options;
    options.executor_service = true;
    const auto run = run_device(
        card,
        [] {
            for(;;) vora_delay_ms(1000); // the device restarts itself
        },
        options);

    // Reset, not TimeLimit: otherwise the default stop_after_ms of 60000 would have ended the run.
    ASSERT_EQ(run.reason, host::StopReason::Reset) << run.console;
    const auto shown = scenes_shown(run.console);
    ASSERT_EQ(shown.size(), 3u) << run.console;
    EXPECT_EQ(shown[0].scene, "Install");
    EXPECT_EQ(shown[1].scene, "Success");
    EXPECT_EQ(shown[2].scene, "Reboot");
    // Each scene's own wait, plus the little time building the next scene
    // and, at the end, removing the session file take.
    const uint64_t success_ms = shown[2].ms - shown[1].ms;
    // run.end_ns is in nanoseconds. Dividing by 1000000 puts it on the same millisecond clock as
    // the console stamps, and the Reboot scene's 3000 ms wait is measured up to the reset.
    const uint64_t reboot_ms = run.end_ns / 1000000 - shown[2].ms;
    EXPECT_GE(success_ms, 2500u);
    EXPECT_LT(success_ms, 2600u);
    EXPECT_GE(reboot_ms, 3000u);
    EXPECT_LT(reboot_ms, 3100u);
    // Removing the session file means a restart will not run the update again.
    EXPECT_FALSE(std::filesystem::exists(card.ext() / ".update_session.json"));
    EXPECT_TRUE(std::filesystem::exists(card.ext() / "readme.txt"));
}

} // namespace
