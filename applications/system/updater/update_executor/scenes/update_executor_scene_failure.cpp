// Failure: the error text and its code stay on screen.
#include "system/updater/update_executor/update_executor_i.h"

// Builds the failure screen on both displays under the GUI lock: a front row with an error icon
// and a short text, and a back column with an icon, a title and the executor's status as detail.
// Exit frees both boxes, and every event is consumed.
void update_executor_failure_scene_on_enter(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    auto* scene =
        static_cast<UpdateExecutorFailureScene*>(update_executor_scene_data(executor, UpdateExecutorSceneIdxFailure));
    gui_lock(executor->gui);
    scene->front_box = update_executor_front_row(executor->front_container);
    Widget* front = flex_box_get_base(scene->front_box);
    update_executor_add_image(front, &I_error_front_8x8);
    update_executor_add_front_label(front, "Update failed");

    // A negative spacing makes update_executor_back_column skip setting one, so this column keeps
    // its default spacing.
    scene->back_box = update_executor_back_column(executor->back_container, -1);
    Widget* back = flex_box_get_base(scene->back_box);
    Image* icon = update_executor_add_image(back, &I_error_back_11x11);
    widget_set_padding(image_get_base(icon), 2, 3, 2, 3);
    Label* title = update_executor_add_label(back, "Update failed", UPDATE_EXECUTOR_FONT_9);
    widget_set_margin(label_get_base(title), 0, 0, 6, 0);
    // A null status shows as an empty detail line.
    const char* status = executor->update_status ? executor->update_status : "";
    scene->back_detail_label = update_executor_add_label(back, status, UPDATE_EXECUTOR_FONT_7);
    label_set_text_color(scene->back_detail_label, update_executor_detail_color);
    widget_set_margin(label_get_base(scene->back_detail_label), 0, 0, 2, 0);
    gui_unlock(executor->gui);
}

void update_executor_failure_scene_on_exit(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    auto* scene =
        static_cast<UpdateExecutorFailureScene*>(update_executor_scene_data(executor, UpdateExecutorSceneIdxFailure));
    update_executor_free_boxes(executor, scene->front_box, scene->back_box);
}

// Returns true for every event, so none is passed on while the failure shows.
bool update_executor_failure_scene_on_event(const SceneManagerEvent*, void*) {
    return true;
}
