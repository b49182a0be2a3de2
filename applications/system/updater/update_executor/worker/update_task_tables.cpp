// The stage tables, the error texts and the progress arithmetic.
#include "update_task_i.h"

// Indexed by UpdateExecutorTaskStage, so the order must follow that enum; both stage tables have
// UpdateExecutorTaskStageMAX entries.
const char* const update_task_stage_descr[UpdateExecutorTaskStageMAX] = {
    "...",
    "Loading update manifest",
    "Checking DFU file",
    "Writing flash",
    "Validating flash",
    "Writing 917 Radio FW",
    "Installing 917 Radio FW",
    "Writing 917 FW",
    "Installing 917 FW",
    "Cleaning up files",
    "Cleaning up folders",
    "Extracting resources",
    "Restarting...",
    "Error",
};

// Weight of each stage in the same order; a stage counts toward the total only when its group is
// on, and its 0 to 100 progress scales the weight, so a stage at 50 with weight 10 adds 5 points.
const UpdateTaskStageGroupMap update_task_stage_progress[UpdateExecutorTaskStageMAX] = {
    {UpdateExecutorTaskStageGroupMisc, 0},
    {UpdateExecutorTaskStageGroupPrepare, 0},
    {UpdateExecutorTaskStageGroupFirmware, 17},
    {UpdateExecutorTaskStageGroupFirmware, 10},
    {UpdateExecutorTaskStageGroupFirmware, 9},
    {UpdateExecutorTaskStageGroup917Radio, 145},
    {UpdateExecutorTaskStageGroup917Radio, 53},
    {UpdateExecutorTaskStageGroup917, 70},
    {UpdateExecutorTaskStageGroup917, 26},
    {UpdateExecutorTaskStageGroupResources, 12},
    {UpdateExecutorTaskStageGroupResources, 10},
    {UpdateExecutorTaskStageGroupResources, 43},
    {UpdateExecutorTaskStageGroupMisc, 1},
    {UpdateExecutorTaskStageGroupMisc, 1},
};

namespace {

struct UpdateTaskErrorDetail {
    UpdateExecutorTaskStage stage;
    uint8_t min_progress;
    uint8_t max_progress;
    const char* text;
};

// Rows match by stage and inclusive progress range, first match wins; a value in no row gives
// "Unknown error", e.g. ReadManifest at 45 to 54, where the crash check runs and sets its own
// error text. The worker reports 5, 15, 25, 45, 55, 65, 75 and 90 before the steps these rows
// describe.
constexpr UpdateTaskErrorDetail update_task_error_detail[] = {
    {UpdateExecutorTaskStageReadManifest, 0, 9, "HW version mismatch"},
    {UpdateExecutorTaskStageReadManifest, 10, 19, "Manifest pointer error"},
    {UpdateExecutorTaskStageReadManifest, 20, 34, "Manifest load error"},
    {UpdateExecutorTaskStageReadManifest, 35, 44, "Invalid manifest"},
    {UpdateExecutorTaskStageReadManifest, 55, 64, "No DFU file"},
    {UpdateExecutorTaskStageReadManifest, 65, 74, "No 917 FW file"},
    {UpdateExecutorTaskStageReadManifest, 75, 84, "No NWP FW file"},
    {UpdateExecutorTaskStageReadManifest, 85, 100, "No Resources file"},
    {UpdateExecutorTaskStage917Write, 0, 100, "917 FW write error"},
    {UpdateExecutorTaskStage917Install, 0, 100, "917 FW install error"},
    {UpdateExecutorTaskStage917RadioWrite, 0, 100, "NWP write error"},
    {UpdateExecutorTaskStage917RadioInstall, 0, 100, "NWP install error"},
    {UpdateExecutorTaskStageValidateDFUImage, 0, 0, "Failed to open DFU file"},
    {UpdateExecutorTaskStageValidateDFUImage, 1, 97, "DFU file read error"},
    {UpdateExecutorTaskStageValidateDFUImage, 98, 100, "DFU file CRC mismatch"},
    {UpdateExecutorTaskStageFlashWrite, 0, 100, "Flash write error"},
    {UpdateExecutorTaskStageFlashValidate, 0, 100, "Flash compare error"},
    {UpdateExecutorTaskStageResourcesFileCleanup, 0, 100, "SD cleanup error"},
    {UpdateExecutorTaskStageResourcesDirCleanup, 0, 100, "SD rmdir error"},
    {UpdateExecutorTaskStageResourcesFileUnpack, 0, 100, "SD unpack error"},
};

} // namespace

const char* update_task_error_text(UpdateExecutorTaskStage stage, uint8_t stage_progress) {
    for(const auto& row : update_task_error_detail) {
        if(row.stage == stage && stage_progress >= row.min_progress && stage_progress <= row.max_progress) {
            return row.text;
        }
    }
    return "Unknown error";
}

// Completed points plus the current stage's share, over the total: with 36 completed, a stage at
// 50 of weight 10 and a total of 100, (36 + 5) * 100 / 100 = 41. A total of 0 returns 1, a stage
// outside the table weighs 0, and the result is capped at 100.
uint8_t update_task_overall_progress(const UpdateExecutorTaskState* state) {
    if(state->total_progress_points == 0) return 1;
    uint32_t weight = state->stage < UpdateExecutorTaskStageMAX ? update_task_stage_progress[state->stage].weight : 0;
    uint32_t points = state->completed_stages_points + (uint32_t)state->stage_progress * weight / 100;
    uint32_t overall = points * 100 / state->total_progress_points;
    return (uint8_t)(overall > 100 ? 100 : overall);
}
