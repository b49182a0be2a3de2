// Position, size, alignment and the layout update of objects.
#include "lv_internal.h"

// The left space is the left padding plus the border width. The border counts only when its side
// mask includes the left side: pad 10 with a 2-pixel border on all sides gives 12, but a top-only
// border gives 10. The other three space getters use the same rule for their own side.
int32_t lv_obj_get_space_left(const lv_obj_t* obj) {
    int32_t bw = (lv_obj_get_style_border_side(obj, LV_PART_MAIN) & LV_BORDER_SIDE_LEFT)
                     ? lv_obj_get_style_border_width(obj, LV_PART_MAIN)
                     : 0;
    return lv_obj_get_style_pad_left(obj, LV_PART_MAIN) + bw;
}
int32_t lv_obj_get_space_right(const lv_obj_t* obj) {
    int32_t bw = (lv_obj_get_style_border_side(obj, LV_PART_MAIN) & LV_BORDER_SIDE_RIGHT)
                     ? lv_obj_get_style_border_width(obj, LV_PART_MAIN)
                     : 0;
    return lv_obj_get_style_pad_right(obj, LV_PART_MAIN) + bw;
}
int32_t lv_obj_get_space_top(const lv_obj_t* obj) {
    int32_t bw = (lv_obj_get_style_border_side(obj, LV_PART_MAIN) & LV_BORDER_SIDE_TOP)
                     ? lv_obj_get_style_border_width(obj, LV_PART_MAIN)
                     : 0;
    return lv_obj_get_style_pad_top(obj, LV_PART_MAIN) + bw;
}
int32_t lv_obj_get_space_bottom(const lv_obj_t* obj) {
    int32_t bw = (lv_obj_get_style_border_side(obj, LV_PART_MAIN) & LV_BORDER_SIDE_BOTTOM)
                     ? lv_obj_get_style_border_width(obj, LV_PART_MAIN)
                     : 0;
    return lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN) + bw;
}

