#pragma once
// The update task: one update carried out by the worker thread "UpdateWorker".
// It reads and checks the package, runs the firmware, co-processor and
// resources stages in that order and reports every change of stage and
// progress through one callback, which runs on the worker thread.
#include <cstdint>

#include "toolbox/update_lib/update_config.h"
#include "vora/core/thread.h"
#include "vora/core/vora_string.h"

typedef struct Storage Storage;
typedef struct UpdateExecutorTask UpdateExecutorTask;

typedef enum : uint8_t {
    UpdateExecutorTaskStageProgress = 0,
    UpdateExecutorTaskStageReadManifest = 1,
    UpdateExecutorTaskStageValidateDFUImage = 2,
    UpdateExecutorTaskStageFlashWrite = 3,
    UpdateExecutorTaskStageFlashValidate = 4,
    UpdateExecutorTaskStage917RadioWrite = 5,
    UpdateExecutorTaskStage917RadioInstall = 6,
    UpdateExecutorTaskStage917Write = 7,
    UpdateExecutorTaskStage917Install = 8,
    UpdateExecutorTaskStageResourcesFileCleanup = 9,
    UpdateExecutorTaskStageResourcesDirCleanup = 10,
    UpdateExecutorTaskStageResourcesFileUnpack = 11,
    UpdateExecutorTaskStageCompleted = 12,
    UpdateExecutorTaskStageError = 13,
    UpdateExecutorTaskStageMAX = 14,
} UpdateExecutorTaskStage;

// Bit set of the stage groups of one update.
typedef enum : uint8_t {
    UpdateExecutorTaskStageGroupMisc = 0,
    UpdateExecutorTaskStageGroupPrepare = 2,
    UpdateExecutorTaskStageGroupFirmware = 4,
    UpdateExecutorTaskStageGroup917Radio = 8,
    UpdateExecutorTaskStageGroup917 = 16,
    UpdateExecutorTaskStageGroupResources = 32,
} UpdateExecutorTaskStageGroup;

typedef struct {
    UpdateExecutorTaskStage stage;
    uint8_t overall_progress; // 0..100 of the whole update
    uint8_t stage_progress; // 0..100 within the current stage
    VoraString* status;
    UpdateExecutorTaskStageGroup groups;
    uint32_t total_progress_points;
    uint32_t completed_stages_points;
} UpdateExecutorTaskState;

typedef void (*UpdateExecutorTaskProgressCallback)(
    const char* status,
    UpdateExecutorTaskStage stage,
    uint8_t overall_progress,
    void* context);

UpdateExecutorTask* update_executor_task_alloc(void);
// Joins the worker thread first.
void update_executor_task_free(UpdateExecutorTask* task);
void update_executor_task_set_progress_callback(
    UpdateExecutorTask* task,
    UpdateExecutorTaskProgressCallback callback,
    void* context);
void update_executor_task_start(UpdateExecutorTask* task);
bool update_executor_task_is_running(UpdateExecutorTask* task);
// The live state; read it from the worker's own callbacks only.
const UpdateExecutorTaskState* update_executor_task_get_state(const UpdateExecutorTask* task);

// The only way a stage reports: a new stage (1..13) with its progress, or
// UpdateExecutorTaskStageProgress with the progress within the current stage.
void update_executor_task_set_progress(UpdateExecutorTask* task, UpdateExecutorTaskStage stage, uint8_t progress);

// The package reader of this update (its manifest names the stage files).
const UpdateConfig* update_executor_task_get_config(const UpdateExecutorTask* task);
// The storage client the task holds open.
Storage* update_executor_task_get_storage(const UpdateExecutorTask* task);

// Helpers of the stages.
bool update_executor_task_open_file(UpdateExecutorTask* task, const char* path);
bool update_task_check_file_exists(UpdateExecutorTask* task, const char* path);
// Progress callback of file walks: context is the task.
void update_task_file_progress(uint8_t progress, void* context);

// Stage operations run by the worker; each reports through set_progress.
bool update_executor_task_parse_manifest(UpdateExecutorTask* task);
bool update_task_write_dfu(UpdateExecutorTask* task);
// The co-processor stage (radio stack when use_stack_image, else firmware):
// reports stage 917RadioWrite / 917Write first, then progress, and the
// matching install stage once the image is uploaded.
bool update_task_write_917(UpdateExecutorTask* task, bool use_stack_image);
bool update_task_handle_resources(UpdateExecutorTask* task);

// The worker thread's body and state callback.
int32_t update_executor_task_worker_general(void* context);
void update_task_worker_thread_cb(VoraThread* thread, VoraThreadState state, void* context);
