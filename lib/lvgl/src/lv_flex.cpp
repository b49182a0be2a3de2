// The flex layout.
#include "lv_internal.h"

namespace {

// Flow settings read once from the container's style. row makes width the main axis (height for a
// column), wrap allows several tracks, and rev walks the children from last to first.
struct Flex {
    bool row;
    bool wrap;
    bool rev;
    lv_flex_align_t main_place;
    lv_flex_align_t cross_place;
    lv_flex_align_t track_place;
};

// Totals for one track, filled by find_track_end. track_fix_main_size sums the fixed items' sizes,
// all margins and the gaps between items. A grow item adds only its margins and gap.
// track_main_size becomes the full max_main as soon as any grow item is present.
struct Track {
    int32_t track_cross_size;
    int32_t track_main_size;
    int32_t track_fix_main_size;
    uint32_t item_cnt;
    uint32_t grow_item_cnt;
    uint32_t grow_sum;
};

// Maps a layout position to a child index, reversed under f.rev: with 5 children, k = 0 gives
// child 4. k must be below the child count.
lv_obj_t* item_at(lv_obj_t* cont, uint32_t k, const Flex& f) {
    uint32_t cnt = lv_obj_get_child_count(cont);
    return cont->spec_attr->children[f.rev ? cnt - 1 - k : k];
}

int32_t main_size(const lv_obj_t* item, const Flex& f) {
    return f.row ? lv_obj_get_width(item) : lv_obj_get_height(item);
}
int32_t cross_size(const lv_obj_t* item, const Flex& f) {
    return f.row ? lv_obj_get_height(item) : lv_obj_get_width(item);
}
int32_t main_margins(const lv_obj_t* item, const Flex& f) {
    return f.row ? lv_obj_get_style_margin_left(item, 0) + lv_obj_get_style_margin_right(item, 0)
                 : lv_obj_get_style_margin_top(item, 0) + lv_obj_get_style_margin_bottom(item, 0);
}
int32_t cross_margins(const lv_obj_t* item, const Flex& f) {
    return f.row ? lv_obj_get_style_margin_top(item, 0) + lv_obj_get_style_margin_bottom(item, 0)
                 : lv_obj_get_style_margin_left(item, 0) + lv_obj_get_style_margin_right(item, 0);
}

// Turns the free space (max_size - content_size) into an offset added to *start_pos and a gap
// between items. START and unknown values leave the start alone with gap 0. With 0 or 1 items the
// three spacing modes fall back to CENTER, which also keeps item_cnt - 1 from being a zero
// divisor.
void place_content(lv_flex_align_t place, int32_t max_size, int32_t content_size, uint32_t item_cnt,
                   int32_t* start_pos, int32_t* gap) {
    if(item_cnt <= 1) {
        if(place == LV_FLEX_ALIGN_SPACE_BETWEEN || place == LV_FLEX_ALIGN_SPACE_AROUND ||
           place == LV_FLEX_ALIGN_SPACE_EVENLY)
            place = LV_FLEX_ALIGN_CENTER;
    }
    switch(place) {
        case LV_FLEX_ALIGN_CENTER:
            *gap = 0;
            *start_pos += (max_size - content_size) / 2;
            break;
        case LV_FLEX_ALIGN_END:
            *gap = 0;
            *start_pos += max_size - content_size;
            break;
        // item_cnt is at least 2 here. Example: max 100, content 70, 3 items gives a gap of 15 and
        // no start offset. Negative free space gives a negative gap, truncated toward zero.
        case LV_FLEX_ALIGN_SPACE_BETWEEN: *gap = (max_size - content_size) / (int32_t)(item_cnt - 1); break;
        // Half a gap goes before the first item. Example: 30 free over 3 items gives gap 10 and
        // start +5.
        case LV_FLEX_ALIGN_SPACE_AROUND:
            *gap += (max_size - content_size) / (int32_t)item_cnt;
            *start_pos += *gap / 2;
            break;
        // Example: max 100, content 70, 2 items gives gap 30 / 3 = 10, and the first item starts
        // 10 in.
        case LV_FLEX_ALIGN_SPACE_EVENLY:
            *gap = (max_size - content_size) / (int32_t)(item_cnt + 1);
            *start_pos += *gap;
            break;
        default: *gap = 0; break;
    }
}

// Collects the items of the track starting at k; returns the first of the next.
uint32_t find_track_end(lv_obj_t* cont, const Flex& f, uint32_t k, int32_t max_main, int32_t item_gap, Track* t) {
    *t = Track{};
    uint32_t cnt = lv_obj_get_child_count(cont);
    uint32_t start = k;
    while(k < cnt) {
        lv_obj_t* item = item_at(cont, k, f);
        // Children the layout does not position are skipped but stay inside the returned range, so
        // children_repos meets them again and skips them too.
        if(!lv_obj_is_layout_positioned(item)) {
            k++;
            continue;
        }
        // A forced new track only takes effect when wrapping and the current track already holds
        // an item.
        if(f.wrap && k != start && t->item_cnt > 0 && lv_obj_has_flag(item, LV_OBJ_FLAG_FLEX_IN_NEW_TRACK)) break;
        uint8_t grow = lv_obj_get_style_flex_grow(item, LV_PART_MAIN);
        // A grow item's own size is decided later from the free space, so it never causes a wrap.
        if(grow) {
            t->grow_item_cnt++;
            t->grow_sum += grow;
            t->track_fix_main_size += main_margins(item, f) + item_gap;
        } else {
            int32_t item_size = main_size(item, f) + main_margins(item, f);
            // An item that would overflow starts the next track, unless the track is still empty.
            // An item wider than max_main therefore gets a track of its own. Example: max 100, gap
            // 10, items 40 and 50: after the first the total is 50, and 50 + 50 is not over 100,
            // so both fit.
            if(f.wrap && t->item_cnt > 0 && t->track_fix_main_size + item_size > max_main) break;
            t->track_fix_main_size += item_size + item_gap;
        }
        t->track_cross_size = LV_MAX(t->track_cross_size, cross_size(item, f) + cross_margins(item, f));
        t->item_cnt++;
        k++;
    }
    // Removes the gap that was added after the last item.
    if(t->item_cnt > 0) t->track_fix_main_size -= item_gap;
    t->track_main_size = t->grow_item_cnt ? max_main : t->track_fix_main_size;
    // Ensures the returned index always moves past start, so the callers' track loops always
    // advance.
    if(k == start) k++;
    return k;
}

// Clamps negative sizes to 0 and does nothing when the size is unchanged. Otherwise it invalidates
// the old and new areas and sends SIZE_CHANGED with the old coordinates as param.
void set_item_main_size(lv_obj_t* item, const Flex& f, int32_t size) {
    if(size < 0) size = 0;
    if(main_size(item, f) == size) return;
    lv_obj_invalidate(item);
    lv_area_t ori = item->coords;
    if(f.row) lv_area_set_width(&item->coords, size);
    else lv_area_set_height(&item->coords, size);
    lv_obj_send_event(item, LV_EVENT_SIZE_CHANGED, &ori);
    lv_obj_invalidate(item);
}

void children_repos(lv_obj_t* cont, const Flex& f, uint32_t start, uint32_t end, int32_t abs_x, int32_t abs_y,
                    int32_t max_main, int32_t item_gap, const Track& t) {
    // The space the grow items share. It is clamped so that fixed content already overflowing
    // leaves grow items at size 0.
    int32_t free_space = max_main - t.track_fix_main_size;
    if(free_space < 0) free_space = 0;
    int32_t grow_left = free_space;
    uint32_t grow_sum_left = t.grow_sum;

    int32_t main_pos = 0;
    int32_t place_gap = 0;
    place_content(f.main_place, max_main, t.track_main_size, t.item_cnt, &main_pos, &place_gap);

    for(uint32_t k = start; k < end; k++) {
        lv_obj_t* item = item_at(cont, k, f);
        if(!lv_obj_is_layout_positioned(item)) continue;
        uint8_t grow = lv_obj_get_style_flex_grow(item, LV_PART_MAIN);
        if(grow) {
            // Each grow item takes its share; the last one takes what is left.
            int32_t size = grow_sum_left == grow ? grow_left : free_space * grow / (int32_t)t.grow_sum;
            grow_left -= size;
            grow_sum_left -= grow;
            // The flag records that the layout, not the style, owns this size. When an item stops
            // growing, the flag is cleared and the item's layout is marked dirty so its size is
            // refreshed.
            if(f.row) item->w_layout = 1;
            else item->h_layout = 1;
            set_item_main_size(item, f, size);
        } else if(f.row ? item->w_layout : item->h_layout) {
            if(f.row) item->w_layout = 0;
            else item->h_layout = 0;
            lv_obj_mark_layout_as_dirty(item);
        }
        int32_t cross_pos = 0;
        // item_cross includes the margins; with START, cross_pos stays 0. Example for CENTER: a
        // track of 7 rounds to 8, so an item of 4 sits at offset 2.
        int32_t item_cross = cross_size(item, f) + cross_margins(item, f);
        // The track size is rounded up to even, so that an item does not move
        // by one pixel when the track grows by one.
        if(f.cross_place == LV_FLEX_ALIGN_CENTER) cross_pos = (((t.track_cross_size + 1) & ~1) - item_cross) / 2;
        else if(f.cross_place == LV_FLEX_ALIGN_END) cross_pos = t.track_cross_size - item_cross;

        int32_t tr_x = lv_obj_get_style_translate_x(item, LV_PART_MAIN);
        int32_t tr_y = lv_obj_get_style_translate_y(item, LV_PART_MAIN);
        int32_t ml = lv_obj_get_style_margin_left(item, 0);
        int32_t mt = lv_obj_get_style_margin_top(item, 0);
        // The left and top margins are added here, while main_pos advances by both margins of each
        // item.
        int32_t x = abs_x + tr_x + ml + (f.row ? main_pos : cross_pos);
        int32_t y = abs_y + tr_y + mt + (f.row ? cross_pos : main_pos);
        int32_t dx = x - item->coords.x1;
        int32_t dy = y - item->coords.y1;
        // Moves the item and its children by the same delta, invalidating before and after so both
        // the old and new areas redraw. Items already in place cost nothing.
        if(dx || dy) {
            lv_obj_invalidate(item);
            lv_area_move(&item->coords, dx, dy);
            lv_obj_move_children_by(item, dx, dy, false);
            lv_obj_invalidate(item);
        }
        // Uses the size after any grow resize, so the following items sit right after it.
        main_pos += main_size(item, f) + main_margins(item, f) + item_gap + place_gap;
    }
}

} // namespace

