// The worker: preparation, the order of the stages and the end of an update.
#include "update_task_i.h"

#include "services/storage/storage.h"
#include "system/updater/session/updater_crash_record.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/log.h"
#include "vora_hal/power.h"
#include "vora_hal/version.h"

namespace {

void update_task_report(UpdateExecutorTask* task, uint8_t progress) {
    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, progress);
}

// A group runs only when the session asks for it and the manifest gives it a non-empty path;
// Prepare is always set, so a package asking for nothing still yields a group value.
UpdateExecutorTaskStageGroup update_task_get_task_groups(UpdateExecutorTask* task) {
    const UpdaterSessionConfig* session = &task->session_config;
    struct {
        bool asked;
        UpdateManifestPath path;
        UpdateExecutorTaskStageGroup group;
    } const choices[] = {
        {session->do_update_u5_firmware, UpdateManifestPathDfu, UpdateExecutorTaskStageGroupFirmware},
        {session->do_update_917_firmware, UpdateManifestPath917, UpdateExecutorTaskStageGroup917},
        {session->do_update_917_radio_stack, UpdateManifestPath917Radio, UpdateExecutorTaskStageGroup917Radio},
        {session->do_update_resources, UpdateManifestPathResources, UpdateExecutorTaskStageGroupResources},
    };
    uint32_t groups = UpdateExecutorTaskStageGroupPrepare;
    for(const auto& choice : choices) {
        if(choice.asked && update_task_manifest_path(task, choice.path)[0] != '\0') groups |= choice.group;
    }
    return (UpdateExecutorTaskStageGroup)groups;
}

} // namespace

// Each update_task_report value places a failure in a row of the error table, so the value must be
// reported before the step it covers can fail.
bool update_executor_task_parse_manifest(UpdateExecutorTask* task) {
    vora_check(task);
    UpdateExecutorTaskState* state = &task->state;
    state->stage_progress = 0;
    state->overall_progress = 0;
    state->total_progress_points = 0;
    state->completed_stages_points = 0;
    state->groups = UpdateExecutorTaskStageGroupMisc;
    update_executor_task_set_progress(task, UpdateExecutorTaskStageReadManifest, 0);
    update_task_report(task, 5);

    // A failure here leaves progress at 5, which the error table reads as "HW version mismatch".
    if(!vora_hal_version_check_target_match()) return false;

    update_task_report(task, 15);
    VoraString* manifest_path = vora_string_alloc();
    bool ok = update_config_read_pointer_file(task->storage, manifest_path);
    if(ok) {
        updater_session_config_load(&task->session_config);
        update_task_report(task, 25);
        ok = update_config_load(task->config, vora_string_get_cstr(manifest_path)) == UpdateConfigValidationOK;
    }
    if(ok) {
        update_task_report(task, 35);
        update_task_report(task, 45);
        // Before anything is written: a package that keeps crashing the
        // device is not run again.
        ok = update_task_check_crashes(task, vora_string_get_cstr(manifest_path));
    }
    vora_string_free(manifest_path);
    if(!ok) return false;

    // Groups are fixed only after the crash check, and the total sums the weights of just the
    // stages whose groups will run.
    state->groups = update_task_get_task_groups(task);
    uint32_t total = 0;
    for(uint32_t stage = 0; stage < UpdateExecutorTaskStageMAX; stage++) {
        if(update_task_group_on(task, update_task_stage_progress[stage].group)) {
            total += update_task_stage_progress[stage].weight;
        }
    }
    state->total_progress_points = total;

    const struct {
        uint8_t progress;
        UpdateExecutorTaskStageGroup group;
        UpdateManifestPath path;
    } needed[] = {
        {55, UpdateExecutorTaskStageGroupFirmware, UpdateManifestPathDfu},
        {65, UpdateExecutorTaskStageGroup917, UpdateManifestPath917},
        {75, UpdateExecutorTaskStageGroup917Radio, UpdateManifestPath917Radio},
        {90, UpdateExecutorTaskStageGroupResources, UpdateManifestPathResources},
    };
    // Each file's progress is reported before its existence check, so a missing resources archive
    // fails at 90, "No Resources file"; files of groups that are off are not checked.
    for(const auto& file : needed) {
        update_task_report(task, file.progress);
        if(update_task_group_on(task, file.group) &&
           !update_task_check_file_exists(task, update_task_manifest_path(task, file.path))) {
            return false;
        }
    }
    update_task_report(task, 100);
    return true;
}

int32_t update_executor_task_worker_general(void* context) {
    UpdateExecutorTask* task = (UpdateExecutorTask*)context;
    vora_check(task);

    // The fault word is taken before anything else so that the crash check inside manifest parsing
    // sees the previous boot's crash.
    update_task_take_fault_data(task);
    update_executor_task_set_progress(task, UpdateExecutorTaskStageReadManifest, 0);
    bool ok = update_executor_task_parse_manifest(task);
    // Stages run in a fixed order: firmware, radio stack, 917 firmware, resources; the first false
    // skips every later stage.
    if(ok && update_task_group_on(task, UpdateExecutorTaskStageGroupFirmware)) ok = update_task_write_dfu(task);
    if(ok && update_task_group_on(task, UpdateExecutorTaskStageGroup917Radio)) {
        ok = update_task_write_917(task, true);
    }
    if(ok && update_task_group_on(task, UpdateExecutorTaskStageGroup917)) ok = update_task_write_917(task, false);
    if(ok && update_task_group_on(task, UpdateExecutorTaskStageGroupResources)) {
        ok = update_task_handle_resources(task);
    }
    if(ok) update_executor_task_set_progress(task, UpdateExecutorTaskStageCompleted, 100);

    // Whatever happened, the co-processor goes back to its own firmware;
    // after a refusal for crashes it is not touched at all.
    if(!task->crash_refused) vora_hal_power_reset_917(false);

    // 0 and -1 are the thread's return code; only 0 lets the state callback finish the session and
    // restart.
    if(ok) return 0;
    update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
    return -1;
}

// On a stopped thread that returned 0, the session config and crash record are deleted before the
// restart; after a failure both stay, so the package's crash count survives.
void update_task_worker_thread_cb(VoraThread* thread, VoraThreadState state, void* context) {
    (void)context;
    if(state != VoraThreadStateStopped || vora_thread_get_return_code(thread) != 0) return;
    updater_session_config_delete();
    updater_crash_record_delete();
    vora_delay_ms(10);
    vora_hal_power_reset();
}