namespace {

// A percentage is turned into an absolute value of ref using integer division, which truncates, so
// 50% of 201 gives 100. Plain coordinates are returned unchanged.
int32_t resolve_pct(int32_t v, int32_t ref) {
    return LV_COORD_IS_PCT(v) ? ref * LV_COORD_GET_PCT(v) / 100 : v;
}

// Both bounds are resolved against the same reference as the size. A content-sized max means no
// upper limit and a content-sized min means zero. Min is applied after max, so min wins when the
// two conflict: size 300 with min 200 and max 100 returns 200.
int32_t clamp_size(int32_t size, int32_t min, int32_t max, int32_t ref) {
    min = resolve_pct(min, ref);
    max = resolve_pct(max, ref);
    if(max == LV_SIZE_CONTENT) max = LV_COORD_MAX;
    if(min == LV_SIZE_CONTENT) min = 0;
    if(size > max) size = max;
    if(size < min) size = min;
    return size;
}

// These alignments measure x from the parent's left edge, so only such children can stretch the
// content width by their right edge.
bool is_left_aligned(lv_align_t align) {
    return align == LV_ALIGN_DEFAULT || align == LV_ALIGN_TOP_LEFT || align == LV_ALIGN_BOTTOM_LEFT ||
           align == LV_ALIGN_LEFT_MID;
}
bool is_top_aligned(lv_align_t align) {
    return align == LV_ALIGN_DEFAULT || align == LV_ALIGN_TOP_LEFT || align == LV_ALIGN_TOP_MID ||
           align == LV_ALIGN_TOP_RIGHT;
}

// Returns the width needed to hold the object's own content and its children, including its left
// and right space. Children placed by a layout, or aligned to the left, contribute their right
// edge plus right margin, measured from this object's left edge. scroll_x is added back so that
// scrolling does not shrink the result. Other alignments count only when their style x is 0. They
// then contribute their own width plus both margins and the left space, because their position
// depends on this width. Hidden and floating children are ignored.
int32_t calc_content_width(lv_obj_t* obj) {
    int32_t space_left = lv_obj_get_space_left(obj);
    int32_t space_right = lv_obj_get_space_right(obj);
    int32_t self_w = lv_obj_get_self_width(obj) + space_left + space_right;
    int32_t scroll_x = lv_obj_get_scroll_x(obj);
    // LV_COORD_MIN marks that no child has contributed yet.
    int32_t child_res = LV_COORD_MIN;
    uint32_t cnt = lv_obj_get_child_count(obj);
    for(uint32_t i = 0; i < cnt; i++) {
        lv_obj_t* child = obj->spec_attr->children[i];
        if(lv_obj_has_flag_any(child, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) continue;
        // A percentage of this width cannot size it.
        if(LV_COORD_IS_PCT(lv_obj_get_style_width(child, LV_PART_MAIN)) && !child->w_layout) continue;
        int32_t mr = lv_obj_get_style_margin_right(child, LV_PART_MAIN);
        if(lv_obj_is_layout_positioned(child) || is_left_aligned(lv_obj_get_style_align(child, LV_PART_MAIN))) {
            // Coords are absolute, so this distance already includes the left space. A child with
            // x2 149, margin 0, no scroll, in an object with x1 50 gives 149 - 50 + 1 = 100.
            child_res = LV_MAX(child_res, child->coords.x2 + mr + scroll_x - obj->coords.x1 + 1);
        } else if(lv_obj_get_style_x(child, LV_PART_MAIN) == 0) {
            child_res = LV_MAX(child_res, lv_area_get_width(&child->coords) + space_left + mr +
                                              lv_obj_get_style_margin_left(child, LV_PART_MAIN));
        }
    }
    // With no contributing child, only the self size plus both spaces remains.
    if(child_res == LV_COORD_MIN) return self_w;
    // The right space is added once, after the maximum is found.
    child_res += space_right;
    return LV_MAX(child_res, self_w);
}

// Mirrors calc_content_width on the vertical axis, using the top and bottom space, scroll_y, the
// vertical margins and the top alignments.
int32_t calc_content_height(lv_obj_t* obj) {
    int32_t space_top = lv_obj_get_space_top(obj);
    int32_t space_bottom = lv_obj_get_space_bottom(obj);
    int32_t self_h = lv_obj_get_self_height(obj) + space_top + space_bottom;
    int32_t scroll_y = lv_obj_get_scroll_y(obj);
    int32_t child_res = LV_COORD_MIN;
    uint32_t cnt = lv_obj_get_child_count(obj);
    for(uint32_t i = 0; i < cnt; i++) {
        lv_obj_t* child = obj->spec_attr->children[i];
        if(lv_obj_has_flag_any(child, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) continue;
        if(LV_COORD_IS_PCT(lv_obj_get_style_height(child, LV_PART_MAIN)) && !child->h_layout) continue;
        int32_t mb = lv_obj_get_style_margin_bottom(child, LV_PART_MAIN);
        if(lv_obj_is_layout_positioned(child) || is_top_aligned(lv_obj_get_style_align(child, LV_PART_MAIN))) {
            child_res = LV_MAX(child_res, child->coords.y2 + mb + scroll_y - obj->coords.y1 + 1);
        } else if(lv_obj_get_style_y(child, LV_PART_MAIN) == 0) {
            child_res = LV_MAX(child_res, lv_area_get_height(&child->coords) + space_top + mb +
                                              lv_obj_get_style_margin_top(child, LV_PART_MAIN));
        }
    }
    if(child_res == LV_COORD_MIN) return self_h;
    child_res += space_bottom;
    return LV_MAX(child_res, self_h);
}

} // namespace

// Computes the size from the styles; true when it changed.
bool lv_obj_refr_size_internal(lv_obj_t* obj) {
    // A screen, which has no parent, takes the display resolution. Other objects size from their
    // styles against the parent's content size. Only x2 and y2 are moved, so the top-left corner
    // stays where it is.
    int32_t w;
    int32_t h;
    lv_obj_t* parent = obj->parent;
    if(!parent) {
        lv_display_t* disp = lv_obj_get_display(obj);
        // Without a display no size can be derived, and no change is reported.
        if(!disp) return false;
        w = lv_display_get_horizontal_resolution(disp);
        h = lv_display_get_vertical_resolution(disp);
    } else {
        int32_t parent_w = lv_obj_get_content_width(parent);
        int32_t parent_h = lv_obj_get_content_height(parent);
        // When a layout owns the width, the current width is kept and only compared, so the style
        // cannot override it.
        if(obj->w_layout) {
            w = lv_obj_get_width(obj);
        } else {
            int32_t ws = lv_obj_get_style_width(obj, LV_PART_MAIN);
            // A percentage uses the parent's content width: 50% in a parent 300 wide with 10
            // padding on each side gives 280 / 2 = 140.
            w = ws == LV_SIZE_CONTENT ? calc_content_width(obj) : resolve_pct(ws, parent_w);
            w = clamp_size(w, lv_obj_get_style_min_width(obj, LV_PART_MAIN),
                           lv_obj_get_style_max_width(obj, LV_PART_MAIN), parent_w);
        }
        if(obj->h_layout) {
            h = lv_obj_get_height(obj);
        } else {
            int32_t hs = lv_obj_get_style_height(obj, LV_PART_MAIN);
            h = hs == LV_SIZE_CONTENT ? calc_content_height(obj) : resolve_pct(hs, parent_h);
            h = clamp_size(h, lv_obj_get_style_min_height(obj, LV_PART_MAIN),
                           lv_obj_get_style_max_height(obj, LV_PART_MAIN), parent_h);
        }
    }
    // Clamping keeps a negative resolved size from producing an inverted area.
    if(w < 0) w = 0;
    if(h < 0) h = 0;
    // An unchanged size returns false with no redraw and no events.
    if(lv_obj_get_width(obj) == w && lv_obj_get_height(obj) == h) return false;
    // Invalidating both before and after the change redraws the old area and the new one.
    lv_obj_invalidate(obj);
    // The pre-change coordinates go with SIZE_CHANGED so handlers can compare the old size with
    // the new.
    lv_area_t ori = obj->coords;
    obj->coords.x2 = obj->coords.x1 + w - 1;
    obj->coords.y2 = obj->coords.y1 + h - 1;
    lv_obj_send_event(obj, LV_EVENT_SIZE_CHANGED, &ori);
    if(parent) lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, obj);
    lv_obj_invalidate(obj);
    return true;
}

namespace {

// Children are updated before their parent, so a content-sized parent measures children whose
// sizes are already fresh. layout_inv is cleared before the work. Marking the object dirty during
// the work therefore sets it again, and the screen flag starts another round in
// lv_obj_update_layout.
void layout_update_core(lv_obj_t* obj) {
    uint32_t cnt = lv_obj_get_child_count(obj);
    for(uint32_t i = 0; i < cnt; i++) layout_update_core(obj->spec_attr->children[i]);
    if(obj->layout_inv) {
        obj->layout_inv = 0;
        lv_obj_refr_size_internal(obj);
        lv_obj_refresh_pos(obj);
        // Flex runs only when there are children to arrange, and only after this object's own size
        // and position are settled.
        if(cnt > 0 && lv_obj_get_style_layout(obj, LV_PART_MAIN) == LV_LAYOUT_FLEX) lv_flex_update(obj);
    }
}

// A single file-scope guard, shared by every screen, that stops a nested layout update.
bool layout_running;

} // namespace

void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y) {
    lv_obj_set_x(obj, x);
    lv_obj_set_y(obj, y);
}
// The style is written only when the value differs. The size setters below write unconditionally.
void lv_obj_set_x(lv_obj_t* obj, int32_t x) {
    if(lv_obj_get_style_x(obj, LV_PART_MAIN) != x) lv_obj_set_style_x(obj, x, 0);
}
void lv_obj_set_y(lv_obj_t* obj, int32_t y) {
    if(lv_obj_get_style_y(obj, LV_PART_MAIN) != y) lv_obj_set_style_y(obj, y, 0);
}
void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h) {
    lv_obj_set_width(obj, w);
    lv_obj_set_height(obj, h);
}
void lv_obj_set_width(lv_obj_t* obj, int32_t w) {
    lv_obj_set_style_width(obj, w, 0);
}
void lv_obj_set_height(lv_obj_t* obj, int32_t h) {
    lv_obj_set_style_height(obj, h, 0);
}
// The content width becomes a total width by adding the current space: content 100 with pad 10 and
// a 2-pixel border on each side gives 124. Later padding changes do not adjust it.
void lv_obj_set_content_width(lv_obj_t* obj, int32_t w) {
    lv_obj_set_width(obj, w + lv_obj_get_space_left(obj) + lv_obj_get_space_right(obj));
}
void lv_obj_set_content_height(lv_obj_t* obj, int32_t h) {
    lv_obj_set_height(obj, h + lv_obj_get_space_top(obj) + lv_obj_get_space_bottom(obj));
}
// The style stores the layout as 16 bits, so any higher bits are dropped by the cast.
void lv_obj_set_layout(lv_obj_t* obj, uint32_t layout) {
    lv_obj_set_style_layout(obj, (uint16_t)layout, 0);
    lv_obj_mark_layout_as_dirty(obj);
}
// No parent means no layout, so a screen is never layout-positioned.
bool lv_obj_is_layout_positioned(const lv_obj_t* obj) {
    if(lv_obj_has_flag_any(obj, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_FLOATING)) return false;
    return obj->parent && lv_obj_get_style_layout(obj->parent, LV_PART_MAIN) != LV_LAYOUT_NONE;
}
// Both flags are needed: lv_obj_update_layout tests the screen flag, and layout_update_core tests
// the object flag.
void lv_obj_mark_layout_as_dirty(lv_obj_t* obj) {
    obj->layout_inv = 1;
    lv_obj_get_screen(obj)->scr_layout_inv = 1;
}
// The whole screen is updated, not just obj. Passes repeat while a pass marks something dirty, but
// stop after 64 rounds, which can leave the screen still dirty.
void lv_obj_update_layout(const lv_obj_t* obj) {
    if(layout_running) return; // a layout step that asks again
    layout_running = true;
    lv_obj_t* scr = lv_obj_get_screen(obj);
    for(int rounds = 0; scr->scr_layout_inv && rounds < 64; rounds++) {
        scr->scr_layout_inv = 0;
        layout_update_core(scr);
    }
    layout_running = false;
}
// Only the alignment changes; the stored x and y offsets are kept.
void lv_obj_set_align(lv_obj_t* obj, lv_align_t align) {
    lv_obj_set_style_align(obj, align, 0);
}
void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs) {
    lv_obj_set_style_align(obj, align, 0);
    lv_obj_set_pos(obj, x_ofs, y_ofs);
}

