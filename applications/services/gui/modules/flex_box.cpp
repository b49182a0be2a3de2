/*
 * Wraps a widget-derived container sized to its content, whose layout is set only through the
 * setters. The flow setter switches it to LVGL's flex layout as a row or a column. The alignment
 * and spacing setters then style that flex layout, and since both assert it, the flow must be set
 * first.
 */
#include "flex_box.h"

#include "vora/core/check.h"

struct FlexBox {
    lv_obj_t obj;
};

const lv_obj_class_t flex_box_lvgl_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "widget-flex-box",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(FlexBox),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

namespace {

// Indexed by FlexBoxAlign, so the enum order Start, End, Center must match the order of this
// table.
constexpr lv_flex_align_t kAligns[] = {LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_CENTER};

// lv_obj_set_flex_flow sets this layout style, so this is true once flex_box_set_flow has run.
bool uses_flex(lv_obj_t* obj) {
    return lv_obj_get_style_layout(obj, LV_PART_MAIN) == LV_LAYOUT_FLEX;
}

} // namespace

FlexBox* flex_box_alloc(Widget* parent) {
    vora_assert(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(&flex_box_lvgl_class, parent);
    lv_obj_class_init_obj(obj);
    return (FlexBox*)obj;
}

void flex_box_free(FlexBox* box) {
    vora_assert(box);
    lv_obj_delete(&box->obj);
}

Widget* flex_box_get_base(FlexBox* box) {
    vora_assert(box);
    return &box->obj;
}

void flex_box_set_flow(FlexBox* box, FlexBoxFlow flow) {
    vora_assert(box);
    vora_assert(flow <= FlexBoxFlowColumn);
    lv_obj_set_flex_flow(&box->obj, flow == FlexBoxFlowRow ? LV_FLEX_FLOW_ROW : LV_FLEX_FLOW_COLUMN);
}

void flex_box_set_align(FlexBox* box, FlexBoxAlign main, FlexBoxAlign cross) {
    vora_assert(box);
    vora_assert(main <= FlexBoxAlignCenter && cross <= FlexBoxAlignCenter);
    vora_assert(uses_flex(&box->obj));
    lv_obj_set_style_flex_main_place(&box->obj, kAligns[main], LV_PART_MAIN);
    lv_obj_set_style_flex_cross_place(&box->obj, kAligns[cross], LV_PART_MAIN);
}

void flex_box_set_spacing(FlexBox* box, int32_t spacing) {
    vora_assert(box);
    vora_assert(uses_flex(&box->obj));
    // In a column the gap between children is the row padding, and in a row it is the column
    // padding; the flow read here decides which one spacing sets.
    if(lv_obj_get_style_flex_flow(&box->obj, LV_PART_MAIN) == LV_FLEX_FLOW_COLUMN) {
        lv_obj_set_style_pad_row(&box->obj, spacing, LV_PART_MAIN);
    } else {
        lv_obj_set_style_pad_column(&box->obj, spacing, LV_PART_MAIN);
    }
}
