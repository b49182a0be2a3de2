#pragma once
/* Focus groups. The focused object has LV_STATE_FOCUSED and gets
 * LV_EVENT_FOCUSED (the previous one LV_EVENT_DEFOCUSED); with
 * LV_OBJ_FLAG_SCROLL_ON_FOCUS it is scrolled into view. */
#include "lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*lv_group_focus_cb_t)(lv_group_t*);
typedef void (*lv_group_edge_cb_t)(lv_group_t*, bool);

typedef enum {
    LV_GROUP_REFOCUS_POLICY_NEXT = 0,
    LV_GROUP_REFOCUS_POLICY_PREV = 1,
} lv_group_refocus_policy_t;

/* A new group: empty, wrap on. */
lv_group_t* lv_group_create(void);
void lv_group_delete(lv_group_t* group);
void lv_group_set_default(lv_group_t* group);
lv_group_t* lv_group_get_default(void);
/* Appends obj; the first object added is focused. */
void lv_group_add_obj(lv_group_t* group, lv_obj_t* obj);
void lv_group_swap_obj(lv_obj_t* obj1, lv_obj_t* obj2);
void lv_group_remove_obj(lv_obj_t* obj);
void lv_group_remove_all_objs(lv_group_t* group);
void lv_group_focus_obj(lv_obj_t* obj);
/* Without wrap, stays on the last (first) object. */
void lv_group_focus_next(lv_group_t* group);
void lv_group_focus_prev(lv_group_t* group);
void lv_group_focus_freeze(lv_group_t* group, bool en);
void lv_group_set_focus_cb(lv_group_t* group, lv_group_focus_cb_t focus_cb);
void lv_group_set_edge_cb(lv_group_t* group, lv_group_edge_cb_t edge_cb);
void lv_group_set_refocus_policy(lv_group_t* group, lv_group_refocus_policy_t policy);
void lv_group_set_editing(lv_group_t* group, bool edit);
void lv_group_set_wrap(lv_group_t* group, bool en);
lv_obj_t* lv_group_get_focused(const lv_group_t* group);
bool lv_group_get_editing(const lv_group_t* group);
bool lv_group_get_wrap(lv_group_t* group);
uint32_t lv_group_get_obj_count(lv_group_t* group);
lv_obj_t* lv_group_get_obj_by_index(lv_group_t* group, uint32_t index);
void lv_group_set_user_data(lv_group_t* group, void* user_data);
void* lv_group_get_user_data(lv_group_t* group);

#ifdef __cplusplus
}
#endif