// The layout is brought up to date first, so the sizes and coordinates read here are current. A
// null base means the parent. The result is stored as a TOP_LEFT style position relative to the
// parent's content area.
void lv_obj_align_to(lv_obj_t* obj, const lv_obj_t* base, lv_align_t align, int32_t x_ofs, int32_t y_ofs) {
    lv_obj_update_layout(obj);
    lv_obj_t* parent = obj->parent;
    if(base == nullptr) base = parent;
    int32_t pleft = lv_obj_get_space_left(parent);
    int32_t ptop = lv_obj_get_space_top(parent);
    int32_t bleft = lv_obj_get_space_left(base);
    int32_t btop = lv_obj_get_space_top(base);
    int32_t w = lv_obj_get_width(obj);
    int32_t h = lv_obj_get_height(obj);
    int32_t bw = lv_obj_get_width(base);
    int32_t bh = lv_obj_get_height(base);
    int32_t cw = lv_obj_get_content_width(base);
    int32_t ch = lv_obj_get_content_height(base);
    int32_t x = 0;
    int32_t y = 0;
    // Inner alignments place obj in the base's content box, shifted by the base's left and top
    // space. OUT_ alignments place it against the base's outer box: OUT_RIGHT_MID with bh 100 and
    // h 20 gives x = bw and y = 40.
    switch(align) {
        case LV_ALIGN_DEFAULT:
        case LV_ALIGN_TOP_LEFT: x = bleft; y = btop; break;
        case LV_ALIGN_TOP_MID: x = cw / 2 - w / 2 + bleft; y = btop; break;
        case LV_ALIGN_TOP_RIGHT: x = cw - w + bleft; y = btop; break;
        case LV_ALIGN_BOTTOM_LEFT: x = bleft; y = ch - h + btop; break;
        case LV_ALIGN_BOTTOM_MID: x = cw / 2 - w / 2 + bleft; y = ch - h + btop; break;
        case LV_ALIGN_BOTTOM_RIGHT: x = cw - w + bleft; y = ch - h + btop; break;
        case LV_ALIGN_LEFT_MID: x = bleft; y = ch / 2 - h / 2 + btop; break;
        case LV_ALIGN_RIGHT_MID: x = cw - w + bleft; y = ch / 2 - h / 2 + btop; break;
        case LV_ALIGN_CENTER: x = cw / 2 - w / 2 + bleft; y = ch / 2 - h / 2 + btop; break;
        case LV_ALIGN_OUT_TOP_LEFT: x = 0; y = -h; break;
        case LV_ALIGN_OUT_TOP_MID: x = bw / 2 - w / 2; y = -h; break;
        case LV_ALIGN_OUT_TOP_RIGHT: x = bw - w; y = -h; break;
        case LV_ALIGN_OUT_BOTTOM_LEFT: x = 0; y = bh; break;
        case LV_ALIGN_OUT_BOTTOM_MID: x = bw / 2 - w / 2; y = bh; break;
        case LV_ALIGN_OUT_BOTTOM_RIGHT: x = bw - w; y = bh; break;
        case LV_ALIGN_OUT_LEFT_TOP: x = -w; y = 0; break;
        case LV_ALIGN_OUT_LEFT_MID: x = -w; y = bh / 2 - h / 2; break;
        case LV_ALIGN_OUT_LEFT_BOTTOM: x = -w; y = bh - h; break;
        case LV_ALIGN_OUT_RIGHT_TOP: x = bw; y = 0; break;
        case LV_ALIGN_OUT_RIGHT_MID: x = bw; y = bh / 2 - h / 2; break;
        case LV_ALIGN_OUT_RIGHT_BOTTOM: x = bw; y = bh - h; break;
        // An unlisted alignment leaves 0,0, so only the offsets and the base's position apply.
        default: break;
    }
    // This converts a base-relative position to a parent-content-relative one, which
    // lv_obj_move_to later reverses. Base x1 120, parent x1 100, pleft 10 and no scroll give x 10;
    // move_to then gives 100 + 10 + 10 = 120.
    x += x_ofs + base->coords.x1 - parent->coords.x1 + lv_obj_get_scroll_left(parent) - pleft;
    y += y_ofs + base->coords.y1 - parent->coords.y1 + lv_obj_get_scroll_top(parent) - ptop;
    // TOP_LEFT is forced so lv_obj_refresh_pos does not add an alignment shift on top of the
    // computed position.
    lv_obj_set_style_align(obj, LV_ALIGN_TOP_LEFT, 0);
    lv_obj_set_pos(obj, x, y);
}