// Runs in two passes. The first runs only when track_place is not START and measures all tracks to
// get the cross-axis start and the extra track gap. The second places each track. The origin
// subtracts the scroll offset, so items follow the scrolled content.
void lv_flex_update(lv_obj_t* cont) {
    lv_flex_flow_t flow = lv_obj_get_style_flex_flow(cont, LV_PART_MAIN);
    Flex f;
    f.row = (flow & LV_FLEX_COLUMN) == 0;
    f.wrap = (flow & LV_FLEX_WRAP) != 0;
    f.rev = (flow & LV_FLEX_REVERSE) != 0;
    f.main_place = lv_obj_get_style_flex_main_place(cont, LV_PART_MAIN);
    f.cross_place = lv_obj_get_style_flex_cross_place(cont, LV_PART_MAIN);
    f.track_place = lv_obj_get_style_flex_track_place(cont, LV_PART_MAIN);

    // Gaps between items run along the main axis (pad_column for rows), and gaps between tracks
    // run across it.
    int32_t item_gap = f.row ? lv_obj_get_style_pad_column(cont, 0) : lv_obj_get_style_pad_row(cont, 0);
    int32_t track_gap = f.row ? lv_obj_get_style_pad_row(cont, 0) : lv_obj_get_style_pad_column(cont, 0);
    int32_t max_main = f.row ? lv_obj_get_content_width(cont) : lv_obj_get_content_height(cont);
    int32_t max_cross = f.row ? lv_obj_get_content_height(cont) : lv_obj_get_content_width(cont);
    int32_t abs_x = cont->coords.x1 + lv_obj_get_space_left(cont) - lv_obj_get_scroll_x(cont);
    int32_t abs_y = cont->coords.y1 + lv_obj_get_space_top(cont) - lv_obj_get_scroll_y(cont);
    uint32_t cnt = lv_obj_get_child_count(cont);

    int32_t cross_pos = 0;
    int32_t gap = 0;
    if(f.track_place != LV_FLEX_ALIGN_START) {
        int32_t total = 0;
        uint32_t track_cnt = 0;
        Track t;
        for(uint32_t k = 0; k < cnt;) {
            k = find_track_end(cont, f, k, max_main, item_gap, &t);
            // find_track_end has already advanced k, so a track with no laid-out items is simply
            // skipped.
            if(t.item_cnt == 0) continue;
            total += t.track_cross_size + track_gap;
            track_cnt++;
        }
        if(track_cnt) total -= track_gap;
        // Example: cross size 200, two tracks of 50, track gap 0, CENTER: the tracks start at 50.
        place_content(f.track_place, max_cross, total, track_cnt, &cross_pos, &gap);
    }

    Track t;
    for(uint32_t k = 0; k < cnt;) {
        uint32_t next = find_track_end(cont, f, k, max_main, item_gap, &t);
        if(t.item_cnt > 0) {
            // Only the cross-axis coordinate is shifted by the track offset; the main axis always
            // starts at the content origin.
            children_repos(cont, f, k, next, f.row ? abs_x : abs_x + cross_pos, f.row ? abs_y + cross_pos : abs_y,
                           max_main, item_gap, t);
            cross_pos += t.track_cross_size + track_gap + gap;
        }
        k = next;
    }

    int32_t w = lv_obj_get_style_width(cont, LV_PART_MAIN);
    int32_t h = lv_obj_get_style_height(cont, LV_PART_MAIN);
    // A content-sized container recomputes its own size after its children have moved.
    if(w == LV_SIZE_CONTENT || h == LV_SIZE_CONTENT) lv_obj_refr_size_internal(cont);
    lv_obj_send_event(cont, LV_EVENT_LAYOUT_CHANGED, nullptr);
}

// Both setters also set the layout style, so either one alone enables flex on the object.
void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow) {
    lv_obj_set_style_flex_flow(obj, flow, 0);
    lv_obj_set_style_layout(obj, LV_LAYOUT_FLEX, 0);
}

void lv_obj_set_flex_align(lv_obj_t* obj, lv_flex_align_t main_place, lv_flex_align_t cross_place,
                           lv_flex_align_t track_cross_place) {
    lv_obj_set_style_flex_main_place(obj, main_place, 0);
    lv_obj_set_style_flex_cross_place(obj, cross_place, 0);
    lv_obj_set_style_flex_track_place(obj, track_cross_place, 0);
    lv_obj_set_style_layout(obj, LV_LAYOUT_FLEX, 0);
}

// Grow affects how the parent lays out its children, so the parent, not the object, is marked
// dirty.
void lv_obj_set_flex_grow(lv_obj_t* obj, uint8_t grow) {
    lv_obj_set_style_flex_grow(obj, grow, 0);
    if(obj->parent) lv_obj_mark_layout_as_dirty(obj->parent);
}
