/*
 * progress_bar_alloc builds the track, and the track's constructor adds one fill child that starts
 * at 0% width and full height. progress_bar_set_value only resizes that child; the track itself
 * never changes.
 */
#include "progress_bar.h"

#include "vora/core/check.h"

struct ProgressBar {
    lv_obj_t obj;
    lv_obj_t* bar;
};

namespace {

void progress_bar_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    ProgressBar* bar = (ProgressBar*)obj;
    // LVGL creation in two steps: the object is created with its class, then init_obj runs the
    // constructors and applies styles.
    bar->bar = lv_obj_class_create_obj(&progress_bar_fill_lvgl_class, obj);
    lv_obj_class_init_obj(bar->bar);
}

} // namespace

const lv_obj_class_t progress_bar_lvgl_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = progress_bar_constructor,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "widget-progress-bar",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(ProgressBar),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

// Starts at 0% width, so a new bar shows no progress until a value is set.
const lv_obj_class_t progress_bar_fill_lvgl_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "widget-progress-bar-fill",
    .width_def = LV_PCT(0),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(lv_obj_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

ProgressBar* progress_bar_alloc(Widget* parent) {
    vora_assert(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(&progress_bar_lvgl_class, parent);
    lv_obj_class_init_obj(obj);
    return (ProgressBar*)obj;
}

void progress_bar_free(ProgressBar* bar) {
    vora_assert(bar);
    lv_obj_delete(&bar->obj);
}

Widget* progress_bar_get_base(ProgressBar* bar) {
    vora_assert(bar);
    return &bar->obj;
}

void progress_bar_set_value(ProgressBar* bar, int32_t value) {
    vora_assert(bar);
    // The width follows value directly: 40 gives a fill 40% as wide as the track, and the height
    // stays at 100%.
    lv_obj_set_size(bar->bar, LV_PCT(value), LV_PCT(100));
}
