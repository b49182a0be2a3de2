#pragma once
/* The flex layout. Children are placed in the parent's content area in
 * tracks (rows for a row flow, columns for a column flow) with pad_column /
 * pad_row gaps; LV_OBJ_FLAG_HIDDEN, IGNORE_LAYOUT and FLOATING children are
 * skipped. Grow factors share the free space of a track; margins are kept
 * around each child. The layout runs at lv_obj_update_layout and sends
 * LV_EVENT_LAYOUT_CHANGED to the parent. */
#include "lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the flow (local style) and switches the object to the flex layout. */
void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow);
void lv_obj_set_flex_align(lv_obj_t* obj, lv_flex_align_t main_place, lv_flex_align_t cross_place,
                           lv_flex_align_t track_cross_place);
/* 0: keeps its size; above 0: takes that share of the free space. */
void lv_obj_set_flex_grow(lv_obj_t* obj, uint8_t grow);

#ifdef __cplusplus
}
#endif