// Objects placed by a layout are skipped because the layout sets their coordinates. Otherwise
// style x and y, with percentages of the parent's content size, are shifted by the alignment.
// CENTER with pw 200, w 50 and x 0 gives 75. TOP_LEFT, DEFAULT and the OUT_ values add nothing.
void lv_obj_refresh_pos(lv_obj_t* obj) {
    if(lv_obj_is_layout_positioned(obj)) return;
    lv_obj_t* parent = obj->parent;
    if(!parent) return;
    int32_t pw = lv_obj_get_content_width(parent);
    int32_t ph = lv_obj_get_content_height(parent);
    int32_t x = resolve_pct(lv_obj_get_style_x(obj, LV_PART_MAIN), pw);
    int32_t y = resolve_pct(lv_obj_get_style_y(obj, LV_PART_MAIN), ph);
    int32_t w = lv_obj_get_width(obj);
    int32_t h = lv_obj_get_height(obj);
    switch(lv_obj_get_style_align(obj, LV_PART_MAIN)) {
        case LV_ALIGN_TOP_MID: x += pw / 2 - w / 2; break;
        case LV_ALIGN_TOP_RIGHT: x += pw - w; break;
        case LV_ALIGN_LEFT_MID: y += ph / 2 - h / 2; break;
        case LV_ALIGN_BOTTOM_LEFT: y += ph - h; break;
        case LV_ALIGN_BOTTOM_MID:
            x += pw / 2 - w / 2;
            y += ph - h;
            break;
        case LV_ALIGN_BOTTOM_RIGHT:
            x += pw - w;
            y += ph - h;
            break;
        case LV_ALIGN_RIGHT_MID:
            x += pw - w;
            y += ph / 2 - h / 2;
            break;
        case LV_ALIGN_CENTER:
            x += pw / 2 - w / 2;
            y += ph / 2 - h / 2;
            break;
        default: break;
    }
    lv_obj_move_to(obj, x, y);
}

