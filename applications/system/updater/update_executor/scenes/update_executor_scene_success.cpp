// Success: shown for a moment before the restart scene.
#include "system/updater/update_executor/update_executor_i.h"

// Shows a checkmark with "Update completed" on both displays, the front as a row and the back as a
// column with spacing 7, built under the GUI lock. Exit frees both boxes and every event is
// consumed.
void update_executor_success_scene_on_enter(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    auto* scene =
        static_cast<UpdateExecutorSuccessScene*>(update_executor_scene_data(executor, UpdateExecutorSceneIdxSuccess));
    gui_lock(executor->gui);
    scene->front_box = update_executor_front_row(executor->front_container);
    Widget* front = flex_box_get_base(scene->front_box);
    // Unlike the failure scene, the checkmarks are loaded by path under UPDATE_EXECUTOR_IMAGES.
    update_executor_add_image(front, UPDATE_EXECUTOR_IMAGES "checkmark_front_8x8.image");
    update_executor_add_front_label(front, "Update completed");

    scene->back_box = update_executor_back_column(executor->back_container, 7);
    Widget* back = flex_box_get_base(scene->back_box);
    Image* icon = update_executor_add_image(back, UPDATE_EXECUTOR_IMAGES "checkmark_back_11x11.image");
    // Same padding as the failure icon, so both 11x11 icons sit alike next to their titles.
    widget_set_padding(image_get_base(icon), 2, 3, 2, 3);
    update_executor_add_label(back, "Update completed", UPDATE_EXECUTOR_FONT_9);
    gui_unlock(executor->gui);
}

void update_executor_success_scene_on_exit(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    auto* scene =
        static_cast<UpdateExecutorSuccessScene*>(update_executor_scene_data(executor, UpdateExecutorSceneIdxSuccess));
    update_executor_free_boxes(executor, scene->front_box, scene->back_box);
}

// Returns true for every event, so none is passed on while this scene shows.
bool update_executor_success_scene_on_event(const SceneManagerEvent*, void*) {
    return true;
}
