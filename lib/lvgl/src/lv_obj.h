#pragma once
/* Objects: classes, the object tree, flags and states, position and size,
 * scrolling, styles on objects and events on objects. */
#include "lv_event.h"
#include "lv_style.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Flags ---- */
typedef uint32_t lv_obj_flag_t;
enum {
    LV_OBJ_FLAG_HIDDEN = (1L << 0),
    LV_OBJ_FLAG_CLICKABLE = (1L << 1),
    LV_OBJ_FLAG_CLICK_FOCUSABLE = (1L << 2),
    LV_OBJ_FLAG_CHECKABLE = (1L << 3),
    LV_OBJ_FLAG_SCROLLABLE = (1L << 4),
    LV_OBJ_FLAG_SCROLL_ELASTIC = (1L << 5),
    LV_OBJ_FLAG_SCROLL_MOMENTUM = (1L << 6),
    LV_OBJ_FLAG_SCROLL_ONE = (1L << 7),
    LV_OBJ_FLAG_SCROLL_CHAIN_HOR = (1L << 8),
    LV_OBJ_FLAG_SCROLL_CHAIN_VER = (1L << 9),
    LV_OBJ_FLAG_SCROLL_CHAIN = (LV_OBJ_FLAG_SCROLL_CHAIN_HOR | LV_OBJ_FLAG_SCROLL_CHAIN_VER),
    LV_OBJ_FLAG_SCROLL_ON_FOCUS = (1L << 10),
    LV_OBJ_FLAG_SCROLL_WITH_ARROW = (1L << 11),
    LV_OBJ_FLAG_SNAPPABLE = (1L << 12),
    LV_OBJ_FLAG_PRESS_LOCK = (1L << 13),
    LV_OBJ_FLAG_EVENT_BUBBLE = (1L << 14),
    LV_OBJ_FLAG_GESTURE_BUBBLE = (1L << 15),
    LV_OBJ_FLAG_ADV_HITTEST = (1L << 16),
    LV_OBJ_FLAG_IGNORE_LAYOUT = (1L << 17),
    LV_OBJ_FLAG_FLOATING = (1L << 18),
    LV_OBJ_FLAG_SEND_DRAW_TASK_EVENTS = (1L << 19),
    LV_OBJ_FLAG_OVERFLOW_VISIBLE = (1L << 20),
    LV_OBJ_FLAG_FLEX_IN_NEW_TRACK = (1L << 21),
    LV_OBJ_FLAG_LAYOUT_1 = (1L << 23),
    LV_OBJ_FLAG_LAYOUT_2 = (1L << 24),
    LV_OBJ_FLAG_WIDGET_1 = (1L << 25),
    LV_OBJ_FLAG_WIDGET_2 = (1L << 26),
    LV_OBJ_FLAG_USER_1 = (1L << 27),
    LV_OBJ_FLAG_USER_2 = (1L << 28),
    LV_OBJ_FLAG_USER_3 = (1L << 29),
    LV_OBJ_FLAG_USER_4 = (1L << 30),
};

typedef enum {
    LV_SCROLLBAR_MODE_OFF,
    LV_SCROLLBAR_MODE_ON,
    LV_SCROLLBAR_MODE_ACTIVE,
    LV_SCROLLBAR_MODE_AUTO,
} lv_scrollbar_mode_t;

typedef enum {
    LV_SCROLL_SNAP_NONE,
    LV_SCROLL_SNAP_START,
    LV_SCROLL_SNAP_END,
    LV_SCROLL_SNAP_CENTER,
} lv_scroll_snap_t;

/* ---- Classes ---- */
typedef enum {
    LV_OBJ_CLASS_EDITABLE_INHERIT,
    LV_OBJ_CLASS_EDITABLE_TRUE,
    LV_OBJ_CLASS_EDITABLE_FALSE,
} lv_obj_class_editable_t;

typedef enum {
    LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    LV_OBJ_CLASS_GROUP_DEF_TRUE,
    LV_OBJ_CLASS_GROUP_DEF_FALSE,
} lv_obj_class_group_def_t;

typedef enum {
    LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
    LV_OBJ_CLASS_THEME_INHERITABLE_TRUE,
} lv_obj_class_theme_inheritable_t;

/* A class. width_def / height_def of 0 take the base class's default.
 * theme_inheritable: the theme styles of the base class are applied first.
 * instance_size: bytes of the instance record, which begins with lv_obj_t. */
