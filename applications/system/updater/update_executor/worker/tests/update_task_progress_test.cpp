// Progress reporting of a task that is not started: status texts, the error
// code, the first error staying, and the overall percentage rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/board_fixture.h"
#include "update_runner.h"
#include "system/updater/update_executor/worker/update_task_i.h"

namespace {

// One entry per callback call, with stage and overall widened to int so failures print them as
// numbers.
struct Seen {
    std::string status;
    int stage;
    int overall;
};

// context is the vector handed in with the callback below.
void record(const char* status, UpdateExecutorTaskStage stage, uint8_t overall, void* context) {
    ((std::vector<Seen>*)context)->push_back({status, stage, overall});
}

TEST(UpdateTaskProgressTest, ReportsStatusCodesAndKeepsTheFirstError) {
    std::vector<Seen> seen;
    host::testing::run_on_board([&] {
        // The services are started before the task is allocated.
        update_runner::start_services();
        UpdateExecutorTask* task = update_executor_task_alloc();
        update_executor_task_set_progress_callback(task, record, &seen);
        EXPECT_FALSE(update_executor_task_is_running(task));

        update_executor_task_set_progress(task, UpdateExecutorTaskStageReadManifest, 0);
        // The Progress stage changes only the percent; the callback still shows the previous
        // stage's text.
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, 55);
        // Firmware and resources: 36 + 65 points.
        task->state.groups = (UpdateExecutorTaskStageGroup)(UpdateExecutorTaskStageGroupPrepare |
                                                             UpdateExecutorTaskStageGroupFirmware |
                                                             UpdateExecutorTaskStageGroupResources);
        // Set by hand, as a running task would set it, so the overall percentage has a total to
        // divide by.
        task->state.total_progress_points = 101;
        update_executor_task_set_progress(task, UpdateExecutorTaskStageFlashValidate, 50);
        // The error code comes from the stage and percent current before it: FlashValidate at 50
        // gives #[4-50], and stage_progress stays 50.
        update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0); // ignored
        update_executor_task_set_progress(task, UpdateExecutorTaskStageMAX, 0); // ignored too
        EXPECT_EQ(update_executor_task_get_state(task)->stage_progress, 50);

        // Cleared before the free, so nothing reaches seen once the task is gone.
        update_executor_task_set_progress_callback(task, nullptr, nullptr);
        update_executor_task_free(task);
    });
    // Four calls, because the two ignored calls reach the callback no more than they change the
    // state.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].status, "Loading update manifest");
    EXPECT_EQ(seen[0].overall, 1); // no total yet
    EXPECT_EQ(seen[1].status, "Loading update manifest");
    EXPECT_EQ(seen[2].status, "Validating flash");
    EXPECT_EQ(seen[2].overall, 30); // (27 + 4) * 100 / 101
    EXPECT_EQ(seen[3].status, "Flash compare error\n#[4-50]");
    EXPECT_EQ(seen[3].stage, UpdateExecutorTaskStageError);
    EXPECT_EQ(seen[3].overall, 30); // an error keeps the overall
}

} // namespace
