// The co-processor stages of the update task: three attempts at falling
// rates and the progress mapped onto the write and install stages, against
// the bootloader model. The update task itself is stood in for by the few
// calls the stage makes of it, which record what they are told.
#include <gtest/gtest.h>

#include <random>

#include "models/siwx917/siwx917.h"
#include "system/updater/sl_updater/sl_updater.h"
#include "storage_fixture.h"
#include "toolbox/update_lib/update_config.h"
#include "system/updater/update_executor/worker/update_task.h"

namespace {

// Exercises update_task_write_917 against the siwx917 bootloader model, with the few update-task
// calls the stage makes defined here and routed to the global fake, which records every progress
// report and holds the manifest paths. run_stage writes a 30000-byte pseudo-random image to a card
// folder and points the manifest at it. It attaches the model with the given options, runs the
// stage inside run_with_storage, and gathers the console output, the reports, the installed image
// and the boot count. stages() turns the reports into the sequence of stages. The tests check
// attempt counts, log lines, stage order and final progress.
struct Report {
    UpdateExecutorTaskStage stage;
    uint8_t progress;
};

struct FakeTask {
    UpdateExecutorTaskState state{};
    std::vector<Report> reports;
    // Indexed directly by an UpdateManifestPath value, so those values must be below 5; slots
    // never set stay null and are skipped when freeing.
    VoraString* paths[5] = {};
};

FakeTask* fake;

} // namespace

// Empty types for the opaque handles; only their addresses are ever passed around.
struct UpdateExecutorTask {};
struct UpdateConfig {};
struct UpdateManifest {};

// A Progress report changes only the percentage, and any other stage becomes the current one; e.g.
// (917Write, 0) then (Progress, 40) leaves stage 917Write at 40. Every call is appended, so the
// order of stage changes can be checked.
void update_executor_task_set_progress(UpdateExecutorTask*, UpdateExecutorTaskStage stage, uint8_t progress) {
    if(stage != UpdateExecutorTaskStageProgress) fake->state.stage = stage;
    fake->state.stage_progress = progress;
    fake->reports.push_back({stage, progress});
}

const UpdateExecutorTaskState* update_executor_task_get_state(const UpdateExecutorTask*) {
    return &fake->state;
}

// Static objects keep the returned pointers valid after the call; their contents are never read.
const UpdateConfig* update_executor_task_get_config(const UpdateExecutorTask*) {
    static UpdateConfig config;
    return &config;
}

const UpdateManifest* update_config_get_manifest(const UpdateConfig*) {
    static UpdateManifest manifest;
    return &manifest;
}

const VoraString* updater_manifest_get_path(const UpdateManifest*, UpdateManifestPath path) {
    return fake->paths[path];
}