struct _lv_obj_class_t {
    const lv_obj_class_t* base_class;
    void (*constructor_cb)(const lv_obj_class_t* class_p, lv_obj_t* obj);
    void (*destructor_cb)(const lv_obj_class_t* class_p, lv_obj_t* obj);
    void (*event_cb)(const lv_obj_class_t* class_p, lv_event_t* e);
    void* user_data;
    const char* name;
    int32_t width_def;
    int32_t height_def;
    uint32_t editable : 2;
    uint32_t group_def : 2;
    uint32_t instance_size : 16;
    uint32_t theme_inheritable : 1;
};

/* ---- The object record ---- */
typedef struct {
    lv_obj_t** children;
    uint32_t child_cnt;
    lv_group_t* group_p;
    lv_event_list_t event_list;
    lv_point_t scroll; /* how far the content is moved: -scroll_x, -scroll_y */
    int32_t ext_draw_size;
    uint16_t scrollbar_mode : 2;
    uint16_t scroll_snap_x : 2;
    uint16_t scroll_snap_y : 2;
    uint16_t scroll_dir : 4;
} lv_obj_spec_attr_t;

typedef struct {
    const lv_style_t* style;
    uint32_t selector : 24;
    uint32_t is_local : 1;
} lv_obj_style_t;

struct _lv_obj_t {
    const lv_obj_class_t* class_p;
    lv_obj_t* parent;
    lv_obj_spec_attr_t* spec_attr;
    lv_obj_style_t* styles;
    void* user_data;
    lv_area_t coords; /* absolute, on the display, translation included */
    lv_obj_flag_t flags;
    lv_state_t state;
    uint16_t layout_inv : 1;
    uint16_t scr_layout_inv : 1;
    uint16_t style_cnt : 6;
    uint16_t h_layout : 1; /* the height is set by the parent's layout */
    uint16_t w_layout : 1; /* the width is set by the parent's layout */
    uint16_t is_deleting : 1;
};

extern const lv_obj_class_t lv_obj_class;

/* ---- Creation and deletion ---- */
lv_obj_t* lv_obj_create(lv_obj_t* parent);
/* Two steps of creating an object of a class: allocate and link into the
 * tree, then style, construct and announce it (LV_EVENT_CREATE to the object
 * and to its display, LV_EVENT_CHILD_CHANGED / CHILD_CREATED to the parent). */
lv_obj_t* lv_obj_class_create_obj(const lv_obj_class_t* class_p, lv_obj_t* parent);
void lv_obj_class_init_obj(lv_obj_t* obj);
/* For a class's event_cb: runs the base class's handler; LV_RESULT_INVALID
 * when the object was deleted meanwhile. */
lv_result_t lv_obj_event_base(const lv_obj_class_t* class_p, lv_event_t* e);
/* Deletes the object and its subtree; destructors run children first. */
void lv_obj_delete(lv_obj_t* obj);
void lv_obj_clean(lv_obj_t* obj);
void lv_obj_delete_async(lv_obj_t* obj);
bool lv_obj_is_valid(const lv_obj_t* obj);

/* ---- Class tests ---- */
const lv_obj_class_t* lv_obj_get_class(const lv_obj_t* obj);
/* Exactly this class. */
bool lv_obj_check_type(const lv_obj_t* obj, const lv_obj_class_t* class_p);
/* This class or one derived from it (walks the base chain). */
bool lv_obj_has_class(const lv_obj_t* obj, const lv_obj_class_t* class_p);

/* ---- Tree ---- */
lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj);
lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj);
lv_display_t* lv_obj_get_display(const lv_obj_t* obj);
/* Index from the start; a negative index counts from the end (-1 = last). */
lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx);
uint32_t lv_obj_get_child_count(const lv_obj_t* obj);
lv_obj_t* lv_obj_get_sibling(const lv_obj_t* obj, int32_t idx);
int32_t lv_obj_get_index(const lv_obj_t* obj);
void lv_obj_set_parent(lv_obj_t* obj, lv_obj_t* parent);
void lv_obj_move_to_index(lv_obj_t* obj, int32_t index);
void lv_obj_move_foreground(lv_obj_t* obj);
void lv_obj_move_background(lv_obj_t* obj);
void lv_obj_swap(lv_obj_t* obj1, lv_obj_t* obj2);

/* ---- Flags, states, user data ---- */
void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_update_flag(lv_obj_t* obj, lv_obj_flag_t f, bool v);
bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t f);
bool lv_obj_has_flag_any(const lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_add_state(lv_obj_t* obj, lv_state_t state);
void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state);
void lv_obj_set_state(lv_obj_t* obj, lv_state_t state, bool v);
lv_state_t lv_obj_get_state(const lv_obj_t* obj);
bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state);
void lv_obj_set_user_data(lv_obj_t* obj, void* user_data);
void* lv_obj_get_user_data(lv_obj_t* obj);
lv_group_t* lv_obj_get_group(const lv_obj_t* obj);

