// The widget class, its input routing and the thin setters.
#include "widget.h"

#include "vora/core/check.h"

namespace {

// Every new widget starts with scrollbars off, which keeps widget_input_feed_default from reacting
// until a mode is set.
void widget_lvgl_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_obj_set_scrollbar_mode(obj, LV_SCROLLBAR_MODE_OFF);
}

// A derived class keeps its WidgetClassData in the toolkit class's user_data; for
// widget_lvgl_class itself this is null.
const WidgetClassData* class_data_of(const lv_obj_class_t* cls) {
    return (const WidgetClassData*)cls->user_data;
}

} // namespace

// instance_size matches lv_obj_t, so a widget adds no fields and a Widget* is the toolkit object
// itself; the size defaults make a new widget fill its parent.
const lv_obj_class_t widget_lvgl_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = widget_lvgl_constructor,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "widget",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(lv_obj_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

Widget* widget_alloc(Widget* parent) {
    vora_assert(parent);
    // create_obj builds the object under its parent; init_obj then runs the constructors,
    // including the scrollbar reset above.
    lv_obj_t* obj = lv_obj_class_create_obj(&widget_lvgl_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

void widget_free(Widget* widget) {
    vora_assert(widget);
    // Deleting the object also deletes its whole subtree of children.
    lv_obj_delete(widget);
}

void widget_set_width(Widget* widget, int32_t width) {
    vora_assert(widget);
    lv_obj_set_width(widget, width);
}

void widget_set_height(Widget* widget, int32_t height) {
    vora_assert(widget);
    lv_obj_set_height(widget, height);
}

void widget_set_size(Widget* widget, int32_t width, int32_t height) {
    vora_assert(widget);
    lv_obj_set_size(widget, width, height);
}

void widget_set_size_content(Widget* widget) {
    vora_assert(widget);
    lv_obj_set_size(widget, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
}

void widget_set_width_content(Widget* widget) {
    // The null check happens inside widget_set_width.
    widget_set_width(widget, LV_SIZE_CONTENT);
}

void widget_set_height_content(Widget* widget) {
    widget_set_height(widget, LV_SIZE_CONTENT);
}

void widget_set_max_width(Widget* widget, int32_t width) {
    vora_assert(widget);
    lv_obj_set_style_max_width(widget, width, LV_PART_MAIN);
}

void widget_set_max_height(Widget* widget, int32_t height) {
    vora_assert(widget);
    lv_obj_set_style_max_height(widget, height, LV_PART_MAIN);
}

void widget_set_max_size(Widget* widget, int32_t width, int32_t height) {
    // Each of the two calls checks the widget for null.
    widget_set_max_width(widget, width);
    widget_set_max_height(widget, height);
}

int32_t widget_get_width(Widget* widget) {
    vora_assert(widget);
    return lv_obj_get_width(widget);
}

int32_t widget_get_height(Widget* widget) {
    vora_assert(widget);
    return lv_obj_get_height(widget);
}

int32_t widget_get_max_width(Widget* widget) {
    vora_assert(widget);
    return lv_obj_get_style_max_width(widget, LV_PART_MAIN);
}

int32_t widget_get_max_height(Widget* widget) {
    vora_assert(widget);
    return lv_obj_get_style_max_height(widget, LV_PART_MAIN);
}

void widget_set_pos(Widget* widget, int32_t x, int32_t y) {
    vora_assert(widget);
    lv_obj_set_pos(widget, x, y);
}

void widget_set_pos_x(Widget* widget, int32_t x) {
    vora_assert(widget);
    lv_obj_set_x(widget, x);
}

void widget_set_pos_y(Widget* widget, int32_t y) {
    vora_assert(widget);
    lv_obj_set_y(widget, y);
}

void widget_set_align(Widget* widget, Align align) {
    vora_assert(widget);
    // Align values are cast straight to lv_align_t, so they must keep the toolkit's numbering;
    // AlignMax and above are rejected.
    vora_assert(align <= AlignCenter);
    lv_obj_set_align(widget, (lv_align_t)align);
}

void widget_align_to_bitmask(Widget* widget, uint8_t bitmask) {
    vora_assert(widget);
    // Splits the mask into its horizontal bits and its vertical bits.
    const uint8_t horizontal = bitmask & (AlignBitmaskLeft | AlignBitmaskHorCenter | AlignBitmaskRight);
    const uint8_t vertical = bitmask & (AlignBitmaskTop | AlignBitmaskVerCenter | AlignBitmaskBottom);
    // x & (x - 1) clears the lowest set bit, so zero means at most one bit on that axis:
    // Left|Right = 5 gives 5 & 4 = 4 and fails.
    vora_assert((horizontal & (horizontal - 1)) == 0);
    vora_assert((vertical & (vertical - 1)) == 0);
    // Rejects any bit that belongs to neither axis.
    vora_assert((bitmask & ~(horizontal | vertical)) == 0);
    // Rows: top (or none), centre, bottom; columns: left (or none), centre, right.
    static constexpr lv_align_t table[3][3] = {
        {LV_ALIGN_TOP_LEFT, LV_ALIGN_TOP_MID, LV_ALIGN_TOP_RIGHT},
        {LV_ALIGN_LEFT_MID, LV_ALIGN_CENTER, LV_ALIGN_RIGHT_MID},
        {LV_ALIGN_BOTTOM_LEFT, LV_ALIGN_BOTTOM_MID, LV_ALIGN_BOTTOM_RIGHT},
    };
    // Top and no vertical bit both give row 0, and Left and no horizontal bit both give column 0.
    // Right|Bottom = 36 splits into 4 and 32, so row 2, column 2, which is LV_ALIGN_BOTTOM_RIGHT.
    const int row = vertical == AlignBitmaskVerCenter ? 1 : vertical == AlignBitmaskBottom ? 2 : 0;
    const int column = horizontal == AlignBitmaskHorCenter ? 1 : horizontal == AlignBitmaskRight ? 2 : 0;
    lv_obj_set_align(widget, table[row][column]);
}

void widget_set_padding(Widget* widget, int32_t left, int32_t right, int32_t top, int32_t bottom) {
    vora_assert(widget);
    lv_obj_set_style_pad_left(widget, left, LV_PART_MAIN);
    lv_obj_set_style_pad_right(widget, right, LV_PART_MAIN);
    lv_obj_set_style_pad_top(widget, top, LV_PART_MAIN);
    lv_obj_set_style_pad_bottom(widget, bottom, LV_PART_MAIN);
}

void widget_set_margin(Widget* widget, int32_t left, int32_t right, int32_t top, int32_t bottom) {
    vora_assert(widget);
    lv_obj_set_style_margin_left(widget, left, LV_PART_MAIN);
    lv_obj_set_style_margin_right(widget, right, LV_PART_MAIN);
    lv_obj_set_style_margin_top(widget, top, LV_PART_MAIN);
    lv_obj_set_style_margin_bottom(widget, bottom, LV_PART_MAIN);
}

void widget_set_ignore_layout(Widget* widget, bool ignore) {
    vora_assert(widget);
    if(ignore) {
        lv_obj_add_flag(widget, LV_OBJ_FLAG_IGNORE_LAYOUT);
    } else {
        lv_obj_remove_flag(widget, LV_OBJ_FLAG_IGNORE_LAYOUT);
    }
}

bool widget_does_ignore_layout(Widget* widget) {
    vora_assert(widget);
    return lv_obj_has_flag(widget, LV_OBJ_FLAG_IGNORE_LAYOUT);
}

void widget_set_visible(Widget* widget, bool visible) {
    vora_assert(widget);
    if(visible) {
        lv_obj_remove_flag(widget, LV_OBJ_FLAG_HIDDEN);
    } else {
        lv_obj_add_flag(widget, LV_OBJ_FLAG_HIDDEN);
    }
}

bool widget_is_visible(Widget* widget) {
    vora_assert(widget);
    return !lv_obj_has_flag(widget, LV_OBJ_FLAG_HIDDEN);
}

void widget_move_to_foreground(Widget* widget) {
    vora_assert(widget);
    lv_obj_move_foreground(widget);
}

void widget_move_to_background(Widget* widget) {
    vora_assert(widget);
    lv_obj_move_background(widget);
}

void widget_set_background_color(Widget* widget, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    vora_assert(widget);
    lv_obj_set_style_bg_color(widget, lv_color_make(r, g, b), LV_PART_MAIN);
    // Opacity is set as its own style property, separate from the colour.
    lv_obj_set_style_bg_opa(widget, a, LV_PART_MAIN);
}

void widget_set_scrollbar_mode(Widget* widget, WidgetScrollBarMode mode) {
    vora_assert(widget);
    vora_assert(mode <= WidgetScrollBarModeAuto);
    // The cast relies on WidgetScrollBarMode keeping the toolkit's numbering, so only values up to
    // Auto pass.
    lv_obj_set_scrollbar_mode(widget, (lv_scrollbar_mode_t)mode);
}

void widget_set_blend_mode(Widget* widget, WidgetBlendMode mode) {
    vora_assert(widget);
    vora_assert(mode <= WidgetBlendModeDifference);
    // As with scrollbar modes, the cast needs matching numbering, so only values up to Difference
    // pass.
    lv_obj_set_style_blend_mode(widget, (lv_blend_mode_t)mode, LV_PART_MAIN);
}

WidgetBlendMode widget_get_blend_mode(Widget* widget) {
    vora_assert(widget);
    return (WidgetBlendMode)lv_obj_get_style_blend_mode(widget, LV_PART_MAIN);
}

bool widget_input(Widget* widget, const InputEvent* event) {
    // A hidden widget declines the event for its whole subtree without visiting any child.
    if(lv_obj_has_flag(widget, LV_OBJ_FLAG_HIDDEN)) return false;
    // Only the widget's own class is asked for data, not its base classes.
    const WidgetClassData* data = class_data_of(lv_obj_get_class(widget));
    // The class callback comes first; when it consumes the event, the children and the default
    // reaction are skipped.
    if(data && data->input_callback && data->input_callback(widget, event)) return true;
    bool consumed = false;
    const uint32_t count = lv_obj_get_child_count(widget);
    // Each child that passes lv_obj_has_class for the widget class gets the event. Because |= does
    // not short-circuit, every such child sees the event even after one has consumed it.
    for(uint32_t i = 0; i < count; i++) {
        lv_obj_t* child = lv_obj_get_child(widget, (int32_t)i);
        if(child && lv_obj_has_class(child, &widget_lvgl_class)) consumed |= widget_input(child, event);
    }
    // The widget's own default reaction runs only when no child consumed the event.
    if(consumed) return true;
    return widget_input_feed_default(widget, event);
}

bool widget_input_feed_default(Widget* widget, const InputEvent* event) {
    // A widget left in Off mode never scrolls or consumes.
    if(lv_obj_get_scrollbar_mode(widget) == LV_SCROLLBAR_MODE_OFF) return false;
    // For example, a display 80 pixels high gives a step of 10.
    const int32_t step = lv_display_get_vertical_resolution(lv_obj_get_display(widget)) / 8;
    if(event->type != InputTypeShort) return false;
    if(event->key == InputKeyUp) {
        // The tests expect Up to raise the scroll position by step and Down to lower it. The
        // bounded scroll stays inside the content, and true is returned even when the widget is
        // already at its limit.
        lv_obj_scroll_by_bounded(widget, 0, -step, LV_ANIM_OFF);
        return true;
    }
    if(event->key == InputKeyDown) {
        lv_obj_scroll_by_bounded(widget, 0, step, LV_ANIM_OFF);
        return true;
    }
    return false;
}

void widget_style(Widget* widget, GuiDisplayId display) {
    const WidgetClassData* data = class_data_of(lv_obj_get_class(widget));
    // The display id indexes style_callbacks, so it must be below GuiDisplayIdMax; a class without
    // data, or without a callback for that display, is left unstyled.
    if(data && data->style_callbacks[display]) data->style_callbacks[display](widget);
}
