#pragma once
// Text in a font taken from the font registry by path. By default the label
// hugs its text; given a width (or stretched by a layout) it fills it.
#include <cstdint>

#include "toolbox/color.h"
#include "services/gui/widget.h"

typedef struct Label Label;

typedef enum : uint8_t {
    TextAlignAuto = 0,
    TextAlignLeft = 1,
    TextAlignCenter = 2,
    TextAlignRight = 3,
} TextAlign;

typedef enum : uint8_t {
    LabelLongContentModeWrap = 0,
    LabelLongContentModeDots = 1,
    LabelLongContentModeScroll = 2,
    LabelLongContentModeScrollCircular = 3,
    LabelLongContentModeClip = 4,
} LabelLongContentMode;

typedef enum : uint8_t {
    LabelFontSizeSmall = 0,
    LabelFontSizeNormal = 1,
    LabelFontSizeLarge = 2,
} LabelFontSize;

extern const lv_obj_class_t label_lvgl_class;

Label* label_alloc(Widget* parent);
void label_free(Label* label);
Widget* label_get_base(Label* label);
void label_set_text(Label* label, const char* text);
void label_set_text_fmt(Label* label, const char* format, ...) __attribute__((format(printf, 2, 3)));
void label_set_text_color(Label* label, Color color);
// The new font is taken before the old one is given back, so a label that
// keeps its font never makes the registry drop and reload it.
void label_set_font(Label* label, const char* font_path);
// One of the fonts of the display's theme (small, normal, large).
void label_set_text_font_size(Label* label, LabelFontSize size);
void label_set_text_align(Label* label, TextAlign align);
// duration_ms: the time one scroll pass takes in the scrolling modes (0 keeps
// the toolkit's speed-based default); ignored by the others.
void label_set_long_content_mode(Label* label, LabelLongContentMode mode, uint32_t duration_ms);
void label_set_line_spacing(Label* label, int32_t spacing);
// The time a scrolling label needs to move its text across once at `speed`
// pixels per second: the overflow beyond the label's width over the speed.
uint32_t label_calculate_scroll_duration(Label* label, uint32_t speed);
