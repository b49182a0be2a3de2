// The label widget.
#include <cstdarg>
#include <cstdio>

#include "lv_internal.h"

namespace {

void lv_label_constructor(const lv_obj_class_t*, lv_obj_t* obj);
void lv_label_destructor(const lv_obj_class_t*, lv_obj_t* obj);
void lv_label_event(const lv_obj_class_t*, lv_event_t* e);

} // namespace

const lv_obj_class_t lv_label_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = lv_label_constructor,
    .destructor_cb = lv_label_destructor,
    .event_cb = lv_label_event,
    .user_data = nullptr,
    .name = "label",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(lv_label_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

namespace {

#define LABEL_CLASS &lv_label_class

// True when the text lies on one unbounded line or the label's width follows its text: either a
// scroll long mode, or a content width style that no layout overrides.
bool label_expands(lv_obj_t* obj) {
    lv_label_t* label = (lv_label_t*)obj;
    if(label->long_mode == LV_LABEL_LONG_SCROLL || label->long_mode == LV_LABEL_LONG_SCROLL_CIRCULAR) return true;
    return lv_obj_get_style_width(obj, LV_PART_MAIN) == LV_SIZE_CONTENT && !obj->w_layout;
}

// The width text may take when the label sizes itself to its text.
int32_t label_max_width(lv_obj_t* obj) {
    // A percentage is taken of the parent's content width (0 without a parent), and then padding
    // and border are subtracted. For example, 50% of 200 px is 100, leaving 80 with 10 px of space
    // on each side. LV_COORD_MAX and LV_SIZE_CONTENT mean no limit.
    int32_t max_w = lv_obj_get_style_max_width(obj, LV_PART_MAIN);
    if(max_w == LV_COORD_MAX || max_w == LV_SIZE_CONTENT) return LV_COORD_MAX;
    if(LV_COORD_IS_PCT(max_w)) {
        int32_t ref = obj->parent ? lv_obj_get_content_width(obj->parent) : 0;
        max_w = ref * LV_COORD_GET_PCT(max_w) / 100;
    }
    return max_w - lv_obj_get_space_left(obj) - lv_obj_get_space_right(obj);
}

// Measures the text as it will be drawn: scroll modes on one unlimited line, self-sizing labels
// wrapped at their max width (one line when that is unlimited), and all others at the content
// width.
void text_size(lv_obj_t* obj, const char* text, lv_point_t* size) {
    lv_label_t* label = (lv_label_t*)obj;
    const lv_font_t* font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    int32_t ls = lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN);
    int32_t lns = lv_obj_get_style_text_line_space(obj, LV_PART_MAIN);
    int32_t w;
    lv_text_flag_t flag = LV_TEXT_FLAG_NONE;
    if(label->long_mode == LV_LABEL_LONG_SCROLL || label->long_mode == LV_LABEL_LONG_SCROLL_CIRCULAR) {
        flag = LV_TEXT_FLAG_EXPAND;
        w = LV_COORD_MAX;
    } else if(label_expands(obj)) {
        w = label_max_width(obj);
        if(w == LV_COORD_MAX) flag = LV_TEXT_FLAG_EXPAND;
    } else {
        w = lv_obj_get_content_width(obj);
    }
    lv_text_get_size(size, text, font, ls, lns, w, flag);
}

// Exec callback of the scroll animation. v is the horizontal text offset, and the label is redrawn
// only when it changes.
void overwrite_anim(void* obj, int32_t v) {
    lv_label_t* label = (lv_label_t*)obj;
    if(label->offset.x == v) return;
    label->offset.x = v;
    lv_obj_invalidate((lv_obj_t*)obj);
}

// Drops the dotted copy, the scroll animation and the offset, then rebuilds whatever the mode
// needs for the current text and size. Wrap and clip modes stop after the reset.
void refresh_long_mode(lv_obj_t* obj) {
    lv_label_t* label = (lv_label_t*)obj;
    lv_free(label->dot_text);
    label->dot_text = nullptr;
    lv_anim_delete(obj, overwrite_anim);
    label->offset.x = 0;
    label->offset.y = 0;
    if(!label->text) return;
    const lv_font_t* font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    int32_t ls = lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN);
    int32_t lns = lv_obj_get_style_text_line_space(obj, LV_PART_MAIN);
    int32_t cw = lv_obj_get_content_width(obj);
    int32_t ch = lv_obj_get_content_height(obj);
    if(label->long_mode == LV_LABEL_LONG_SCROLL || label->long_mode == LV_LABEL_LONG_SCROLL_CIRCULAR) {
        lv_point_t size;
        lv_text_get_size(&size, label->text, font, ls, lns, LV_COORD_MAX, LV_TEXT_FLAG_EXPAND);
        // There is no animation when the text fits or the content has no width yet.
        if(size.x <= cw || cw <= 0) return;
        bool circular = label->long_mode == LV_LABEL_LONG_SCROLL_CIRCULAR;
        // In circular mode one period is the text plus LV_LABEL_WAIT_CHAR_COUNT space widths,
        // which is where draw_text puts the second copy. Otherwise the text moves until its right
        // end meets the content edge: 300 px of text in 200 px ends at -100.
        int32_t end = circular ? -(size.x + lv_font_get_glyph_width(font, ' ', ' ') * LV_LABEL_WAIT_CHAR_COUNT)
                               : -(size.x - cw);
        // The style's animation duration sets the time of one pass; without
        // one the text moves at LV_LABEL_DEF_SCROLL_SPEED pixels a second.
        uint32_t duration = lv_obj_get_style_anim_duration(obj, LV_PART_MAIN);
        if(duration == 0) duration = (uint32_t)((-end) * 1000 / LV_LABEL_DEF_SCROLL_SPEED);
        lv_anim_t a;
        lv_anim_init(&a);
        lv_anim_set_var(&a, obj);
        lv_anim_set_exec_cb(&a, overwrite_anim);
        lv_anim_set_values(&a, 0, end);
        lv_anim_set_duration(&a, duration);
        lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
        // A plain scroll goes back and forth with one-second pauses. A circular one restarts at 0,
        // and the second copy hides the jump.
        if(!circular) {
            lv_anim_set_playback_duration(&a, duration);
            lv_anim_set_playback_delay(&a, 1000);
            lv_anim_set_repeat_delay(&a, 1000);
        }
        lv_anim_start(&a);
        return;
    }
    if(label->long_mode == LV_LABEL_LONG_DOT && cw > 0) {
        lv_point_t size;
        lv_text_get_size(&size, label->text, font, ls, lns, cw, LV_TEXT_FLAG_NONE);
        // Dots are needed only when the wrapped text is taller than the content area.
        if(size.y <= ch) return;
        // Keep the lines that fit; end the last one with dots.
        int32_t line_h = font->line_height + lns;
        // Spacing sits only between lines, so ch + lns is divided by the line pitch. With ch 50,
        // line height 16 and spacing 4, this gives 54 / 20 = 2 lines; at least one line is always
        // kept.
        int32_t lines = LV_MAX(1, (ch + lns) / LV_MAX(1, line_h));
        uint32_t len = (uint32_t)lv_strlen(label->text);
        uint32_t pos = 0;
        // pos ends at the byte offset of the last visible line.
        for(int32_t l = 0; l < lines - 1; l++) {
            pos += lv_text_get_next_line(label->text + pos, len - pos, font, ls, cw, nullptr, LV_TEXT_FLAG_NONE);
        }
        uint32_t line_len = lv_text_get_next_line(label->text + pos, len - pos, font, ls, cw, nullptr,
                                                  LV_TEXT_FLAG_NONE);
        int32_t dots_w = lv_text_get_width("...", 3, font, ls) + ls;
        uint32_t cut = line_len;
        while(cut > 0 && (label->text[pos + cut - 1] == '\n' || label->text[pos + cut - 1] == '\r')) cut--;
        // Drops one character at a time until the line and the dots fit. The inner loop steps back
        // over UTF-8 continuation bytes so no character is split.
        while(cut > 0 && lv_text_get_width(label->text + pos, cut, font, ls) + dots_w > cw) {
            cut--;
            while(cut > 0 && ((uint8_t)label->text[pos + cut] & 0xC0) == 0x80) cut--; // whole characters
        }
        while(cut > 0 && label->text[pos + cut - 1] == ' ') cut--;
        uint32_t keep = pos + cut;
        // Holds the earlier lines, the cut last line, three dots and the terminator, which needs
        // keep + 4 bytes.
        label->dot_text = (char*)lv_malloc(keep + 4);
        lv_memcpy(label->dot_text, label->text, keep);
        lv_memcpy(label->dot_text + keep, "...", 4);
    }
}

