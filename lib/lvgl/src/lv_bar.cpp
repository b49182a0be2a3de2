// The bar widget: the indicator part shows the value between min and max.
#include "lv_internal.h"

namespace {
void lv_bar_constructor(const lv_obj_class_t*, lv_obj_t* obj);
void lv_bar_event(const lv_obj_class_t*, lv_event_t* e);
} // namespace

const lv_obj_class_t lv_bar_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = lv_bar_constructor,
    .destructor_cb = nullptr,
    .event_cb = lv_bar_event,
    .user_data = nullptr,
    .name = "bar",
    .width_def = LV_DPI_DEF * 2,
    .height_def = LV_DPI_DEF / 10,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_FALSE,
    .instance_size = sizeof(lv_bar_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

namespace {

// A new bar spans 0 to 100 and is neither checkable nor scrollable, and it does not scroll itself
// into view on focus.
void lv_bar_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_bar_t* bar = (lv_bar_t*)obj;
    bar->min_value = 0;
    bar->max_value = 100;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_CHECKABLE | LV_OBJ_FLAG_SCROLL_ON_FOCUS | LV_OBJ_FLAG_SCROLLABLE);
}

// The base class handles the event first, and if it does not return OK the bar draws nothing. Only
// LV_EVENT_DRAW_MAIN draws the indicator, which covers the part of the content area between the
// start and the current value.
void lv_bar_event(const lv_obj_class_t*, lv_event_t* e) {
    if(lv_obj_event_base(&lv_bar_class, e) != LV_RESULT_OK) return;
    if(lv_event_get_code(e) != LV_EVENT_DRAW_MAIN) return;
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    lv_bar_t* bar = (lv_bar_t*)obj;
    lv_area_t area;
    lv_obj_get_content_coords(obj, &area);
    const lv_area_t full = area; // where a gradient of the indicator spreads
    int32_t range = bar->max_value - bar->min_value;
    // An empty or inverted range has no scale and would divide by zero below, so no indicator is
    // drawn.
    if(range <= 0) return;
    // Orientation follows the object's shape: a bar that is wider than tall, or square, fills left
    // to right, and a taller one fills bottom to top.
    bool hor = lv_obj_get_width(obj) >= lv_obj_get_height(obj);
    int32_t len = hor ? lv_area_get_width(&area) : lv_area_get_height(&area);
    int32_t start = bar->mode == LV_BAR_MODE_RANGE ? bar->start_value : bar->min_value;
    // Both values are clamped into the range and then scaled to pixels in 64 bits, so value times
    // len cannot overflow. For example, with min 0, max 100, cur 40 and len 200, b = 40 * 200 /
    // 100 = 80; in range mode a start of 10 gives a = 20.
    int32_t a = (int32_t)((int64_t)(LV_CLAMP(bar->min_value, start, bar->max_value) - bar->min_value) * len / range);
    int32_t b = (int32_t)((int64_t)(LV_CLAMP(bar->min_value, bar->cur_value, bar->max_value) - bar->min_value) * len /
                          range);
    // There is nothing to draw when the indicator has no length, for example a range-mode start at
    // or past the current value.
    if(b <= a) return;
    if(hor) {
        area.x2 = area.x1 + b - 1;
        area.x1 += a;
    } else {
        // Vertical bars grow upward from the bottom edge. With y2 = 99, b = 80 and a = 20, y1
        // becomes 20 and y2 becomes 79.
        area.y1 = area.y2 - b + 1;
        area.y2 -= a;
    }
    bar->indic_area = area;
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    lv_obj_init_draw_rect_dsc(obj, LV_PART_INDICATOR, &dsc);
    lv_draw_rect_grad_area(lv_event_get_layer(e), &dsc, &area, &full);
}

} // namespace

lv_obj_t* lv_bar_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_bar_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}
// anim is ignored, so the value changes at once. The value is clamped to the range, and an
// unchanged value skips the redraw.
void lv_bar_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t anim) {
    LV_UNUSED(anim);
    lv_bar_t* bar = (lv_bar_t*)obj;
    value = LV_CLAMP(bar->min_value, value, bar->max_value);
    if(bar->cur_value == value) return;
    bar->cur_value = value;
    lv_obj_invalidate(obj);
}
// The start value is clamped to the current range but only drawn in LV_BAR_MODE_RANGE. The bar
// redraws even when the value is unchanged.
void lv_bar_set_start_value(lv_obj_t* obj, int32_t start_value, lv_anim_enable_t anim) {
    LV_UNUSED(anim);
    lv_bar_t* bar = (lv_bar_t*)obj;
    bar->start_value = LV_CLAMP(bar->min_value, start_value, bar->max_value);
    lv_obj_invalidate(obj);
}
// min and max are not checked against each other, and with max <= min the event handler draws no
// indicator. cur_value is re-clamped here but start_value is not; drawing clamps it anyway.
void lv_bar_set_range(lv_obj_t* obj, int32_t min, int32_t max) {
    lv_bar_t* bar = (lv_bar_t*)obj;
    bar->min_value = min;
    bar->max_value = max;
    bar->cur_value = LV_CLAMP(min, bar->cur_value, max);
    lv_obj_invalidate(obj);
}
void lv_bar_set_mode(lv_obj_t* obj, lv_bar_mode_t mode) {
    ((lv_bar_t*)obj)->mode = mode;
    lv_obj_invalidate(obj);
}
int32_t lv_bar_get_value(const lv_obj_t* obj) {
    return ((const lv_bar_t*)obj)->cur_value;
}
int32_t lv_bar_get_min_value(const lv_obj_t* obj) {
    return ((const lv_bar_t*)obj)->min_value;
}
int32_t lv_bar_get_max_value(const lv_obj_t* obj) {
    return ((const lv_bar_t*)obj)->max_value;
}
