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
};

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
