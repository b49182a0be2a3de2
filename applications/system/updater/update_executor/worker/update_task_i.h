#pragma once
// The update task's inside, shared by its stage files.
#include "system/updater/session/updater_session_config.h"
#include "update_task.h"

#define TAG_WORKER "UpdExecWorker"
#define TAG_TASK "UpdExecTask"

struct UpdateExecutorTask {
    UpdateExecutorTaskState state;
    UpdateConfig* config;
    UpdaterSessionConfig session_config;
    VoraThread* thread;
    Storage* storage;
    File* file;
    UpdateExecutorTaskProgressCallback status_change_callback;
    void* status_change_callback_context;
    uint32_t fault_data; // the crash the previous boot ended in, 0 for none
    bool crash_refused; // the package crashed the device too often: not run
    char error_text[48]; // when not empty, shown instead of the table's text
};

// A package that crashed the device this many times is not run again.
constexpr uint32_t kUpdateTaskCrashesMax = 2;

typedef struct {
    UpdateExecutorTaskStageGroup group;
    uint8_t weight;
} UpdateTaskStageGroupMap;

extern const char* const update_task_stage_descr[UpdateExecutorTaskStageMAX];
extern const UpdateTaskStageGroupMap update_task_stage_progress[UpdateExecutorTaskStageMAX];

// The text shown for a failure in stage at stage_progress.
const char* update_task_error_text(UpdateExecutorTaskStage stage, uint8_t stage_progress);
// The overall percentage for a progress state (before the Completed / Error rule).
uint8_t update_task_overall_progress(const UpdateExecutorTaskState* state);
bool update_task_group_on(const UpdateExecutorTask* task, UpdateExecutorTaskStageGroup group);
// The manifest path of the package, read-only.
const char* update_task_manifest_path(const UpdateExecutorTask* task, UpdateManifestPath path);

// Removes the resources listed in /ext/Manifest; removal errors are logged only.
void update_task_cleanup_resources(UpdateExecutorTask* task);

// Takes (and clears) the fault word the previous boot's crash left.
void update_task_take_fault_data(UpdateExecutorTask* task);
// Counts a crash of the previous boot against the package of manifest_path
// in the crash record; false (with the error text set: "Update crashed" and,
// on a line of its own, the crash's reason) when the package has crashed the
// device kUpdateTaskCrashesMax times.
bool update_task_check_crashes(UpdateExecutorTask* task, const char* manifest_path);
