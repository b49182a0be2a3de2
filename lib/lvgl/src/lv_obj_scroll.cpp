// Scrolling and scrollbars.
#include "lv_internal.h"

namespace {

// Bounds for scroll animation durations; scroll_axis clamps its computed duration into this range.
const uint32_t kScrollAnimTimeMin = 200;
const uint32_t kScrollAnimTimeMax = 400;

// Adds the same raw delta to the stored scroll offset and moves every child by it. The stored
// value is the negation of what lv_obj_get_scroll_x/y report, so a positive x moves content right
// and lowers the reported scroll. A zero delta on both axes returns before any event is sent.
void scroll_by_raw(lv_obj_t* obj, int32_t x, int32_t y) {
    if(x == 0 && y == 0) return;
    lv_obj_spec_attr_t* sa = lv_obj_allocate_spec_attr(obj);
    sa->scroll.x += x;
    sa->scroll.y += y;
    lv_obj_move_children_by(obj, x, y, true);
    // If a SCROLL event handler returns a non-OK result, the object is not invalidated.
    if(lv_obj_send_event(obj, LV_EVENT_SCROLL, nullptr) != LV_RESULT_OK) return;
    lv_obj_invalidate(obj);
}

// Animation exec callback: v is the absolute raw target, so it is turned into a delta from the
// stored offset. For example, stored -10 and v -25 scroll by -15.
void scroll_x_anim(void* obj, int32_t v) {
    lv_obj_t* o = (lv_obj_t*)obj;
    scroll_by_raw(o, v - lv_obj_allocate_spec_attr(o)->scroll.x, 0);
}
void scroll_y_anim(void* obj, int32_t v) {
    lv_obj_t* o = (lv_obj_t*)obj;
    scroll_by_raw(o, 0, v - lv_obj_allocate_spec_attr(o)->scroll.y);
}
// Sent when an animated scroll completes, pairing with the SCROLL_BEGIN sent before it started.
void scroll_end_cb(lv_anim_t* a) {
    lv_obj_send_event((lv_obj_t*)a->var, LV_EVENT_SCROLL_END, nullptr);
}

// Scrolls one axis by d raw units, either animated from the stored offset to stored+d or in one
// jump. Both paths send SCROLL_BEGIN before the move and SCROLL_END after it.
void scroll_axis(lv_obj_t* obj, int32_t d, bool hor, lv_anim_enable_t anim_en) {
    if(d == 0) return;
    lv_obj_spec_attr_t* sa = lv_obj_allocate_spec_attr(obj);
    lv_anim_exec_xcb_t exec = hor ? scroll_x_anim : scroll_y_anim;
    int32_t cur = hor ? sa->scroll.x : sa->scroll.y;
    if(anim_en == LV_ANIM_ON) {
        lv_anim_t a;
        lv_anim_init(&a);
        lv_anim_set_var(&a, obj);
        lv_anim_set_exec_cb(&a, exec);
        lv_anim_set_values(&a, cur, cur + d);
        lv_display_t* disp = lv_obj_get_display(obj);
        // Four times the horizontal resolution, or 100 without a display, clamped to 200..400. Any
        // width of 100 or more gives 400, and a width of 60 gives 240.
        uint32_t t = (uint32_t)(disp ? lv_display_get_horizontal_resolution(disp) : 100) * 4;
        lv_anim_set_duration(&a, LV_CLAMP(kScrollAnimTimeMin, t, kScrollAnimTimeMax));
        lv_anim_set_completed_cb(&a, scroll_end_cb);
        lv_anim_set_path_cb(&a, lv_anim_path_ease_out);
        // The animation is passed with SCROLL_BEGIN so handlers may alter it. If a handler sets
        // its duration to zero, the code below scrolls in one jump instead.
        if(lv_obj_send_event(obj, LV_EVENT_SCROLL_BEGIN, &a) != LV_RESULT_OK) return;
        if(a.duration > 0) {
            lv_anim_start(&a);
            return;
        }
        // A running animation on this axis is removed first; otherwise its next step would write
        // its own target over the jump.
        lv_anim_delete(obj, exec);
        scroll_by_raw(obj, hor ? d : 0, hor ? 0 : d);
        lv_obj_send_event(obj, LV_EVENT_SCROLL_END, nullptr);
        return;
    }
    lv_anim_delete(obj, exec);
    if(lv_obj_send_event(obj, LV_EVENT_SCROLL_BEGIN, nullptr) != LV_RESULT_OK) return;
    scroll_by_raw(obj, hor ? d : 0, hor ? 0 : d);
    lv_obj_send_event(obj, LV_EVENT_SCROLL_END, nullptr);
}

// Returns the raw shift that aligns the span obj1..obj2 with area1..area2 as the snap mode asks.
// With START, area1 10 and obj1 40 give -30. With no snap the object only moves when it sticks
// out, and the start edge wins if it sticks out on both sides. An object fully inside gives 0.
int32_t snap_delta(lv_scroll_snap_t snap, int32_t area1, int32_t area2, int32_t obj1, int32_t obj2) {
    switch(snap) {
        case LV_SCROLL_SNAP_START: return area1 - obj1;
        case LV_SCROLL_SNAP_END: return area2 - obj2;
        case LV_SCROLL_SNAP_CENTER: return ((area1 + area2) - (obj1 + obj2)) / 2;
        default:
            if(obj1 < area1) return area1 - obj1;
            if(obj2 > area2) return area2 - obj2;
            return 0;
    }
}

} // namespace