/* ---- Position and size ----
 * Sizes may be pixels, LV_PCT(x) of the parent's content area or
 * LV_SIZE_CONTENT. Positions are relative to the parent's content area and to
 * the alignment. Coordinates are computed when the layout is updated: at the
 * next refresh, or at once with lv_obj_update_layout; the getters read the
 * last computed coordinates. */
void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y);
void lv_obj_set_x(lv_obj_t* obj, int32_t x);
void lv_obj_set_y(lv_obj_t* obj, int32_t y);
void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h);
void lv_obj_set_width(lv_obj_t* obj, int32_t w);
void lv_obj_set_height(lv_obj_t* obj, int32_t h);
void lv_obj_set_content_width(lv_obj_t* obj, int32_t w);
void lv_obj_set_content_height(lv_obj_t* obj, int32_t h);
void lv_obj_set_layout(lv_obj_t* obj, uint32_t layout);
bool lv_obj_is_layout_positioned(const lv_obj_t* obj);
void lv_obj_mark_layout_as_dirty(lv_obj_t* obj);
void lv_obj_update_layout(const lv_obj_t* obj);
void lv_obj_set_align(lv_obj_t* obj, lv_align_t align);
void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs);
/* Places obj relative to base once (no later tracking). */
void lv_obj_align_to(lv_obj_t* obj, const lv_obj_t* base, lv_align_t align, int32_t x_ofs, int32_t y_ofs);
static inline void lv_obj_center(lv_obj_t* obj) {
    lv_obj_align(obj, LV_ALIGN_CENTER, 0, 0);
}
void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords);
int32_t lv_obj_get_x(const lv_obj_t* obj);
int32_t lv_obj_get_x2(const lv_obj_t* obj);
int32_t lv_obj_get_y(const lv_obj_t* obj);
int32_t lv_obj_get_y2(const lv_obj_t* obj);
int32_t lv_obj_get_x_aligned(const lv_obj_t* obj);
int32_t lv_obj_get_y_aligned(const lv_obj_t* obj);
int32_t lv_obj_get_width(const lv_obj_t* obj);
int32_t lv_obj_get_height(const lv_obj_t* obj);
int32_t lv_obj_get_content_width(const lv_obj_t* obj);
int32_t lv_obj_get_content_height(const lv_obj_t* obj);
void lv_obj_get_content_coords(const lv_obj_t* obj, lv_area_t* area);
int32_t lv_obj_get_self_width(const lv_obj_t* obj);
int32_t lv_obj_get_self_height(const lv_obj_t* obj);
/* Re-reads the content size (LV_EVENT_GET_SELF_SIZE); true if it changed. */
bool lv_obj_refresh_self_size(lv_obj_t* obj);
void lv_obj_refresh_pos(lv_obj_t* obj);
void lv_obj_move_to(lv_obj_t* obj, int32_t x, int32_t y);
void lv_obj_move_children_by(lv_obj_t* obj, int32_t x_diff, int32_t y_diff, bool ignore_floating);
void lv_obj_invalidate(const lv_obj_t* obj);
void lv_obj_invalidate_area(const lv_obj_t* obj, const lv_area_t* area);
bool lv_obj_area_is_visible(const lv_obj_t* obj, lv_area_t* area);
bool lv_obj_is_visible(const lv_obj_t* obj);
void lv_obj_refresh_ext_draw_size(lv_obj_t* obj);

/* ---- Scrolling ----
 * scroll_x / scroll_y: how far the content is scrolled (0 at rest, positive
 * when scrolled right / down). lv_obj_scroll_by(dx, dy) moves the content by
 * (dx, dy), so a negative dy shows content further down. */