namespace {

using Bytes = std::vector<uint8_t>;
using siwx917::Fault;
using siwx917::ImageKind;

struct StageRun {
    bool ok = false;
    std::string console;
    std::vector<Report> reports;
    Bytes installed;
    unsigned boots = 0;
};

// radio selects the NWP or M4 image and its manifest slot; with_file false leaves the card without
// the file while the manifest still names it.
StageRun run_stage(bool radio, const siwx917::Options& model, bool with_file = true) {
    // A fixed seed per kind gives the same image on every run and a different image for each kind.
    std::mt19937 generator(radio ? 21 : 22);
    Bytes image(30000);
    for(auto& b : image) b = (uint8_t)generator();
    storage_test::CardFolder card;
    if(with_file) storage_test::write_host_file(card.ext() / "pkg" / "image.rps", std::string(image.begin(), image.end()));
    StageRun run;
    FakeTask task;
    fake = &task;
    auto result = storage_test::run_with_storage([&](Storage*) {
        // Only the slot matching the kind is filled, so the stage reading the other slot would get
        // null.
        task.paths[radio ? UpdateManifestPath917Radio : UpdateManifestPath917] =
            vora_string_alloc_set_str("/ext/pkg/image.rps");
        siwx917::erase_images();
        siwx917::attach(model);
        UpdateExecutorTask handle;
        run.ok = update_task_write_917(&handle, radio);
        run.installed = siwx917::installed_image(radio ? ImageKind::Nwp : ImageKind::M4);
        run.boots = siwx917::bootloader().stats().boots;
        // Paths are freed inside the storage run, and every non-null slot is freed.
        for(VoraString* path : task.paths) {
            if(path) vora_string_free(path);
        }
    });
    // task is about to go out of scope, so the global must not keep pointing at it.
    fake = nullptr;
    run.console = result.console;
    run.reports = task.reports;
    // The image is compared only when a file was written and the stage succeeded; failure tests
    // check for an empty install themselves.
    if(with_file && run.ok) {
        EXPECT_TRUE(run.installed == image);
    }
    return run;
}

bool has(const std::string& console, const std::string& text) {
    return console.find(text) != std::string::npos;
}

// The stages reported, in order, each once.
std::vector<UpdateExecutorTaskStage> stages(const StageRun& run) {
    std::vector<UpdateExecutorTaskStage> seen;
    for(const Report& report : run.reports) {
        // Progress reports are skipped and only back-to-back repeats are dropped, e.g. Write,
        // Progress, Write, Install, Progress gives Write, Install.
        if(report.stage != UpdateExecutorTaskStageProgress && (seen.empty() || seen.back() != report.stage)) {
            seen.push_back(report.stage);
        }
    }
    return seen;
}

// The NWP path runs once at ratio 0 and one boot, ending on the final (RadioInstall, 100) report.
TEST(UpdateTask917Test, RadioStackIsWrittenThenInstalled) {
    StageRun run = run_stage(true, {});
    ASSERT_TRUE(run.ok) << run.console;
    EXPECT_EQ(stages(run), (std::vector<UpdateExecutorTaskStage>{UpdateExecutorTaskStage917RadioWrite,
                                                                  UpdateExecutorTaskStage917RadioInstall}));
    EXPECT_TRUE(has(run.console, "Starting 917 NWP update from: /ext/pkg/image.rps"));
    EXPECT_TRUE(has(run.console, "Attempt 1/3 for 917 NWP update (baud_throttle_ratio: 0)"));
    EXPECT_TRUE(has(run.console, "917 NWP flashed"));
    EXPECT_EQ(run.reports.back().stage, UpdateExecutorTaskStage917RadioInstall);
    EXPECT_EQ(run.reports.back().progress, 100);
    EXPECT_EQ(run.boots, 1u);
}

TEST(UpdateTask917Test, ModelAnsweringOnlyAt460800SucceedsOnTheSecondAttempt) {
    siwx917::Options model;
    // Attempt 1 at ratio 0 runs at a refused rate and attempt 2 at ratio 1 runs at 460800, so two
    // boots and no third attempt; 230400 is refused too, so only 460800 can succeed.
    model.refused_rates = {921600, 230400};
    StageRun run = run_stage(false, model);
    ASSERT_TRUE(run.ok) << run.console;
    EXPECT_EQ(run.boots, 2u);
    EXPECT_TRUE(has(run.console, "917 FW update attempt 1 failed"));
    EXPECT_TRUE(has(run.console, "Attempt 2/3 for 917 FW update (baud_throttle_ratio: 1)"));
    EXPECT_TRUE(has(run.console, "BL baud rate set to 460800"));
    EXPECT_FALSE(has(run.console, "Attempt 3/3"));
    EXPECT_EQ(stages(run),
              (std::vector<UpdateExecutorTaskStage>{UpdateExecutorTaskStage917Write, UpdateExecutorTaskStage917Install}));
}

TEST(UpdateTask917Test, InstallFailureThenSuccessStaysInTheInstallStage) {
    siwx917::Options model;
    model.fault = Fault::InstallFails;
    // Only the first boot fails at install, so the second attempt uploads again while the stage is
    // already Install.
    model.faulty_boots = 1;
    StageRun run = run_stage(false, model);
    ASSERT_TRUE(run.ok) << run.console;
    EXPECT_EQ(run.boots, 2u);
    // The second upload reports its progress within the install stage.
    EXPECT_EQ(stages(run),
              (std::vector<UpdateExecutorTaskStage>{UpdateExecutorTaskStage917Write, UpdateExecutorTaskStage917Install}));
    size_t install_at = 0;
    while(run.reports[install_at].stage != UpdateExecutorTaskStage917Install) install_at++;
    size_t progress_after_install = 0;
    // Progress reports above 50 after the first Install report show that the second attempt's
    // progress is still being reported.
    for(size_t i = install_at; i < run.reports.size(); i++) {
        if(run.reports[i].stage == UpdateExecutorTaskStageProgress && run.reports[i].progress > 50) progress_after_install++;
    }
    EXPECT_GT(progress_after_install, 0u);
}

// name becomes the test name; last_stage is the final stage that the fault is expected to leave.
struct StageFailureCase {
    const char* name;
    Fault fault;
    UpdateExecutorTaskStage last_stage;
};

class UpdateTask917FailureTest : public ::testing::TestWithParam<StageFailureCase> {};

// Each failing attempt raises the throttle ratio from 0 to 2, three boots happen, the final error
// line is logged and nothing is installed.
TEST_P(UpdateTask917FailureTest, ThreeFailedAttemptsFailTheStage) {
    siwx917::Options model;
    model.fault = GetParam().fault;
    StageRun run = run_stage(false, model);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.boots, 3u);
    for(const char* line : {"917 FW update attempt 1 failed", "Attempt 2/3 for 917 FW update (baud_throttle_ratio: 1)",
                            "917 FW update attempt 2 failed", "Attempt 3/3 for 917 FW update (baud_throttle_ratio: 2)",
                            "917 FW update attempt 3 failed", "917 FW update failed after all retries"}) {
        EXPECT_TRUE(has(run.console, line)) << line;
    }
    ASSERT_FALSE(stages(run).empty());
    EXPECT_EQ(stages(run).back(), GetParam().last_stage);
    EXPECT_TRUE(run.installed.empty());
}

// Upload faults never reach awaiting install, so they end in Write; install faults end in Install.
INSTANTIATE_TEST_SUITE_P(
    Faults,
    UpdateTask917FailureTest,
    ::testing::Values(StageFailureCase{"Silence", Fault::Silence, UpdateExecutorTaskStage917Write},
                      StageFailureCase{"Nak", Fault::Nak, UpdateExecutorTaskStage917Write},
                      StageFailureCase{"CutLink", Fault::CutLink, UpdateExecutorTaskStage917Write},
                      StageFailureCase{"InstallFails", Fault::InstallFails, UpdateExecutorTaskStage917Install},
                      StageFailureCase{"InstallSlow", Fault::InstallSlow, UpdateExecutorTaskStage917Install}),
    [](const ::testing::TestParamInfo<StageFailureCase>& info) { return std::string(info.param.name); });

// A missing file stops the loop at once: no boot happens and no second attempt is logged.
TEST(UpdateTask917Test, MissingImageEndsTheStageWithoutRetries) {
    StageRun run = run_stage(false, {}, false);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.boots, 0u);
    EXPECT_TRUE(has(run.console, "Failed to open firmware file"));
    EXPECT_FALSE(has(run.console, "Attempt 2/3"));
}

} // namespace