void lv_obj_set_scrollbar_mode(lv_obj_t* obj, lv_scrollbar_mode_t mode) {
    lv_obj_spec_attr_t* sa = lv_obj_allocate_spec_attr(obj);
    if(sa->scrollbar_mode == mode) return;
    sa->scrollbar_mode = mode;
    lv_obj_invalidate(obj);
}
void lv_obj_set_scroll_dir(lv_obj_t* obj, lv_dir_t dir) {
    lv_obj_allocate_spec_attr(obj)->scroll_dir = dir;
}
void lv_obj_set_scroll_snap_x(lv_obj_t* obj, lv_scroll_snap_t align) {
    lv_obj_allocate_spec_attr(obj)->scroll_snap_x = align;
}
void lv_obj_set_scroll_snap_y(lv_obj_t* obj, lv_scroll_snap_t align) {
    lv_obj_allocate_spec_attr(obj)->scroll_snap_y = align;
}
lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t* obj) {
    return obj->spec_attr ? (lv_scrollbar_mode_t)obj->spec_attr->scrollbar_mode : LV_SCROLLBAR_MODE_AUTO;
}
lv_dir_t lv_obj_get_scroll_dir(const lv_obj_t* obj) {
    return obj->spec_attr ? (lv_dir_t)obj->spec_attr->scroll_dir : (lv_dir_t)LV_DIR_ALL;
}
lv_scroll_snap_t lv_obj_get_scroll_snap_x(const lv_obj_t* obj) {
    return obj->spec_attr ? (lv_scroll_snap_t)obj->spec_attr->scroll_snap_x : LV_SCROLL_SNAP_NONE;
}
lv_scroll_snap_t lv_obj_get_scroll_snap_y(const lv_obj_t* obj) {
    return obj->spec_attr ? (lv_scroll_snap_t)obj->spec_attr->scroll_snap_y : LV_SCROLL_SNAP_NONE;
}
int32_t lv_obj_get_scroll_x(const lv_obj_t* obj) {
    return obj->spec_attr ? -obj->spec_attr->scroll.x : 0;
}
int32_t lv_obj_get_scroll_y(const lv_obj_t* obj) {
    return obj->spec_attr ? -obj->spec_attr->scroll.y : 0;
}
int32_t lv_obj_get_scroll_top(lv_obj_t* obj) {
    return lv_obj_get_scroll_y(obj);
}
int32_t lv_obj_get_scroll_left(lv_obj_t* obj) {
    return lv_obj_get_scroll_x(obj);
}

