#pragma once
// A black fade placed outside one side of a target: opaque along the target's
// edge, transparent away from it, so content running under the edge fades out.
// It floats (the parent's layout does not place it); the application sizes it.
#include "services/gui/widget.h"

typedef struct OverlapFader OverlapFader;

typedef enum : uint8_t {
    OverlapFaderSideLeft = 0,
    OverlapFaderSideRight = 1,
    OverlapFaderSideTop = 2,
    OverlapFaderSideBottom = 3,
} OverlapFaderSide;

extern const lv_obj_class_t overlap_fader_lvgl_class;

OverlapFader* overlap_fader_alloc(Widget* parent);
void overlap_fader_free(OverlapFader* fader);
Widget* overlap_fader_get_base(OverlapFader* fader);
// Placed now and once more after the next layout pass of the target's nearest
// ancestor with a layout, which may still move the target. A target that is
// deleted is forgotten: the fader stays where it is until aligned again.
void overlap_fader_align_to(OverlapFader* fader, Widget* target, OverlapFaderSide side);
// Aligns to the target again (after the target changed size or place); the
// fader must have a target that still exists.
void overlap_fader_realign(OverlapFader* fader);