// Setting the initial text runs the first measurement and long-mode refresh.
void lv_label_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_label_t* label = (lv_label_t*)obj;
    label->long_mode = LV_LABEL_LONG_WRAP;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_CLICKABLE);
    lv_label_set_text(obj, "Text");
}

void lv_label_destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_label_t* label = (lv_label_t*)obj;
    // The animation is deleted first because its callback writes into this object. Static text
    // belongs to the caller and is not freed.
    lv_anim_delete(obj, overwrite_anim);
    if(!label->static_txt) lv_free(label->text);
    label->text = nullptr;
    lv_free(label->dot_text);
    label->dot_text = nullptr;
}

void draw_text(lv_obj_t* obj, lv_layer_t* layer) {
    lv_label_t* label = (lv_label_t*)obj;
    if(!label->text) return;
    lv_area_t area;
    lv_obj_get_content_coords(obj, &area);
    lv_draw_label_dsc_t dsc;
    lv_draw_label_dsc_init(&dsc);
    lv_obj_init_draw_label_dsc(obj, LV_PART_MAIN, &dsc);
    dsc.text = label->dot_text ? label->dot_text : label->text;
    dsc.ofs_x = label->offset.x;
    dsc.ofs_y = label->offset.y;
    if(label_expands(obj)) dsc.flag = LV_TEXT_FLAG_EXPAND;
    if(label->long_mode == LV_LABEL_LONG_SCROLL || label->long_mode == LV_LABEL_LONG_SCROLL_CIRCULAR) {
        dsc.flag = LV_TEXT_FLAG_EXPAND;
    }
    // Both passes are clipped to the label's coords, and the layer's clip area is put back
    // afterwards. Nothing is drawn when they do not overlap.
    lv_area_t clip_orig = layer->_clip_area;
    lv_area_t clip;
    if(!lv_area_intersect(&clip, &clip_orig, &obj->coords)) return;
    layer->_clip_area = clip;
    lv_area_t text_area = area;
    if(dsc.flag & LV_TEXT_FLAG_EXPAND) {
        lv_point_t size;
        lv_text_get_size(&size, dsc.text, dsc.font, dsc.letter_space, dsc.line_space, LV_COORD_MAX,
                         LV_TEXT_FLAG_EXPAND);
        // One-line text gets an area as wide as the text so the content edge does not cut it.
        // Centred or right-aligned text that fits keeps the content area so the alignment still
        // places it.
        if(dsc.align == LV_TEXT_ALIGN_AUTO || dsc.align == LV_TEXT_ALIGN_LEFT || size.x > lv_area_get_width(&area)) {
            text_area.x2 = LV_MAX(text_area.x2, text_area.x1 + size.x - 1);
        }
    }
    lv_draw_label(layer, &dsc, &text_area);
    // The second copy sits one period to the right, so the start of the text follows its end into
    // view.
    if(label->long_mode == LV_LABEL_LONG_SCROLL_CIRCULAR && label->offset.x != 0) {
        lv_point_t size;
        lv_text_get_size(&size, dsc.text, dsc.font, dsc.letter_space, dsc.line_space, LV_COORD_MAX,
                         LV_TEXT_FLAG_EXPAND);
        dsc.ofs_x += size.x + lv_font_get_glyph_width(dsc.font, ' ', ' ') * LV_LABEL_WAIT_CHAR_COUNT;
        lv_draw_label(layer, &dsc, &text_area);
    }
    layer->_clip_area = clip_orig;
}

