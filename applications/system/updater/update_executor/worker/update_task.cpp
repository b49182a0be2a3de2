// The update task object, its progress reporting and the stage helpers.
#include "update_task_i.h"

#include "services/storage/storage.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"
#include "vora/core/record.h"

namespace {

constexpr uint32_t kWorkerStackSize = 5120;

} // namespace

UpdateExecutorTask* update_executor_task_alloc(void) {
    UpdateExecutorTask* task = (UpdateExecutorTask*)vora_malloc(sizeof(UpdateExecutorTask));
    task->state.status = vora_string_alloc();
    task->config = update_config_alloc();
    task->storage = (Storage*)vora_record_open(RECORD_STORAGE);
    task->file = storage_file_alloc(task->storage);
    // The worker thread is created here but not started; its state callback and context both point
    // at the task.
    task->thread = vora_thread_alloc_ex("UpdateWorker", kWorkerStackSize, update_executor_task_worker_general, task);
    vora_thread_set_state_callback(task->thread, update_task_worker_thread_cb);
    vora_thread_set_state_context(task->thread, task);
    return task;
}

void update_executor_task_free(UpdateExecutorTask* task) {
    vora_check(task);
    // The join comes before anything is freed, so the worker cannot still be using the file,
    // config or storage. Closing the storage record at the end matches the open in alloc.
    vora_thread_join(task->thread);
    vora_thread_free(task->thread);
    if(storage_file_is_open(task->file)) storage_file_close(task->file);
    storage_file_free(task->file);
    update_config_free(task->config);
    vora_record_close(RECORD_STORAGE);
    vora_string_free(task->state.status);
    vora_free(task);
}

void update_executor_task_set_progress_callback(
    UpdateExecutorTask* task,
    UpdateExecutorTaskProgressCallback callback,
    void* context) {
    vora_check(task);
    task->status_change_callback = callback;
    task->status_change_callback_context = context;
}

void update_executor_task_start(UpdateExecutorTask* task) {
    vora_check(task);
    // A task starts only from the Stopped state; any other state fails the check.
    vora_check(vora_thread_get_state(task->thread) == VoraThreadStateStopped);
    vora_thread_start(task->thread);
}

bool update_executor_task_is_running(UpdateExecutorTask* task) {
    vora_check(task);
    return vora_thread_get_state(task->thread) == VoraThreadStateRunning;
}

const UpdateExecutorTaskState* update_executor_task_get_state(const UpdateExecutorTask* task) {
    vora_check(task);
    return &task->state;
}

const UpdateConfig* update_executor_task_get_config(const UpdateExecutorTask* task) {
    vora_check(task);
    return task->config;
}

Storage* update_executor_task_get_storage(const UpdateExecutorTask* task) {
    vora_check(task);
    return task->storage;
}

bool update_task_group_on(const UpdateExecutorTask* task, UpdateExecutorTaskStageGroup group) {
    // groups is a bit set. The Misc group is 0, so a stage in that group never counts as on and
    // adds no points.
    return (task->state.groups & group) != 0;
}

const char* update_task_manifest_path(const UpdateExecutorTask* task, UpdateManifestPath path) {
    return vora_string_get_cstr(updater_manifest_get_path(update_config_get_manifest(task->config), path));
}

// Two kinds of call arrive here. StageProgress changes only stage_progress. A new stage changes
// the status text and stage, and for stages up to ResourcesFileUnpack it also recomputes the
// points of earlier enabled stages. The overall value is recomputed for both kinds of call while
// the stage number is at most ResourcesFileUnpack. In the tests, for example, FlashWrite starts at
// 16 percent with 17 of 101 points done.
void update_executor_task_set_progress(UpdateExecutorTask* task, UpdateExecutorTaskStage stage, uint8_t progress) {
    vora_check(task);
    UpdateExecutorTaskState* state = &task->state;

    if(stage == UpdateExecutorTaskStageProgress) {
        state->stage_progress = progress;
    } else {
        VORA_LOG_I(TAG_WORKER, "Stage %d, progress %d", (int)stage, (int)progress);
        if(stage > UpdateExecutorTaskStageCompleted) {
            // The first error stays on screen.
            if(state->stage > UpdateExecutorTaskStageCompleted) return;
            // state->stage and stage_progress still hold the failing stage here, because the stage
            // is only assigned below. A failure in FlashWrite at 81 therefore ends with "#[3-81]".
            vora_string_printf(
                state->status,
                "%s\n#[%d-%d]",
                task->error_text[0] ? task->error_text : update_task_error_text(state->stage, state->stage_progress),
                (int)state->stage,
                (int)state->stage_progress);
        } else {
            vora_string_set_str(state->status, update_task_stage_descr[stage]);
        }
        state->stage = stage;
        // Completed and error stages leave completed_stages_points as they were, so Completed
        // keeps the last overall value.
        if(stage <= UpdateExecutorTaskStageResourcesFileUnpack) {
            uint32_t completed = 0;
            for(uint32_t previous = 0; previous < stage; previous++) {
                if(update_task_group_on(task, update_task_stage_progress[previous].group)) {
                    completed += update_task_stage_progress[previous].weight;
                }
            }
            state->completed_stages_points = completed;
        }
        // Error stages keep the failing stage's progress, which the status text above has already
        // shown.
        if(stage <= UpdateExecutorTaskStageCompleted) state->stage_progress = progress;
    }

    // With no total points, either before the manifest is read or when nothing is enabled, every
    // report shows 1 percent.
    if(state->total_progress_points == 0) {
        state->overall_progress = 1;
    } else if(stage <= UpdateExecutorTaskStageResourcesFileUnpack) {
        state->overall_progress = update_task_overall_progress(state);
    }

    // The callback runs synchronously on whichever thread calls set_progress, and for the stages
    // that is the worker.
    if(task->status_change_callback) {
        task->status_change_callback(
            vora_string_get_cstr(state->status),
            state->stage,
            state->overall_progress,
            task->status_change_callback_context);
    }
}

bool update_executor_task_open_file(UpdateExecutorTask* task, const char* path) {
    vora_check(task && path);
    // The task holds one file handle, so opening a file closes the previous one; files are opened
    // read-only and must already exist.
    if(storage_file_is_open(task->file)) storage_file_close(task->file);
    VORA_LOG_I(TAG_WORKER, "Opening file: %s", path);
    return storage_file_open(task->file, path, FSAM_READ, FSOM_OPEN_EXISTING);
}

bool update_task_check_file_exists(UpdateExecutorTask* task, const char* path) {
    vora_check(task && path);
    return storage_file_exists(task->storage, path);
}

// Adapter for file walks: the context must be the task, and the value is reported as progress
// within the current stage.
void update_task_file_progress(uint8_t progress, void* context) {
    update_executor_task_set_progress((UpdateExecutorTask*)context, UpdateExecutorTaskStageProgress, progress);
}