// Pixels of content below the bottom of obj's content area, measured from coords.y2 less
// lv_obj_get_space_bottom. It uses the lowest visible, non-floating child's bottom plus its bottom
// margin. Example: y2 200, space 10, child bottom 250 and margin 5 give 65. The self-size term can
// outweigh this, and with no counted children only that term is used. A negative result means the
// content ends above the bottom edge.
int32_t lv_obj_get_scroll_bottom(lv_obj_t* obj) {
    int32_t child_res = LV_COORD_MIN;
    uint32_t cnt = lv_obj_get_child_count(obj);
    for(uint32_t i = 0; i < cnt; i++) {
        lv_obj_t* child = obj->spec_attr->children[i];
        if(lv_obj_has_flag_any(child, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) continue;
        child_res = LV_MAX(child_res, child->coords.y2 + lv_obj_get_style_margin_bottom(child, 0));
    }
    if(child_res != LV_COORD_MIN) child_res -= obj->coords.y2 - lv_obj_get_space_bottom(obj);
    int32_t self_h = lv_obj_get_self_height(obj) - lv_obj_get_content_height(obj) - lv_obj_get_scroll_y(obj);
    return LV_MAX(child_res, self_h);
}

// Horizontal mirror of lv_obj_get_scroll_bottom, using right edges and right margins.
int32_t lv_obj_get_scroll_right(lv_obj_t* obj) {
    int32_t child_res = LV_COORD_MIN;
    uint32_t cnt = lv_obj_get_child_count(obj);
    for(uint32_t i = 0; i < cnt; i++) {
        lv_obj_t* child = obj->spec_attr->children[i];
        if(lv_obj_has_flag_any(child, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) continue;
        child_res = LV_MAX(child_res, child->coords.x2 + lv_obj_get_style_margin_right(child, 0));
    }
    if(child_res != LV_COORD_MIN) child_res -= obj->coords.x2 - lv_obj_get_space_right(obj);
    int32_t self_w = lv_obj_get_self_width(obj) - lv_obj_get_content_width(obj) - lv_obj_get_scroll_x(obj);
    return LV_MAX(child_res, self_w);
}

// While an axis is animating, this reports where the scroll will end (the animation's raw end
// value negated), not the current position.
void lv_obj_get_scroll_end(lv_obj_t* obj, lv_point_t* end) {
    lv_anim_t* ax = lv_anim_get(obj, scroll_x_anim);
    lv_anim_t* ay = lv_anim_get(obj, scroll_y_anim);
    end->x = ax ? -ax->end_value : lv_obj_get_scroll_x(obj);
    end->y = ay ? -ay->end_value : lv_obj_get_scroll_y(obj);
}

// Each axis gets its own scroll_axis call, so an animated two-axis scroll sends two
// SCROLL_BEGIN/SCROLL_END pairs. A zero axis sends nothing.
void lv_obj_scroll_by(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en) {
    scroll_axis(obj, dx, true, anim_en);
    scroll_axis(obj, dy, false, anim_en);
}

// Clamps each axis's raw target into -(start extent + end extent)..0 before scrolling. Example:
// scroll_x 20 and scroll_right 30 give the range -50..0. From raw -20, dx -100 ends at -50 (a move
// of -30) and dx +100 ends at 0 (a move of +20).
void lv_obj_scroll_by_bounded(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en) {
    if(dx == 0 && dy == 0) return;
    // Layout is updated first so the extents read below match the current child positions.
    lv_obj_update_layout(obj);
    int32_t x_current = -lv_obj_get_scroll_x(obj);
    int32_t x_bounded = x_current + dx;
    if(x_bounded > 0) x_bounded = 0;
    if(x_bounded < 0) {
        int32_t scroll_max = lv_obj_get_scroll_left(obj) + lv_obj_get_scroll_right(obj);
        if(scroll_max < 0) scroll_max = 0;
        if(x_bounded < -scroll_max) x_bounded = -scroll_max;
    }
    int32_t y_current = -lv_obj_get_scroll_y(obj);
    int32_t y_bounded = y_current + dy;
    if(y_bounded > 0) y_bounded = 0;
    if(y_bounded < 0) {
        int32_t scroll_max = lv_obj_get_scroll_top(obj) + lv_obj_get_scroll_bottom(obj);
        if(scroll_max < 0) scroll_max = 0;
        if(y_bounded < -scroll_max) y_bounded = -scroll_max;
    }
    lv_obj_scroll_by(obj, x_bounded - x_current, y_bounded - y_current, anim_en);
}

void lv_obj_scroll_to(lv_obj_t* obj, int32_t x, int32_t y, lv_anim_enable_t anim_en) {
    lv_obj_scroll_to_x(obj, x, anim_en);
    lv_obj_scroll_to_y(obj, y, anim_en);
}
void lv_obj_scroll_to_x(lv_obj_t* obj, int32_t x, lv_anim_enable_t anim_en) {
    // The raw delta is current minus target: scrolled to 30 and asked for 50 gives -20.
    lv_obj_scroll_by(obj, lv_obj_get_scroll_x(obj) - x, 0, anim_en);
}
void lv_obj_scroll_to_y(lv_obj_t* obj, int32_t y, lv_anim_enable_t anim_en) {
    lv_obj_scroll_by(obj, 0, lv_obj_get_scroll_y(obj) - y, anim_en);
}

// Scrolls obj's parent so obj lands in the parent's content area according to the parent's snap
// mode, only on axes its scroll direction allows. A positive shift is capped by how far the parent
// is already scrolled. A negative shift is capped by the extent left at the end, with negative
// extents counting as zero.
void lv_obj_scroll_to_view(lv_obj_t* obj, lv_anim_enable_t anim_en) {
    lv_obj_t* parent = obj->parent;
    if(!parent) return;
    lv_obj_update_layout(obj);
    lv_area_t content;
    lv_obj_get_content_coords(parent, &content);
    int32_t dx = 0;
    int32_t dy = 0;
    lv_dir_t dir = lv_obj_get_scroll_dir(parent);
    if(dir & LV_DIR_VER) {
        dy = snap_delta(lv_obj_get_scroll_snap_y(parent), content.y1, content.y2, obj->coords.y1, obj->coords.y2);
        if(dy > 0) dy = LV_MIN(dy, lv_obj_get_scroll_top(parent));
        if(dy < 0) dy = LV_MAX(dy, -LV_MAX(lv_obj_get_scroll_bottom(parent), 0));
    }
    if(dir & LV_DIR_HOR) {
        dx = snap_delta(lv_obj_get_scroll_snap_x(parent), content.x1, content.x2, obj->coords.x1, obj->coords.x2);
        if(dx > 0) dx = LV_MIN(dx, lv_obj_get_scroll_left(parent));
        if(dx < 0) dx = LV_MAX(dx, -LV_MAX(lv_obj_get_scroll_right(parent), 0));
    }
    lv_obj_scroll_by(parent, dx, dy, anim_en);
}

// Starting at obj and moving toward the root, scrolls each scrollable parent to show the object on
// the path. Inner levels go first, so outer levels see updated coordinates.
void lv_obj_scroll_to_view_recursive(lv_obj_t* obj, lv_anim_enable_t anim_en) {
    for(lv_obj_t* o = obj; o && o->parent; o = o->parent) {
        if(lv_obj_has_flag(o->parent, LV_OBJ_FLAG_SCROLLABLE)) lv_obj_scroll_to_view(o, anim_en);
    }
}

// True while an animation with either scroll exec callback exists for obj; immediate scrolls never
// register one.
bool lv_obj_is_scrolling(const lv_obj_t* obj) {
    return lv_anim_get((void*)obj, scroll_x_anim) || lv_anim_get((void*)obj, scroll_y_anim);
}

void lv_obj_update_snap(lv_obj_t* obj, lv_anim_enable_t anim_en) {
    LV_UNUSED(obj);
    LV_UNUSED(anim_en);
}

// If content now ends above the bottom edge while the object is scrolled down, scrolls back by the
// smaller amount. Example: top 40 and bottom -15 scroll by 15. Objects without spec attributes
// hold no scroll offset and are skipped.
void lv_obj_readjust_scroll(lv_obj_t* obj, lv_anim_enable_t anim_en) {
    if(!obj->spec_attr) return;
    int32_t st = lv_obj_get_scroll_top(obj);
    int32_t sb = lv_obj_get_scroll_bottom(obj);
    if(sb < 0 && st > 0) lv_obj_scroll_by(obj, 0, LV_MIN(st, -sb), anim_en);
}

// Both areas start as 0,0,-1,-1, whose width of zero callers read as no bar. The vertical bar is
// drawn in ON mode, or in AUTO mode when there is extent above or below, and only with a positive
// scrollbar width.
void lv_obj_get_scrollbar_area(lv_obj_t* obj, lv_area_t* hor, lv_area_t* ver) {
    lv_area_set(hor, 0, 0, -1, -1);
    lv_area_set(ver, 0, 0, -1, -1);
    if(!lv_obj_has_flag(obj, LV_OBJ_FLAG_SCROLLABLE)) return;
    lv_scrollbar_mode_t mode = lv_obj_get_scrollbar_mode(obj);
    if(mode == LV_SCROLLBAR_MODE_OFF || mode == LV_SCROLLBAR_MODE_ACTIVE) return;
    int32_t st = lv_obj_get_scroll_top(obj);
    int32_t sb = lv_obj_get_scroll_bottom(obj);
    bool ver_draw = (lv_obj_get_scroll_dir(obj) & LV_DIR_VER) &&
                    (mode == LV_SCROLLBAR_MODE_ON || (mode == LV_SCROLLBAR_MODE_AUTO && (st > 0 || sb > 0)));
    int32_t width = lv_obj_get_style_width(obj, LV_PART_SCROLLBAR);
    if(!ver_draw || width <= 0) return;
    int32_t top = lv_obj_get_style_pad_top(obj, LV_PART_SCROLLBAR);
    int32_t bottom = lv_obj_get_style_pad_bottom(obj, LV_PART_SCROLLBAR);
    int32_t right = lv_obj_get_style_pad_right(obj, LV_PART_SCROLLBAR);
    int32_t obj_h = lv_obj_get_height(obj);
    // Thumb length is the track scaled by the visible fraction. Example: height 200 and pads 5/5
    // give track 190. Scroll top 100 and bottom 300 make content 600, so the thumb is 63 and the
    // leftover is 127. The thumb then starts 5 + 127*100/400 = 36 below the top edge.
    int32_t track = obj_h - top - bottom;
    int32_t scroll_h = LV_MAX(st, 0) + LV_MAX(sb, 0);
    int32_t content_h = obj_h + scroll_h;
    int32_t sb_h = LV_MAX(track * obj_h / content_h, 1);
    int32_t rem = track - sb_h;
    // The bar sits at the right edge, inset by the scrollbar's right padding, and is width pixels
    // wide inclusive.
    ver->x2 = obj->coords.x2 - right;
    ver->x1 = ver->x2 - width + 1;
    ver->y1 = obj->coords.y1 + top + (scroll_h > 0 ? rem * LV_MAX(st, 0) / scroll_h : 0);
    ver->y2 = ver->y1 + sb_h - 1;
}

void lv_obj_scrollbar_invalidate(lv_obj_t* obj) {
    lv_area_t hor;
    lv_area_t ver;
    lv_obj_get_scrollbar_area(obj, &hor, &ver);
    // Invalidates only the bar's area, not the whole object.
    if(lv_area_get_width(&ver) > 0) lv_obj_invalidate_area(obj, &ver);
}

void lv_obj_scrollbar_draw(lv_obj_t* obj, lv_layer_t* layer) {
    lv_area_t hor;
    lv_area_t ver;
    lv_obj_get_scrollbar_area(obj, &hor, &ver);
    if(lv_area_get_width(&ver) <= 0) return;
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    // The bar is filled with the SCROLLBAR part's rectangle styles.
    lv_obj_init_draw_rect_dsc(obj, LV_PART_SCROLLBAR, &dsc);
    lv_draw_rect(layer, &dsc, &ver);
}
