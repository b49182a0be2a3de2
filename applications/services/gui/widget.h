#pragma once
// The widget base: a toolkit object whose class is the widget class or derives
// from it. A Widget* is the object pointer itself. Widgets get key events by
// class (widget_input), a style hook per display and thin setters.
// Every operation runs under the GUI lock.
#include <cstdint>

#include "gui.h"
#include "lvgl.h"

typedef bool (*WidgetInputCallback)(Widget* widget, const InputEvent* event);
typedef void (*WidgetStyleCallback)(Widget* widget);

// The user data of a derived class that needs input or per-display styling.
typedef struct {
    WidgetInputCallback input_callback;
    WidgetStyleCallback style_callbacks[GuiDisplayIdMax];
} WidgetClassData;

typedef enum : uint8_t {
    AlignDefault = 0,
    AlignTopLeft = 1,
    AlignTopMid = 2,
    AlignTopRight = 3,
    AlignBottomLeft = 4,
    AlignBottomMid = 5,
    AlignBottomRight = 6,
    AlignLeftMid = 7,
    AlignRightMid = 8,
    AlignCenter = 9,
    AlignMax = 10,
} Align;

typedef enum : uint8_t {
    WidgetScrollBarModeOff = 0,
    WidgetScrollBarModeOn = 1,
    WidgetScrollBarModeActive = 2,
    WidgetScrollBarModeAuto = 3,
} WidgetScrollBarMode;

typedef enum : uint8_t {
    WidgetBlendModeNormal = 0,
    WidgetBlendModeAdditive = 1,
    WidgetBlendModeSubtractive = 2,
    WidgetBlendModeMultiply = 3,
    WidgetBlendModeDifference = 4,
} WidgetBlendMode;

typedef enum : uint8_t {
    AlignBitmaskLeft = 1,
    AlignBitmaskHorCenter = 2,
    AlignBitmaskRight = 4,
    AlignBitmaskTop = 8,
    AlignBitmaskVerCenter = 16,
    AlignBitmaskBottom = 32,
} AlignBitmask;

extern const lv_obj_class_t widget_lvgl_class;

Widget* widget_alloc(Widget* parent);
// Deletes the widget and its whole subtree.
void widget_free(Widget* widget);

// Sizes are pixels or the toolkit's encodings (LV_PCT, LV_SIZE_CONTENT).
void widget_set_width(Widget* widget, int32_t width);
void widget_set_height(Widget* widget, int32_t height);
void widget_set_size(Widget* widget, int32_t width, int32_t height);
void widget_set_size_content(Widget* widget);
void widget_set_width_content(Widget* widget);
void widget_set_height_content(Widget* widget);
void widget_set_max_width(Widget* widget, int32_t width);
void widget_set_max_height(Widget* widget, int32_t height);
void widget_set_max_size(Widget* widget, int32_t width, int32_t height);
int32_t widget_get_width(Widget* widget);
int32_t widget_get_height(Widget* widget);
int32_t widget_get_max_width(Widget* widget);
int32_t widget_get_max_height(Widget* widget);
void widget_set_pos(Widget* widget, int32_t x, int32_t y);
void widget_set_pos_x(Widget* widget, int32_t x);
void widget_set_pos_y(Widget* widget, int32_t y);
void widget_set_align(Widget* widget, Align align);
// Aligns the widget inside its parent by a combination of AlignBitmask bits:
// at most one horizontal and one vertical bit; a missing axis stays at the
// start (left, top).
void widget_align_to_bitmask(Widget* widget, uint8_t bitmask);
void widget_set_padding(Widget* widget, int32_t left, int32_t right, int32_t top, int32_t bottom);
void widget_set_margin(Widget* widget, int32_t left, int32_t right, int32_t top, int32_t bottom);
void widget_set_ignore_layout(Widget* widget, bool ignore);
bool widget_does_ignore_layout(Widget* widget);
void widget_set_visible(Widget* widget, bool visible);
bool widget_is_visible(Widget* widget);
void widget_move_to_foreground(Widget* widget);
void widget_move_to_background(Widget* widget);
// Opaque background of (r, g, b) at opacity a (the shared Color of the modules).
void widget_set_background_color(Widget* widget, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void widget_set_scrollbar_mode(Widget* widget, WidgetScrollBarMode mode);
void widget_set_blend_mode(Widget* widget, WidgetBlendMode mode);
WidgetBlendMode widget_get_blend_mode(Widget* widget);

// Delivers a key event to the widget's subtree; true when consumed.
bool widget_input(Widget* widget, const InputEvent* event);
// The default reaction: a widget whose scrollbar mode is not Off scrolls by an
// eighth of its display's height on a short Up or Down.
bool widget_input_feed_default(Widget* widget, const InputEvent* event);
// Runs the style callback of the widget's own class for that display, if set.
void widget_style(Widget* widget, GuiDisplayId display);
