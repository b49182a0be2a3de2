// Reboot: a spinner while the device restarts.
#include "system/updater/update_executor/update_executor_i.h"

// Shows a spinner animation with a restart message on both displays, the front as a row and the
// back as a column with spacing 7, all built under the GUI lock. Exit frees both boxes and every
// event is consumed.
void update_executor_reboot_scene_on_enter(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    auto* scene =
        static_cast<UpdateExecutorRebootScene*>(update_executor_scene_data(executor, UpdateExecutorSceneIdxReboot));
    gui_lock(executor->gui);
    scene->front_box = update_executor_front_row(executor->front_container);
    Widget* front = flex_box_get_base(scene->front_box);
    AnimPlayer* front_spinner = anim_player_alloc(front);
    // The animation is loaded from a file under UPDATE_EXECUTOR_ANIMATIONS, a smaller one for the
    // front.
    anim_player_set_source(front_spinner, UPDATE_EXECUTOR_ANIMATIONS "spinner_front_8x8.anim");
    update_executor_add_front_label(front, "Restarting device");

    // A spacing of 7 separates the spinner from the text, where the failure scene keeps the
    // default.
    scene->back_box = update_executor_back_column(executor->back_container, 7);
    Widget* back = flex_box_get_base(scene->back_box);
    AnimPlayer* back_spinner = anim_player_alloc(back);
    anim_player_set_source(back_spinner, UPDATE_EXECUTOR_ANIMATIONS "spinner_back_16x16.anim");
    update_executor_add_label(back, "Restarting device...", UPDATE_EXECUTOR_FONT_9);
    gui_unlock(executor->gui);
}

void update_executor_reboot_scene_on_exit(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    auto* scene =
        static_cast<UpdateExecutorRebootScene*>(update_executor_scene_data(executor, UpdateExecutorSceneIdxReboot));
    update_executor_free_boxes(executor, scene->front_box, scene->back_box);
}

// Returns true for every event, so the spinner stays until the scene is left.
bool update_executor_reboot_scene_on_event(const SceneManagerEvent*, void*) {
    return true;
}
