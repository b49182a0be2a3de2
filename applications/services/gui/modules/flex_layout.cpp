/*
 * Implements a widget container that fills its parent and is a flex row or column from allocation
 * on. Its class event handler watches for new children and stretches each direct child across the
 * cross axis: full width in a column, full height in a row. This happens only at creation, so
 * later sizing wins. Setters adjust the gap, the alignment, the grow of each child and the reverse
 * and wrap flags of the flow. The flags are toggled as single bits so the other parts of the flow
 * survive.
 */
#include "flex_layout.h"

#include "vora/core/check.h"

struct FlexLayout {
    lv_obj_t obj;
};

namespace {

void flex_layout_event(const lv_obj_class_t* cls, lv_event_t* event) {
    if(lv_obj_event_base(cls, event) != LV_RESULT_OK) return;
    if(lv_event_get_code(event) != LV_EVENT_CHILD_CREATED) return;
    lv_obj_t* layout = (lv_obj_t*)lv_event_get_current_target(event);
    lv_obj_t* child = (lv_obj_t*)lv_event_get_param(event);
    // The event parameter is the new object. Grandchildren and the layout itself are skipped,
    // because only a direct child is stretched.
    if(!child || child == layout || lv_obj_get_parent(child) != layout) return;
    const lv_flex_flow_t flow = lv_obj_get_style_flex_flow(layout, LV_PART_MAIN);
    if(flow == LV_FLEX_FLOW_COLUMN) {
        lv_obj_set_width(child, LV_PCT(100));
    } else if(flow == LV_FLEX_FLOW_ROW) {
        lv_obj_set_height(child, LV_PCT(100));
    }
}

// Each XOR leaves just the flag bit that turns plain ROW into its wrap or reverse variant, so the
// bit can be set on a column flow too. For example, a column with the wrap bit on becomes
// LV_FLEX_FLOW_COLUMN_WRAP.
constexpr uint32_t kWrapBit = LV_FLEX_FLOW_ROW_WRAP ^ LV_FLEX_FLOW_ROW;
constexpr uint32_t kReverseBit = LV_FLEX_FLOW_ROW_REVERSE ^ LV_FLEX_FLOW_ROW;

void set_flow_bit(FlexLayout* layout, uint32_t bit, bool on) {
    vora_assert(layout);
    uint32_t flow = lv_obj_get_style_flex_flow(&layout->obj, LV_PART_MAIN);
    // Reading and then modifying the current flow keeps the row or column and the other flag;
    // setting a flag twice changes nothing.
    flow = on ? (flow | bit) : (flow & ~bit);
    lv_obj_set_flex_flow(&layout->obj, (lv_flex_flow_t)flow);
}

} // namespace

const lv_obj_class_t flex_layout_lvgl_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = flex_layout_event,
    .user_data = nullptr,
    .name = "widget-flex-layout",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(FlexLayout),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

FlexLayout* flex_layout_alloc(Widget* parent, FlexLayoutType type) {
    vora_assert(parent);
    vora_assert(type <= FlexLayoutTypeColumn);
    lv_obj_t* obj = lv_obj_class_create_obj(&flex_layout_lvgl_class, parent);
    lv_obj_class_init_obj(obj);
    // Setting the flow also switches the object to the flex layout, before any child exists for
    // the event handler to size.
    lv_obj_set_flex_flow(obj, type == FlexLayoutTypeRow ? LV_FLEX_FLOW_ROW : LV_FLEX_FLOW_COLUMN);
    return (FlexLayout*)obj;
}

void flex_layout_free(FlexLayout* layout) {
    vora_assert(layout);
    lv_obj_delete(&layout->obj);
}

Widget* flex_layout_get_base(FlexLayout* layout) {
    vora_assert(layout);
    return &layout->obj;
}

void flex_layout_set_spacing(FlexLayout* layout, int32_t spacing) {
    vora_assert(layout);
    if(lv_obj_get_style_flex_flow(&layout->obj, LV_PART_MAIN) == LV_FLEX_FLOW_COLUMN) {
        lv_obj_set_style_pad_row(&layout->obj, spacing, LV_PART_MAIN);
    } else {
        lv_obj_set_style_pad_column(&layout->obj, spacing, LV_PART_MAIN);
    }
}

void flex_layout_set_align(
    FlexLayout* layout,
    FlexLayoutAlign main,
    FlexLayoutAlign cross,
    FlexLayoutAlign track_cross) {
    vora_assert(layout);
    // FlexLayoutAlign values are cast straight to lv_flex_align_t, so their order must stay that
    // of LVGL's enum; cross excludes the space modes.
    vora_assert(main <= FlexLayoutAlignSpaceBetween && track_cross <= FlexLayoutAlignSpaceBetween);
    vora_assert(cross <= FlexLayoutAlignCenter);
    lv_obj_set_flex_align(&layout->obj, (lv_flex_align_t)main, (lv_flex_align_t)cross, (lv_flex_align_t)track_cross);
}

void flex_layout_set_child_widget_grow(FlexLayout* layout, Widget* child, uint8_t grow) {
    vora_assert(layout);
    vora_assert(child);
    // Grow 0 gives the child back its own size along the main axis. A larger value shares the
    // leftover space in proportion; for example, grows of 1 and 2 split 90 free pixels into 30 and
    // 60.
    if(lv_obj_get_parent(child) == &layout->obj) lv_obj_set_flex_grow(child, grow);
}

void flex_layout_set_reverse(FlexLayout* layout, bool reverse) {
    set_flow_bit(layout, kReverseBit, reverse);
}

void flex_layout_set_wrap(FlexLayout* layout, bool wrap) {
    set_flow_bit(layout, kWrapBit, wrap);
}