void lv_label_event(const lv_obj_class_t*, lv_event_t* e) {
    // The base class handles the event first, and any result other than OK ends the handling here.
    if(lv_obj_event_base(LABEL_CLASS, e) != LV_RESULT_OK) return;
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    lv_label_t* label = (lv_label_t*)obj;
    switch(lv_event_get_code(e)) {
        case LV_EVENT_STYLE_CHANGED:
            label->invalid_size_cache = 1;
            lv_label_refr_text_internal(obj);
            break;
        case LV_EVENT_SIZE_CHANGED: {
            // A new width rewraps the text: the height follows in the next
            // layout round.
            const lv_area_t* before = (const lv_area_t*)lv_event_get_param(e);
            // before is the old area, and only a width change alters the wrapped height. The
            // long-mode state is rebuilt on any size change because the dots depend on the height
            // too.
            if(before && lv_area_get_width(before) != lv_obj_get_width(obj)) {
                label->invalid_size_cache = 1;
                lv_obj_refresh_self_size(obj);
            }
            refresh_long_mode(obj);
            break;
        }
        case LV_EVENT_GET_SELF_SIZE: {
            // The requested size only grows to fit the text; it is never shrunk here.
            lv_point_t* p = lv_event_get_self_size_info(e);
            lv_point_t size = {0, 0};
            if(label->text) text_size(obj, label->text, &size);
            p->x = LV_MAX(p->x, size.x);
            p->y = LV_MAX(p->y, size.y);
            break;
        }
        case LV_EVENT_DRAW_MAIN: draw_text(obj, lv_event_get_layer(e)); break;
        default: break;
    }
}

} // namespace

