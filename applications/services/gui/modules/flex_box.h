#pragma once
// A container sized to its content that lays its children out in a row or a
// column once a flow is set.
#include "services/gui/widget.h"

typedef struct FlexBox FlexBox;

typedef enum : uint8_t {
    FlexBoxFlowRow = 0,
    FlexBoxFlowColumn = 1,
} FlexBoxFlow;

typedef enum : uint8_t {
    FlexBoxAlignStart = 0,
    FlexBoxAlignEnd = 1,
    FlexBoxAlignCenter = 2,
} FlexBoxAlign;

extern const lv_obj_class_t flex_box_lvgl_class;

FlexBox* flex_box_alloc(Widget* parent);
void flex_box_free(FlexBox* box);
Widget* flex_box_get_base(FlexBox* box);
// Also switches the box to the flex layout.
void flex_box_set_flow(FlexBox* box, FlexBoxFlow flow);
// Both need the flex layout (flex_box_set_flow first).
void flex_box_set_align(FlexBox* box, FlexBoxAlign main, FlexBoxAlign cross);
void flex_box_set_spacing(FlexBox* box, int32_t spacing);
