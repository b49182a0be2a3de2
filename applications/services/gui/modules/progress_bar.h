#pragma once
// A track filling its parent with a fill as wide as the value in percent.
#include "services/gui/widget.h"

typedef struct ProgressBar ProgressBar;

extern const lv_obj_class_t progress_bar_lvgl_class;
extern const lv_obj_class_t progress_bar_fill_lvgl_class;

ProgressBar* progress_bar_alloc(Widget* parent);
void progress_bar_free(ProgressBar* bar);
Widget* progress_bar_get_base(ProgressBar* bar);
// value is a percentage, passed on as it is (the caller keeps it in 0..100).
void progress_bar_set_value(ProgressBar* bar, int32_t value);