// Called after text, mode or style changes. It marks the size cache stale, requests a new self
// size, rebuilds dots or scrolling, and then redraws.
void lv_label_refr_text_internal(lv_obj_t* obj) {
    lv_label_t* label = (lv_label_t*)obj;
    label->invalid_size_cache = 1;
    lv_obj_refresh_self_size(obj);
    refresh_long_mode(obj);
    lv_obj_invalidate(obj);
}

lv_obj_t* lv_label_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_label_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

void lv_label_set_text(lv_obj_t* obj, const char* text) {
    lv_label_t* label = (lv_label_t*)obj;
    lv_obj_invalidate(obj);
    // Null re-applies the current text, or an empty one when there is none.
    if(text == nullptr) text = label->text ? label->text : "";
    // The label's own buffer is kept as it is. Any other text is copied before the old buffer is
    // freed, so text pointing into it stays readable, and a static text becomes an owned copy.
    if(label->text == text && !label->static_txt) {
        // Refresh with the current text.
    } else {
        char* copy = lv_strdup(text);
        if(!label->static_txt) lv_free(label->text);
        label->text = copy;
        label->static_txt = 0;
    }
    lv_label_refr_text_internal(obj);
}

void lv_label_set_text_fmt(lv_obj_t* obj, const char* fmt, ...) {
    lv_label_t* label = (lv_label_t*)obj;
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    // The length is measured on a copy of the argument list, because vsnprintf consumes the list
    // it reads, and the text is then written into n + 1 bytes. A negative n gives a one-byte
    // buffer.
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    char* text = (char*)lv_malloc((size_t)(n > 0 ? n : 0) + 1);
    std::vsnprintf(text, (size_t)(n > 0 ? n : 0) + 1, fmt, args);
    va_end(args);
    lv_obj_invalidate(obj);
    // The old text is freed only after formatting, so the arguments may point into it.
    if(!label->static_txt) lv_free(label->text);
    label->text = text;
    label->static_txt = 0;
    lv_label_refr_text_internal(obj);
}

void lv_label_set_text_static(lv_obj_t* obj, const char* text) {
    lv_label_t* label = (lv_label_t*)obj;
    lv_obj_invalidate(obj);
    // Only the pointer is kept. The caller must keep the text alive until it is replaced, and
    // edits to it need another call to be re-measured.
    if(!label->static_txt) lv_free(label->text);
    label->static_txt = 1;
    label->text = (char*)(text ? text : "");
    lv_label_refr_text_internal(obj);
}

void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t long_mode) {
    lv_label_t* label = (lv_label_t*)obj;
    label->long_mode = long_mode;
    lv_label_refr_text_internal(obj);
}

char* lv_label_get_text(const lv_obj_t* obj) {
    // After lv_label_set_text_static this is the caller's own buffer.
    return ((const lv_label_t*)obj)->text;
}

lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj) {
    return ((const lv_label_t*)obj)->long_mode;
}
