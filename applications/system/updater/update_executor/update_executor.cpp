/*
 * Builds and drives the update executor's screens: a scene manager over the four scenes, and a
 * back and a front container on the GUI's main layer. update_executor_srv allocates the executor,
 * which starts the update task with update_executor_task_on_progress as its callback, then runs
 * the event loop until it stops and frees everything. Each report stores status and percent, picks
 * Install or Failure from the stage, and sends a progress event to the current scene. Completed
 * instead shows Success and then Reboot, each for a fixed time on the reporting thread. Once
 * Failure is on screen, every later report is ignored.
 */
#include "update_executor_i.h"

#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"
#include "vora/core/record.h"

namespace {

// The reporting thread stays blocked in the progress callback for both waits, 5500 ms in all. The
// tests allow each wait up to 100 ms of slack.
constexpr uint32_t kSuccessShownMs = 2500;
constexpr uint32_t kRebootShownMs = 3000;
constexpr const char* kTag = "UpdExec";
// The tests find these exact names in the "[UpdExec] Showing <name>" console lines.
constexpr const char* kSceneNames[UpdateExecutorSceneIdxsCount] = {"Install", "Failure", "Success", "Reboot"};

// Switches to a scene (entering the first one) and says so in the log.
void show(UpdateExecutor* executor, UpdateExecutorSceneIdx scene) {
    vora_log_print_format(VoraLogLevelInfo, kTag, "Showing %s", kSceneNames[scene]);
    // Before any scene has been entered, the current id reads 0xFFFFFFFF.
    if(scene_manager_get_current_scene_id(executor->scene_manager) == 0xFFFFFFFFu) {
        scene_manager_next_scene(executor->scene_manager, scene);
    } else {
        scene_manager_replace_current_scene(executor->scene_manager, scene);
    }
}

// The error text and its code on one console line.
void log_failure(const char* status) {
    // At most 95 characters are kept; longer text is cut. A null status logs "Update failed: "
    // with nothing after it.
    char line[96];
    size_t length = 0;
    for(; status && status[length] && length + 1 < sizeof(line); length++) {
        line[length] = status[length] == '\n' ? ' ' : status[length];
    }
    line[length] = '\0';
    vora_log_print_format(VoraLogLevelError, kTag, "Update failed: %s", line);
}

} // namespace

void update_executor_screens_alloc(UpdateExecutor* executor) {
    vora_check(executor);
    executor->gui = static_cast<Gui*>(vora_record_open("gui"));
    executor->storage = static_cast<Storage*>(vora_record_open("storage"));
    executor->scene_manager =
        scene_manager_alloc(update_executor_internal_scenes, UpdateExecutorSceneIdxsCount, executor);

    gui_lock(executor->gui);
    GuiLayer* main_layer = gui_get_layer(executor->gui, GuiLayerIdMain);
    executor->back_container = widget_alloc(gui_layer_get_root_widget(main_layer, GuiDisplayIdBack));
    executor->front_container = widget_alloc(gui_layer_get_root_widget(main_layer, GuiDisplayIdFront));
    gui_unlock(executor->gui);

    // Install is entered only after both containers and records exist.
    show(executor, UpdateExecutorSceneIdxInstall);
}

void update_executor_screens_free(UpdateExecutor* executor) {
    vora_check(executor);
    scene_manager_free(executor->scene_manager);
    gui_lock(executor->gui);
    widget_free(executor->back_container);
    widget_free(executor->front_container);
    gui_unlock(executor->gui);
    vora_record_close("storage");
    vora_record_close("gui");
}

UpdateExecutor* update_executor_alloc(void) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(vora_malloc(sizeof(UpdateExecutor)));
    executor->update_task = update_executor_task_alloc();
    executor->event_loop = vora_event_loop_alloc();
    update_executor_screens_alloc(executor);

    // The callback is set before the task starts, so even its first report reaches the scenes.
    update_executor_task_set_progress_callback(executor->update_task, update_executor_task_on_progress, executor);
    update_executor_task_start(executor->update_task);
    return executor;
}

void update_executor_free(UpdateExecutor* executor) {
    vora_check(executor);
    // The worker may still be reporting progress into the scenes: stop it
    // (the task joins its worker) before the scenes go.
    update_executor_task_set_progress_callback(executor->update_task, nullptr, nullptr);
    update_executor_task_free(executor->update_task);
    update_executor_screens_free(executor);
    vora_event_loop_free(executor->event_loop);
    vora_free(executor);
}

void update_executor_task_on_progress(
    const char* status,
    UpdateExecutorTaskStage stage,
    uint8_t percent,
    void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    // The first error stays on screen until the device is reset: whatever
    // comes after it changes nothing.
    if(scene_manager_get_current_scene_id(executor->scene_manager) == UpdateExecutorSceneIdxFailure) return;
    executor->update_status = status;
    executor->update_percent = percent;

    // Success and Reboot are shown on the reporting thread's own time. No progress event follows,
    // and the return comes only after both waits.
    if(stage == UpdateExecutorTaskStageCompleted) {
        show(executor, UpdateExecutorSceneIdxSuccess);
        vora_delay_ms(kSuccessShownMs);
        show(executor, UpdateExecutorSceneIdxReboot);
        vora_delay_ms(kRebootShownMs);
        return;
    }
    // Any stage ordered after Completed selects Failure, for example UpdateExecutorTaskStageError.
    // Stages before it, such as FlashWrite or ReadManifest, keep Install.
    UpdateExecutorSceneIdx wanted = stage > UpdateExecutorTaskStageCompleted ? UpdateExecutorSceneIdxFailure :
                                                                               UpdateExecutorSceneIdxInstall;
    // Logging and switching happen only on a change, so a run of Install reports logs "Showing
    // Install" once and the error text is logged once.
    if(scene_manager_get_current_scene_id(executor->scene_manager) != wanted) {
        if(wanted == UpdateExecutorSceneIdxFailure) log_failure(status);
        show(executor, wanted);
    }
    // Every report that is not a completion reaches the current scene as
    // UpdateExecutorEventUpdateProgress. Its handler can then redraw from update_status and
    // update_percent, which were set just above.
    scene_manager_handle_custom_event(executor->scene_manager, UpdateExecutorEventUpdateProgress);
}

// The thread stays in vora_event_loop_run until the loop stops. Freeing the executor then stops
// the update task before the scenes go.
int32_t update_executor_srv(void* arg) {
    (void)arg;
    UpdateExecutor* executor = update_executor_alloc();
    vora_event_loop_run(executor->event_loop);
    update_executor_free(executor);
    return 0;
}
