#include "system/updater/update_executor/update_executor_i.h"

namespace {

// Two lines of the 5 px font (9 rows each) overlap by this much.
constexpr int32_t kFrontLineSpacing = -2;

} // namespace

FlexBox* update_executor_front_row(Widget* parent) {
    FlexBox* box = flex_box_alloc(parent);
    flex_box_set_flow(box, FlexBoxFlowRow);
    flex_box_set_align(box, FlexBoxAlignStart, FlexBoxAlignCenter);
    flex_box_set_spacing(box, 2);
    Widget* base = flex_box_get_base(box);
    // As wide as the panel, so that the text knows the room it has.
    widget_set_width(base, LV_PCT(100));
    widget_set_align(base, AlignLeftMid);
    return box;
}

Label* update_executor_add_front_label(Widget* row, const char* text) {
    Label* label = update_executor_add_label(row, text, UPDATE_EXECUTOR_FONT_5);
    // The text takes the rest of the row and wraps there: a text too long
    // for the panel shows whole on two lines, which the tighter spacing fits
    // into the panel's 16 rows.
    lv_obj_set_flex_grow(label_get_base(label), 1);
    label_set_line_spacing(label, kFrontLineSpacing);
    return label;
}

FlexBox* update_executor_back_column(Widget* parent, int32_t spacing) {
    FlexBox* box = flex_box_alloc(parent);
    flex_box_set_flow(box, FlexBoxFlowColumn);
    flex_box_set_align(box, FlexBoxAlignCenter, FlexBoxAlignCenter);
    if(spacing >= 0) flex_box_set_spacing(box, spacing);
    widget_set_align(flex_box_get_base(box), AlignCenter);
    return box;
}

Label* update_executor_add_label(Widget* parent, const char* text, const char* font) {
    Label* label = label_alloc(parent);
    label_set_font(label, font);
    label_set_text(label, text);
    return label;
}

Image* update_executor_add_image(Widget* parent, const void* source) {
    Image* image = image_alloc(parent);
    // A missing picture shows the load-error image; the scene goes on.
    image_set_source(image, source);
    return image;
}

void* update_executor_scene_data(UpdateExecutor* executor, UpdateExecutorSceneIdx scene) {
    return scene_manager_get_scene_data(executor->scene_manager, scene);
}

void update_executor_free_boxes(UpdateExecutor* executor, FlexBox* front_box, FlexBox* back_box) {
    gui_lock(executor->gui);
    flex_box_free(front_box);
    flex_box_free(back_box);
    gui_unlock(executor->gui);
}
