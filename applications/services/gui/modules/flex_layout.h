#pragma once
// A container filling its parent that lays its children out in a row or a
// column. A child created in a column is stretched to the full width, one in
// a row to the full height, until the application sizes it otherwise.
#include "services/gui/widget.h"

typedef struct FlexLayout FlexLayout;

typedef enum : uint8_t {
    FlexLayoutTypeRow = 0,
    FlexLayoutTypeColumn = 1,
} FlexLayoutType;

typedef enum : uint8_t {
    FlexLayoutAlignStart = 0,
    FlexLayoutAlignEnd = 1,
    FlexLayoutAlignCenter = 2,
    FlexLayoutAlignSpaceEvenly = 3,
    FlexLayoutAlignSpaceAround = 4,
    FlexLayoutAlignSpaceBetween = 5,
} FlexLayoutAlign;

extern const lv_obj_class_t flex_layout_lvgl_class;

FlexLayout* flex_layout_alloc(Widget* parent, FlexLayoutType type);
void flex_layout_free(FlexLayout* layout);
Widget* flex_layout_get_base(FlexLayout* layout);
void flex_layout_set_spacing(FlexLayout* layout, int32_t spacing);
// cross is at most FlexLayoutAlignCenter.
void flex_layout_set_align(
    FlexLayout* layout,
    FlexLayoutAlign main,
    FlexLayoutAlign cross,
    FlexLayoutAlign track_cross);
// Only for a direct child; anything else is left alone.
void flex_layout_set_child_widget_grow(FlexLayout* layout, Widget* child, uint8_t grow);
// Lays the children out from the end (right to left, bottom to top).
void flex_layout_set_reverse(FlexLayout* layout, bool reverse);
// Starts a new line or column when the children do not fit.
void flex_layout_set_wrap(FlexLayout* layout, bool wrap);
