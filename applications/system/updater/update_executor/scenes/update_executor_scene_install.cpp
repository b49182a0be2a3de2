// Install: what is being installed and how far it is, on both displays.
#include "system/updater/update_executor/update_executor_i.h"

namespace {

// The scene's widget pointers are stored here on enter and read again on each progress event and
// on exit.
UpdateExecutorInstallScene* scene_data(UpdateExecutor* executor) {
    return static_cast<UpdateExecutorInstallScene*>(update_executor_scene_data(executor, UpdateExecutorSceneIdxInstall));
}

// A column of a 9-row row holding title and percentage, then a 4-row bar; the title grows by 1 and
// the percentage by 0, so the percentage keeps its text width and the title takes the rest.
void build_front(UpdateExecutor* executor, UpdateExecutorInstallScene* scene) {
    scene->front_layout = flex_layout_alloc(executor->front_container, FlexLayoutTypeColumn);
    flex_layout_set_spacing(scene->front_layout, 1);
    Widget* column = flex_layout_get_base(scene->front_layout);

    FlexLayout* row = flex_layout_alloc(column, FlexLayoutTypeRow);
    Widget* row_base = flex_layout_get_base(row);
    widget_set_height(row_base, 9);

    Label* title = update_executor_add_label(row_base, "Installing update", UPDATE_EXECUTOR_FONT_5);
    widget_set_size_content(label_get_base(title));
    flex_layout_set_child_widget_grow(row, label_get_base(title), 1);

    scene->front_percent_label = update_executor_add_label(row_base, "0%", UPDATE_EXECUTOR_FONT_5);
    widget_set_size_content(label_get_base(scene->front_percent_label));
    flex_layout_set_child_widget_grow(row, label_get_base(scene->front_percent_label), 0);

    // A long title runs under the percentage; the fader hides where they meet.
    scene->front_fader = overlap_fader_alloc(row_base);
    // The fader is 10 columns wide and set against the left side of the percentage.
    widget_set_width(overlap_fader_get_base(scene->front_fader), 10);
    overlap_fader_align_to(scene->front_fader, label_get_base(scene->front_percent_label), OverlapFaderSideLeft);

    scene->front_progress_bar = progress_bar_alloc(column);
    widget_set_height(progress_bar_get_base(scene->front_progress_bar), 4);
}

// A column aligned to its end with a title row of icon, title and percentage, then a 6-row bar and
// a detail row.
void build_back(UpdateExecutor* executor, UpdateExecutorInstallScene* scene) {
    scene->back_layout = flex_layout_alloc(executor->back_container, FlexLayoutTypeColumn);
    flex_layout_set_align(scene->back_layout, FlexLayoutAlignEnd, FlexLayoutAlignStart, FlexLayoutAlignCenter);
    Widget* column = flex_layout_get_base(scene->back_layout);
    widget_set_padding(column, 2, 2, 0, 0);

    FlexBox* title_row = flex_box_alloc(column);
    flex_box_set_flow(title_row, FlexBoxFlowRow);
    flex_box_set_align(title_row, FlexBoxAlignStart, FlexBoxAlignEnd);
    flex_box_set_spacing(title_row, 4);
    Widget* title_base = flex_box_get_base(title_row);
    widget_set_margin(title_base, 0, 0, 0, 7);

    Image* icon = update_executor_add_image(title_base, &I_install_back_12x12);
    widget_set_padding(image_get_base(icon), 0, 0, 0, 1);
    update_executor_add_label(title_base, "Installing update", UPDATE_EXECUTOR_FONT_9);
    scene->back_percent_label = update_executor_add_label(title_base, "0%", UPDATE_EXECUTOR_FONT_9);
    // Taken out of the row's flow and aligned right-middle, the percentage sits at the row's right
    // edge whatever the title's width.
    widget_set_ignore_layout(label_get_base(scene->back_percent_label), true);
    widget_set_align(label_get_base(scene->back_percent_label), AlignRightMid);

    scene->back_progress_bar = progress_bar_alloc(column);
    Widget* bar = progress_bar_get_base(scene->back_progress_bar);
    widget_set_height(bar, 6);
    widget_set_margin(bar, 0, 0, 0, 15);

    FlexBox* detail_row = flex_box_alloc(column);
    flex_box_set_flow(detail_row, FlexBoxFlowRow);
    flex_box_set_align(detail_row, FlexBoxAlignCenter, FlexBoxAlignCenter);
    flex_box_set_spacing(detail_row, 3);
    widget_set_padding(flex_box_get_base(detail_row), 0, 0, 0, 8);
    // Starts empty and gets the executor's status on each progress event.
    scene->back_detail_label = update_executor_add_label(flex_box_get_base(detail_row), "", UPDATE_EXECUTOR_FONT_7);
    label_set_text_color(scene->back_detail_label, update_executor_detail_color);
}

} // namespace

// Both displays are built within one lock, so neither is drawn half-built.
void update_executor_install_scene_on_enter(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    UpdateExecutorInstallScene* scene = scene_data(executor);
    gui_lock(executor->gui);
    build_front(executor, scene);
    build_back(executor, scene);
    gui_unlock(executor->gui);
}

// Frees the two top-level layouts that on_enter allocated, under the same lock.
void update_executor_install_scene_on_exit(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    UpdateExecutorInstallScene* scene = scene_data(executor);
    gui_lock(executor->gui);
    flex_layout_free(scene->front_layout);
    flex_layout_free(scene->back_layout);
    gui_unlock(executor->gui);
}

bool update_executor_install_scene_on_event(const SceneManagerEvent* event, void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    // Any other event is consumed without changing the screen.
    if(event->type != SceneManagerEventTypeCustom || event->event != UpdateExecutorEventUpdateProgress) return true;
    UpdateExecutorInstallScene* scene = scene_data(executor);
    // Read once, so both displays show the same value; e.g. 42 sets both labels to "42%" and both
    // bars to 42.
    unsigned percent = executor->update_percent;
    gui_lock(executor->gui);
    label_set_text_fmt(scene->front_percent_label, "%u%%", percent);
    label_set_text_fmt(scene->back_percent_label, "%u%%", percent);
    progress_bar_set_value(scene->front_progress_bar, static_cast<int32_t>(percent));
    progress_bar_set_value(scene->back_progress_bar, static_cast<int32_t>(percent));
    label_set_text(scene->back_detail_label, executor->update_status ? executor->update_status : "");
    // The percentage's width changes with its digits, e.g. from "9%" to "10%", so the fader is
    // realigned after the text is set.
    overlap_fader_realign(scene->front_fader);
    gui_unlock(executor->gui);
    return true;
}