void lv_obj_set_scrollbar_mode(lv_obj_t* obj, lv_scrollbar_mode_t mode);
void lv_obj_set_scroll_dir(lv_obj_t* obj, lv_dir_t dir);
void lv_obj_set_scroll_snap_x(lv_obj_t* obj, lv_scroll_snap_t align);
void lv_obj_set_scroll_snap_y(lv_obj_t* obj, lv_scroll_snap_t align);
lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t* obj);
lv_dir_t lv_obj_get_scroll_dir(const lv_obj_t* obj);
lv_scroll_snap_t lv_obj_get_scroll_snap_x(const lv_obj_t* obj);
lv_scroll_snap_t lv_obj_get_scroll_snap_y(const lv_obj_t* obj);
int32_t lv_obj_get_scroll_x(const lv_obj_t* obj);
int32_t lv_obj_get_scroll_y(const lv_obj_t* obj);
/* How far the content reaches past each edge of the content area. */
int32_t lv_obj_get_scroll_top(lv_obj_t* obj);
int32_t lv_obj_get_scroll_bottom(lv_obj_t* obj);
int32_t lv_obj_get_scroll_left(lv_obj_t* obj);
int32_t lv_obj_get_scroll_right(lv_obj_t* obj);
void lv_obj_get_scroll_end(lv_obj_t* obj, lv_point_t* end);
void lv_obj_scroll_by(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en);
/* As lv_obj_scroll_by, limited so that the content stays within its range. */
void lv_obj_scroll_by_bounded(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en);
void lv_obj_scroll_to(lv_obj_t* obj, int32_t x, int32_t y, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_x(lv_obj_t* obj, int32_t x, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_y(lv_obj_t* obj, int32_t y, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_view(lv_obj_t* obj, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_view_recursive(lv_obj_t* obj, lv_anim_enable_t anim_en);
bool lv_obj_is_scrolling(const lv_obj_t* obj);
void lv_obj_update_snap(lv_obj_t* obj, lv_anim_enable_t anim_en);
void lv_obj_get_scrollbar_area(lv_obj_t* obj, lv_area_t* hor, lv_area_t* ver);
void lv_obj_scrollbar_invalidate(lv_obj_t* obj);
void lv_obj_readjust_scroll(lv_obj_t* obj, lv_anim_enable_t anim_en);
/* The scroll animation carried by LV_EVENT_SCROLL_BEGIN (NULL when none). */
lv_anim_t* lv_event_get_scroll_anim(lv_event_t* e);

/* ---- Styles on objects ---- */
void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
/* style NULL: every style of the selector; selector LV_PART_ANY | LV_STATE_ANY: any. */
void lv_obj_remove_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
void lv_obj_remove_style_all(lv_obj_t* obj);
/* Tell the objects that use style that it changed (NULL: every object). */
void lv_obj_report_style_change(lv_style_t* style);
void lv_obj_refresh_style(lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop);
void lv_obj_enable_style_refresh(bool en);
/* The value of prop for the part in the object's current state: local and
 * added styles (later added wins, a more specific state wins), then the parent
 * for inherited properties, then the class or toolkit default. */
lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop);
void lv_obj_set_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value,
                                 lv_style_selector_t selector);
bool lv_obj_remove_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_selector_t selector);
static inline lv_part_t lv_obj_style_get_selector_part(lv_style_selector_t selector) {
    return selector & 0xFF0000;
}
static inline lv_state_t lv_obj_style_get_selector_state(lv_style_selector_t selector) {
    return (lv_state_t)(selector & 0xFFFF);
}
/* Opacity of the part multiplied along the parents (the style opa). */
lv_opa_t lv_obj_get_style_opa_recursive(const lv_obj_t* obj, lv_part_t part);

#define LV_OBJ_STYLE_DECL_(name, NAME, type, kind)                                            \
    void lv_obj_set_style_##name(lv_obj_t* obj, type value, lv_style_selector_t selector); \
    type lv_obj_get_style_##name(const lv_obj_t* obj, lv_part_t part);
LV_STYLE_PROPERTIES(LV_OBJ_STYLE_DECL_)
#undef LV_OBJ_STYLE_DECL_

void lv_obj_set_style_size(lv_obj_t* obj, int32_t width, int32_t height, lv_style_selector_t selector);
void lv_obj_set_style_pad_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_gap(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_margin_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_margin_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_margin_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);

/* ---- Events on objects ---- */
lv_event_dsc_t* lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb, lv_event_code_t filter, void* user_data);
uint32_t lv_obj_get_event_count(lv_obj_t* obj);
lv_event_dsc_t* lv_obj_get_event_dsc(lv_obj_t* obj, uint32_t index);
bool lv_obj_remove_event(lv_obj_t* obj, uint32_t index);
/* Removes the first handler with this callback; true if one was removed. */
bool lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb);
bool lv_obj_remove_event_dsc(lv_obj_t* obj, lv_event_dsc_t* dsc);
uint32_t lv_obj_remove_event_cb_with_user_data(lv_obj_t* obj, lv_event_cb_t event_cb, void* user_data);
/* Runs the class handlers (most derived first) and then the added handlers.
 * LV_RESULT_INVALID when the object was deleted by a handler. */
lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t event_code, void* param);
lv_obj_t* lv_event_get_target_obj(lv_event_t* e);
lv_obj_t* lv_event_get_current_target_obj(lv_event_t* e);
lv_layer_t* lv_event_get_layer(lv_event_t* e);
void lv_event_set_ext_draw_size(lv_event_t* e, int32_t size);
lv_point_t* lv_event_get_self_size_info(lv_event_t* e);

#ifdef __cplusplus
}
#endif