// x and y are relative to the parent's content area. They are made absolute by adding the parent's
// x1 and left space, and the style translation is added. Parent scroll is subtracted except for
// floating objects, which therefore stay fixed while the parent scrolls.
void lv_obj_move_to(lv_obj_t* obj, int32_t x, int32_t y) {
    lv_obj_t* parent = obj->parent;
    if(parent) {
        x += parent->coords.x1 + lv_obj_get_space_left(parent);
        y += parent->coords.y1 + lv_obj_get_space_top(parent);
        if(!lv_obj_has_flag(obj, LV_OBJ_FLAG_FLOATING)) {
            x -= lv_obj_get_scroll_x(parent);
            y -= lv_obj_get_scroll_y(parent);
        }
    }
    x += lv_obj_get_style_translate_x(obj, LV_PART_MAIN);
    y += lv_obj_get_style_translate_y(obj, LV_PART_MAIN);
    int32_t dx = x - obj->coords.x1;
    int32_t dy = y - obj->coords.y1;
    // Returning early avoids redraws when nothing moves.
    if(dx == 0 && dy == 0) return;
    lv_obj_invalidate(obj);
    lv_area_move(&obj->coords, dx, dy);
    // Passing false moves floating children together with their parent.
    lv_obj_move_children_by(obj, dx, dy, false);
    lv_obj_invalidate(obj);
}

