#pragma once
// A text, an optional second text and two options. Short Up and Down move
// between the options, Ok or Start report the focused one.
#include <cstdint>

#include "toolbox/color.h"
#include "services/gui/widget.h"

typedef struct Dialog Dialog;
typedef void (*DialogCallback)(uint8_t option, void* context);

extern const lv_obj_class_t dialog_lvgl_class;
extern const lv_obj_class_t dialog_text_lvgl_class;
extern const lv_obj_class_t dialog_text_sub_lvgl_class;
extern const lv_obj_class_t dialog_option_lvgl_class;
extern const lv_obj_class_t dialog_cursor_lvgl_class;

Dialog* dialog_alloc(Widget* parent);
void dialog_free(Dialog* dialog);
Widget* dialog_get_base(Dialog* dialog);
void dialog_set_text(Dialog* dialog, const char* text);
// An empty text hides the second line.
void dialog_set_text_sub(Dialog* dialog, const char* text);
void dialog_set_options(Dialog* dialog, const char* first, const char* second);
// Text colours of the two option labels.
void dialog_set_option_colors(Dialog* dialog, Color first, Color second);
void dialog_set_callback(Dialog* dialog, DialogCallback callback, void* context);
// Focuses option 0 or 1.
void dialog_select_option(Dialog* dialog, uint8_t option);
