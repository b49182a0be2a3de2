// The co-processor stages of the update task: three attempts of the
// bootloader dialogue at falling rates, with the dialogue's progress mapped
// onto the write and install stages.
#include "system/updater/sl_updater/sl_updater.h"

#include "toolbox/update_lib/update_config.h"
#include "system/updater/update_executor/worker/update_task.h"
#include "vora/core/log.h"

// Writes the co-processor image named in the manifest, the radio stack or the firmware depending
// on the flag, by running the SlUpdater bootloader dialogue up to three times. Each attempt passes
// its index as the throttle ratio. A progress callback with the task as context forwards upload
// progress and, once the dialogue awaits install, moves the write stage to the matching install
// stage. Only success reports 100 in the install stage, and a missing file ends the stage without
// retries.
#define TAG "UpdExecTask"

// Also bounds the throttle ratio: attempts pass 0, 1 and 2.
#define UPDATE_TASK_917_ATTEMPTS 3U
// Install timeouts in seconds, passed to sl_updater_run: 30 for the radio stack, 15 for the
// firmware.
#define UPDATE_TASK_917_RADIO_INSTALL_TIMEOUT_S 30U
#define UPDATE_TASK_917_INSTALL_TIMEOUT_S 15U

// Uploading changes only the percentage, so it is shown under whichever stage is current.
static void update_task_sl_updater_progress_callback(SlUpdaterProgressPhase phase, uint8_t percentage, void* context) {
    UpdateExecutorTask* task = (UpdateExecutorTask*)context;
    switch(phase) {
    case SlUpdaterProgressPhaseUploading:
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, percentage);
        break;
    case SlUpdaterProgressPhaseAwaitingInstall: {
        // Stages are never stepped back: a later attempt stays in the install stage.
        UpdateExecutorTaskStage stage = update_executor_task_get_state(task)->stage;
        // A first attempt moves from write to install at 0%; a later attempt after an install
        // failure finds an install stage, matches neither branch and only updates the percentage.
        if(stage == UpdateExecutorTaskStage917RadioWrite) {
            update_executor_task_set_progress(task, UpdateExecutorTaskStage917RadioInstall, 0);
        } else if(stage == UpdateExecutorTaskStage917Write) {
            update_executor_task_set_progress(task, UpdateExecutorTaskStage917Install, 0);
        }
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, percentage);
        break;
    }
    case SlUpdaterProgressPhaseNone:
        break;
    }
}

bool update_task_write_917(UpdateExecutorTask* task, bool use_stack_image) {
    const char* label = use_stack_image ? "917 NWP" : "917 FW";
    const UpdateManifest* manifest = update_config_get_manifest(update_executor_task_get_config(task));
    const VoraString* path =
        updater_manifest_get_path(manifest, use_stack_image ? UpdateManifestPath917Radio : UpdateManifestPath917);
    const char* firmware_path = vora_string_get_cstr(path);
    VORA_LOG_I(TAG, "Starting %s update from: %s", label, firmware_path);

    // The write stage is set before any attempt, so the callback's comparisons find it.
    update_executor_task_set_progress(
        task, use_stack_image ? UpdateExecutorTaskStage917RadioWrite : UpdateExecutorTaskStage917Write, 0);
    SlUpdater* updater = sl_updater_alloc();
    sl_updater_set_progress_callback(updater, update_task_sl_updater_progress_callback, task);

    bool success = false;
    // attempt is also the throttle ratio passed to sl_updater_run.
    for(uint8_t attempt = 0; attempt < UPDATE_TASK_917_ATTEMPTS; attempt++) {
        VORA_LOG_I(
            TAG,
            "Attempt %d/%d for %s update (baud_throttle_ratio: %d)",
            attempt + 1,
            (int)UPDATE_TASK_917_ATTEMPTS,
            label,
            attempt);
        SlUpdaterStatus status = sl_updater_run(
            updater,
            firmware_path,
            use_stack_image,
            use_stack_image ? UPDATE_TASK_917_RADIO_INSTALL_TIMEOUT_S : UPDATE_TASK_917_INSTALL_TIMEOUT_S,
            attempt);
        if(status == SlUpdaterStatusOk) {
            VORA_LOG_I(TAG, "%s flashed", label);
            success = true;
            break;
        }
        // No file cannot be fixed by retrying, so the loop ends with no warning and success stays
        // false.
        if(status == SlUpdaterStatusFileNotFound) break;
        VORA_LOG_W(TAG, "%s update attempt %d failed", label, attempt + 1);
        // The error line is logged only after the last attempt fails.
        if(attempt + 1U == UPDATE_TASK_917_ATTEMPTS) VORA_LOG_E(TAG, "%s update failed after all retries", label);
    }
    sl_updater_free(updater);

    // On failure nothing more is reported, so the stage stays where the callback left it.
    if(success) {
        update_executor_task_set_progress(
            task, use_stack_image ? UpdateExecutorTaskStage917RadioInstall : UpdateExecutorTaskStage917Install, 100);
    }
    return success;
}