// Shifts the coordinates of the whole subtree without redraws or events. ignore_floating filters
// only direct children; deeper levels always move.
void lv_obj_move_children_by(lv_obj_t* obj, int32_t x_diff, int32_t y_diff, bool ignore_floating) {
    uint32_t cnt = lv_obj_get_child_count(obj);
    for(uint32_t i = 0; i < cnt; i++) {
        lv_obj_t* child = obj->spec_attr->children[i];
        if(ignore_floating && lv_obj_has_flag(child, LV_OBJ_FLAG_FLOATING)) continue;
        lv_area_move(&child->coords, x_diff, y_diff);
        lv_obj_move_children_by(child, x_diff, y_diff, false);
    }
}

void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords) {
    *coords = obj->coords;
}
// This undoes the scroll and space conversion of lv_obj_move_to. Translation is not removed, so
// the result includes it.
int32_t lv_obj_get_x(const lv_obj_t* obj) {
    const lv_obj_t* parent = obj->parent;
    if(!parent) return obj->coords.x1;
    return obj->coords.x1 - parent->coords.x1 + lv_obj_get_scroll_x(parent) - lv_obj_get_space_left(parent);
}
// This is x plus width, one past the last column, unlike the inclusive coords.x2: x 10 with width
// 50 gives 60.
int32_t lv_obj_get_x2(const lv_obj_t* obj) {
    return lv_obj_get_x(obj) + lv_obj_get_width(obj);
}
int32_t lv_obj_get_y(const lv_obj_t* obj) {
    const lv_obj_t* parent = obj->parent;
    if(!parent) return obj->coords.y1;
    return obj->coords.y1 - parent->coords.y1 + lv_obj_get_scroll_y(parent) - lv_obj_get_space_top(parent);
}
int32_t lv_obj_get_y2(const lv_obj_t* obj) {
    return lv_obj_get_y(obj) + lv_obj_get_height(obj);
}
// Returns the style value as set, with any percentage left unresolved.
int32_t lv_obj_get_x_aligned(const lv_obj_t* obj) {
    return lv_obj_get_style_x(obj, LV_PART_MAIN);
}
int32_t lv_obj_get_y_aligned(const lv_obj_t* obj) {
    return lv_obj_get_style_y(obj, LV_PART_MAIN);
}
int32_t lv_obj_get_width(const lv_obj_t* obj) {
    return lv_area_get_width(&obj->coords);
}
int32_t lv_obj_get_height(const lv_obj_t* obj) {
    return lv_area_get_height(&obj->coords);
}
// The result is negative when the space exceeds the width.
int32_t lv_obj_get_content_width(const lv_obj_t* obj) {
    return lv_obj_get_width(obj) - lv_obj_get_space_left(obj) - lv_obj_get_space_right(obj);
}
int32_t lv_obj_get_content_height(const lv_obj_t* obj) {
    return lv_obj_get_height(obj) - lv_obj_get_space_top(obj) - lv_obj_get_space_bottom(obj);
}
void lv_obj_get_content_coords(const lv_obj_t* obj, lv_area_t* area) {
    *area = obj->coords;
    area->x1 += lv_obj_get_space_left(obj);
    area->x2 -= lv_obj_get_space_right(obj);
    area->y1 += lv_obj_get_space_top(obj);
    area->y2 -= lv_obj_get_space_bottom(obj);
}
// Event handlers fill the point, and the result stays 0 if none does. Width and height each send
// their own event.
int32_t lv_obj_get_self_width(const lv_obj_t* obj) {
    lv_point_t p = {0, 0};
    lv_obj_send_event((lv_obj_t*)obj, LV_EVENT_GET_SELF_SIZE, &p);
    return p.x;
}
int32_t lv_obj_get_self_height(const lv_obj_t* obj) {
    lv_point_t p = {0, 0};
    lv_obj_send_event((lv_obj_t*)obj, LV_EVENT_GET_SELF_SIZE, &p);
    return p.y;
}
// Only content-sized objects depend on their self size, so only they are marked dirty. The return
// value tells whether that happened.
bool lv_obj_refresh_self_size(lv_obj_t* obj) {
    int32_t w = lv_obj_get_style_width(obj, LV_PART_MAIN);
    int32_t h = lv_obj_get_style_height(obj, LV_PART_MAIN);
    if(w != LV_SIZE_CONTENT && h != LV_SIZE_CONTENT) return false;
    lv_obj_mark_layout_as_dirty(obj);
    return true;
}

