// The error-text table and the overall percentage arithmetic.
#include <gtest/gtest.h>

#include "system/updater/update_executor/worker/update_task_i.h"

namespace {

struct ErrorCase {
    UpdateExecutorTaskStage stage;
    uint8_t progress;
    const char* text;
};

// Each stage maps percent ranges to texts. The ranges have ends: 34 still falls in the row from
// 25, but 45 to 54 fall between rows, and 101 is past every row.
TEST(UpdateTaskTablesTest, ErrorTextFollowsStageAndProgress) {
    const ErrorCase cases[] = {
        {UpdateExecutorTaskStageReadManifest, 5, "HW version mismatch"},
        {UpdateExecutorTaskStageReadManifest, 15, "Manifest pointer error"},
        {UpdateExecutorTaskStageReadManifest, 25, "Manifest load error"},
        {UpdateExecutorTaskStageReadManifest, 34, "Manifest load error"},
        {UpdateExecutorTaskStageReadManifest, 35, "Invalid manifest"},
        {UpdateExecutorTaskStageReadManifest, 45, "Unknown error"}, // 45 to 54 has no row
        {UpdateExecutorTaskStageReadManifest, 54, "Unknown error"},
        {UpdateExecutorTaskStageReadManifest, 55, "No DFU file"},
        {UpdateExecutorTaskStageReadManifest, 65, "No 917 FW file"},
        {UpdateExecutorTaskStageReadManifest, 75, "No NWP FW file"},
        {UpdateExecutorTaskStageReadManifest, 100, "No Resources file"},
        {UpdateExecutorTaskStageValidateDFUImage, 0, "Failed to open DFU file"},
        {UpdateExecutorTaskStageValidateDFUImage, 1, "DFU file read error"},
        {UpdateExecutorTaskStageValidateDFUImage, 97, "DFU file read error"},
        {UpdateExecutorTaskStageValidateDFUImage, 98, "DFU file CRC mismatch"},
        {UpdateExecutorTaskStageFlashWrite, 100, "Flash write error"},
        {UpdateExecutorTaskStageFlashValidate, 0, "Flash compare error"},
        {UpdateExecutorTaskStage917RadioWrite, 50, "NWP write error"},
        {UpdateExecutorTaskStage917RadioInstall, 50, "NWP install error"},
        {UpdateExecutorTaskStage917Write, 50, "917 FW write error"},
        {UpdateExecutorTaskStage917Install, 50, "917 FW install error"},
        {UpdateExecutorTaskStageResourcesFileCleanup, 10, "SD cleanup error"},
        {UpdateExecutorTaskStageResourcesDirCleanup, 10, "SD rmdir error"},
        {UpdateExecutorTaskStageResourcesFileUnpack, 10, "SD unpack error"},
        {UpdateExecutorTaskStageProgress, 0, "Unknown error"},
        {UpdateExecutorTaskStageCompleted, 100, "Unknown error"},
        {UpdateExecutorTaskStageFlashWrite, 101, "Unknown error"},
    };
    for(const auto& c : cases) {
        // Stage and progress are printed as ints, so a uint8_t prints as a number instead of a
        // character.
        EXPECT_STREQ(update_task_error_text(c.stage, c.progress), c.text) << (int)c.stage << " " << (int)c.progress;
    }
}

TEST(UpdateTaskTablesTest, WeightsAddUpPerGroup) {
    uint32_t all = 0;
    // Misc rows weigh nothing toward the total. The 395 summed here is the total the
    // OverallPercentage cases divide by.
    for(const auto& row : update_task_stage_progress) {
        if(row.group != UpdateExecutorTaskStageGroupMisc) all += row.weight;
    }
    EXPECT_EQ(all, 395u);
    // The descriptions are indexed directly by stage value.
    EXPECT_STREQ(update_task_stage_descr[UpdateExecutorTaskStageResourcesFileUnpack], "Extracting resources");
}

struct OverallCase {
    UpdateExecutorTaskStage stage;
    uint8_t stage_progress;
    uint32_t completed;
    uint32_t total;
    uint8_t overall;
};

TEST(UpdateTaskTablesTest, OverallPercentage) {
    const OverallCase cases[] = {
        {UpdateExecutorTaskStage917Write, 50, 234, 395, 68}, // 269 * 100 / 395
        {UpdateExecutorTaskStageReadManifest, 100, 0, 395, 0}, // preparation weighs nothing
        {UpdateExecutorTaskStageResourcesFileUnpack, 100, 352, 395, 100},
        {UpdateExecutorTaskStageFlashWrite, 100, 17, 36, 75}, // (17 + 10) * 100 / 36
        {UpdateExecutorTaskStageFlashWrite, 0, 17, 0, 1}, // no total yet
        {UpdateExecutorTaskStageResourcesFileUnpack, 255, 352, 395, 100}, // capped
    };
    for(const auto& c : cases) {
        // Value-initialised, so every field not set below starts at zero.
        UpdateExecutorTaskState state{};
        state.stage = c.stage;
        state.stage_progress = c.stage_progress;
        state.completed_stages_points = c.completed;
        state.total_progress_points = c.total;
        EXPECT_EQ(update_task_overall_progress(&state), c.overall) << (int)c.stage << " " << (int)c.stage_progress;
    }
}

} // namespace