// The area is copied so the caller's rectangle is not clipped. Only the visible part is sent to
// the display.
void lv_obj_invalidate_area(const lv_obj_t* obj, const lv_area_t* area) {
    lv_display_t* disp = lv_obj_get_display(obj);
    if(!disp || !lv_display_is_invalidation_enabled(disp)) return;
    lv_area_t a = *area;
    if(!lv_obj_area_is_visible(obj, &a)) return;
    lv_display_invalidate_area(disp, &a);
}

// The area grows by ext_draw_size on every side to cover drawing outside coords: ext 5 turns
// 100x50 into 110x60.
void lv_obj_invalidate(const lv_obj_t* obj) {
    lv_area_t a = obj->coords;
    int32_t ext = obj->spec_attr ? obj->spec_attr->ext_draw_size : 0;
    lv_area_increase(&a, ext, ext);
    lv_obj_invalidate_area(obj, &a);
}

// Clips area in place to the display and to every ancestor that does not let children overflow. It
// returns false when the object or an ancestor is hidden, or when nothing is left.
bool lv_obj_area_is_visible(const lv_obj_t* obj, lv_area_t* area) {
    if(lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN)) return false;
    lv_display_t* disp = lv_obj_get_display(obj);
    if(!disp) return false;
    // The display area in absolute coordinates, from 0 to resolution minus 1.
    lv_area_t scr = {0, 0, disp->hor_res - 1, disp->ver_res - 1};
    if(!lv_area_intersect(area, area, &scr)) return false;
    // Clipped by every parent that does not let its children overflow.
    for(const lv_obj_t* p = obj->parent; p; p = p->parent) {
        if(lv_obj_has_flag(p, LV_OBJ_FLAG_HIDDEN)) return false;
        if(!lv_obj_has_flag(p, LV_OBJ_FLAG_OVERFLOW_VISIBLE)) {
            if(!lv_area_intersect(area, area, &p->coords)) return false;
        }
    }
    return true;
}

// Only the object's coords are tested; ext_draw_size is not added here.
bool lv_obj_is_visible(const lv_obj_t* obj) {
    lv_area_t a = obj->coords;
    return lv_obj_area_is_visible(obj, &a);
}
