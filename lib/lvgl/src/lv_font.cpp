// Fonts in the compiled bitmap format, and text measurement.
#include "lv_internal.h"

// Tries the font and then each font in its fallback chain. The first one that reports the glyph
// becomes resolved_font, so later bitmap and release calls go to that same font. The descriptor is
// zeroed first, so fields a font leaves unset read as zero.
bool lv_font_get_glyph_dsc(const lv_font_t* font, lv_font_glyph_dsc_t* dsc_out, uint32_t letter,
                           uint32_t letter_next) {
    lv_memzero(dsc_out, sizeof(*dsc_out));
    for(const lv_font_t* f = font; f; f = f->fallback) {
        if(f->get_glyph_dsc && f->get_glyph_dsc(f, dsc_out, letter, letter_next)) {
            dsc_out->resolved_font = f;
            return true;
        }
    }
    // Zeroed again so nothing from the failed attempts remains in the placeholder.
    lv_memzero(dsc_out, sizeof(*dsc_out));
    dsc_out->resolved_font = font;
    dsc_out->format = LV_FONT_GLYPH_FORMAT_NONE;
    dsc_out->is_placeholder = 1;
    // A character no font has is shown as an empty box of half the line
    // height's width over the whole line, which keeps its place in the text;
    // control characters, the zero-width non-joiner and the private dummy
    // symbol U+F8FF take no room.
    if(letter >= 0x20 && letter != 0x200C && letter != 0xF8FF) {
        // Example: line_height 20, base_line 4 gives a 10×20 box, an advance of 12 and ofs_y -4.
        // The function still returns false, so callers can tell a placeholder from a real glyph.
        dsc_out->box_w = (uint16_t)(font->line_height / 2);
        dsc_out->box_h = (uint16_t)font->line_height;
        dsc_out->adv_w = (uint16_t)(dsc_out->box_w + 2);
        dsc_out->ofs_y = (int16_t)-font->base_line;
    }
    return false;
}

const void* lv_font_get_glyph_bitmap(lv_font_glyph_dsc_t* g_dsc, lv_draw_buf_t* draw_buf) {
    // Depends on resolved_font set by lv_font_get_glyph_dsc. It returns null when there is no font
    // or when the font has no bitmap callback, as with a placeholder whose font lacks one.
    const lv_font_t* font = g_dsc->resolved_font;
    if(!font || !font->get_glyph_bitmap) return nullptr;
    return font->get_glyph_bitmap(g_dsc, draw_buf);
}

void lv_font_glyph_release_draw_data(lv_font_glyph_dsc_t* g_dsc) {
    const lv_font_t* font = g_dsc->resolved_font;
    if(font && font->release_glyph) font->release_glyph(font, g_dsc);
}

uint16_t lv_font_get_glyph_width(const lv_font_t* font, uint32_t letter, uint32_t letter_next) {
    lv_font_glyph_dsc_t g;
    // The result is ignored, so a missing character still yields the placeholder's advance (0 for
    // control characters).
    lv_font_get_glyph_dsc(font, &g, letter, letter_next);
    return g.adv_w;
}

void lv_font_set_kerning(lv_font_t* font, lv_font_kerning_t kerning) {
    font->kerning = kerning;
}

const lv_font_t* lv_font_get_default(void) {
    return LV_FONT_DEFAULT;
}

/* ---- The compiled format ---- */
namespace {

// Scans the cmaps in order, and the first range that contains the letter decides the result. 0
// means not found, which callers treat as no glyph. rcp is unsigned, so a letter below range_start
// wraps around; the explicit check catches that case. TINY formats give consecutive ids, and FULL
// formats add a per-entry offset from a table.
uint32_t find_glyph_id(const lv_font_fmt_txt_dsc_t* fdsc, uint32_t letter) {
    for(uint32_t i = 0; i < fdsc->cmap_num; i++) {
        const lv_font_fmt_txt_cmap_t& cm = fdsc->cmaps[i];
        uint32_t rcp = letter - cm.range_start;
        if(letter < cm.range_start || rcp >= cm.range_length) continue;
        switch(cm.type) {
            case LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY: return cm.glyph_id_start + rcp;
            case LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL:
                return cm.glyph_id_start + ((const uint8_t*)cm.glyph_id_ofs_list)[rcp];
            case LV_FONT_FMT_TXT_CMAP_SPARSE_TINY:
            case LV_FONT_FMT_TXT_CMAP_SPARSE_FULL: {
                // unicode_list holds sorted offsets from range_start.
                uint32_t lo = 0;
                uint32_t hi = cm.list_length;
                while(lo < hi) {
                    uint32_t mid = (lo + hi) / 2;
                    if(cm.unicode_list[mid] < rcp) lo = mid + 1;
                    else hi = mid;
                }
                if(lo >= cm.list_length || cm.unicode_list[lo] != rcp) break;
                if(cm.type == LV_FONT_FMT_TXT_CMAP_SPARSE_TINY) return cm.glyph_id_start + lo;
                return cm.glyph_id_start + ((const uint16_t*)cm.glyph_id_ofs_list)[lo];
            }
        }
    }
    return 0;
}

// Returns 0 when there is no kerning data. Pair tables are sorted by (left << 16 | right) and
// searched in binary. Class tables map each glyph to a class, where class 0 means no kerning, and
// index a row-major left × right matrix: left 2, right 3, right_class_cnt 5 gives entry 7.
int8_t kern_value(const lv_font_fmt_txt_dsc_t* fdsc, uint32_t gid_left, uint32_t gid_right) {
    if(!fdsc->kern_dsc) return 0;
    if(fdsc->kern_classes == 0) {
        const lv_font_fmt_txt_kern_pair_t* kp = (const lv_font_fmt_txt_kern_pair_t*)fdsc->kern_dsc;
        uint32_t lo = 0;
        uint32_t hi = kp->pair_cnt;
        while(lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            uint32_t l;
            uint32_t r;
            if(kp->glyph_ids_size == 0) {
                // glyph_ids_size 0 means 8-bit ids, otherwise 16-bit; each pair stores its left
                // and right id next to each other.
                l = ((const uint8_t*)kp->glyph_ids)[mid * 2];
                r = ((const uint8_t*)kp->glyph_ids)[mid * 2 + 1];
            } else {
                l = ((const uint16_t*)kp->glyph_ids)[mid * 2];
                r = ((const uint16_t*)kp->glyph_ids)[mid * 2 + 1];
            }
            uint32_t key = (l << 16) | r;
            uint32_t want = (gid_left << 16) | gid_right;
            if(key == want) return kp->values[mid];
            if(key < want) lo = mid + 1;
            else hi = mid;
        }
        return 0;
    }
    const lv_font_fmt_txt_kern_classes_t* kc = (const lv_font_fmt_txt_kern_classes_t*)fdsc->kern_dsc;
    uint8_t left = kc->left_class_mapping[gid_left];
    uint8_t right = kc->right_class_mapping[gid_right];
    if(left == 0 || right == 0) return 0;
    return kc->class_pair_values[(left - 1) * kc->right_class_cnt + (right - 1)];
}

// Reads bits most-significant first, with pos counted in bits. Example: byte 0xB0, read(3) returns
// 0b101 = 5. Reading past limit sets overrun, which stays set, and returns 0.
struct BitReader {
    const uint8_t* data;
    uint32_t pos;   // bit position
    uint32_t limit; // bits available
    bool overrun;
    uint32_t read(uint32_t n) {
        uint32_t v = 0;
        for(uint32_t i = 0; i < n; i++) {
            if(pos >= limit) {
                overrun = true;
                return 0;
            }
            v = (v << 1) | ((data[pos >> 3] >> (7 - (pos & 7))) & 1U);
            pos++;
        }
        return v;
    }
};

} // namespace

// Scales a bpp-bit value so its maximum becomes 255: 2 bpp uses 3 × 85 and 4 bpp uses 15 × 17. 3
// bpp uses the table, and 8 bpp passes through.
uint8_t lv_font_fmt_txt_expand(uint32_t v, uint32_t bpp) {
    static const uint8_t opa3[8] = {0, 36, 73, 109, 146, 182, 219, 255};
    switch(bpp) {
        case 1: return v ? 0xFF : 0;
        case 2: return (uint8_t)(v * 85);
        case 3: return opa3[v & 7];
        case 4: return (uint8_t)(v * 17);
        default: return (uint8_t)v;
    }
}

// Decodes the run-length stream of a glyph (w × h values of bpp bits) into
// raw values; false when the stream ends early.
bool lv_font_fmt_txt_rle_decode(const uint8_t* in, uint32_t in_bits, uint8_t* out, int32_t w, int32_t h, uint8_t bpp,
                                bool prefilter) {
    // In Single, two equal values in a row switch to Repeat. There, each 1 bit repeats the value
    // and a 0 bit is followed by a new value. After 11 repeats a 6-bit count follows: nonzero
    // enters Counter, which repeats until the count runs out and then reads a new value, while 0
    // reads a new value at once. Example: values 3, 3, then bits 1, 1 give 3, 3, 3, 3.
    BitReader br{in, 0, in_bits, false};
    enum { Single, Repeat, Counter } state = Single;
    uint32_t prev = 0;
    bool have_prev = false;
    uint32_t cnt = 0;
    int32_t total = w * h;
    for(int32_t i = 0; i < total; i++) {
        uint32_t v = 0;
        if(state == Single) {
            v = br.read(bpp);
            if(have_prev && v == prev) {
                state = Repeat;
                cnt = 0;
            }
            prev = v;
            have_prev = true;
        } else if(state == Repeat) {
            cnt++;
            if(br.read(1)) {
                v = prev;
                if(cnt == 11) {
                    cnt = br.read(6);
                    if(cnt != 0) {
                        state = Counter;
                    } else {
                        v = br.read(bpp);
                        prev = v;
                        state = Single;
                    }
                }
            } else {
                v = br.read(bpp);
                prev = v;
                state = Single;
            }
        } else {
            v = prev;
            cnt--;
            if(cnt == 0) {
                v = br.read(bpp);
                prev = v;
                state = Single;
            }
        }
        // Stops at the first read past the input, leaving that pixel and the rest unwritten.
        if(br.overrun) return false;
        out[i] = (uint8_t)v;
    }
    // Each row after the first was stored XORed with the row above. Undoing it top-down uses the
    // already-restored previous row. out must hold w × h bytes.
    if(prefilter) {
        for(int32_t y = 1; y < h; y++) {
            for(int32_t x = 0; x < w; x++) out[y * w + x] ^= out[(y - 1) * w + x];
        }
    }
    return true;
}

bool lv_font_get_glyph_dsc_fmt_txt(const lv_font_t* font, lv_font_glyph_dsc_t* dsc_out, uint32_t unicode_letter,
                                   uint32_t unicode_letter_next) {
    const lv_font_fmt_txt_dsc_t* fdsc = (const lv_font_fmt_txt_dsc_t*)font->dsc;
    // A tab takes the space glyph with a double advance and double box width.
    bool is_tab = unicode_letter == '\t';
    if(is_tab) unicode_letter = ' ';
    uint32_t gid = find_glyph_id(fdsc, unicode_letter);
    if(!gid) return false;
    int32_t kv = 0;
    if(fdsc->kern_dsc && unicode_letter_next && font->kerning == LV_FONT_KERNING_NORMAL) {
        uint32_t gid_next = find_glyph_id(fdsc, unicode_letter_next);
        // Only applies when the font has kerning data, a next letter exists and kerning is NORMAL.
        // The pair value is scaled by kern_scale in sixteenths.
        if(gid_next) kv = ((int32_t)kern_value(fdsc, gid, gid_next) * fdsc->kern_scale) >> 4;
    }
    const lv_font_fmt_txt_glyph_dsc_t* g = &fdsc->glyph_dsc[gid];
    int32_t adv_w = (int32_t)g->adv_w;
    if(is_tab) adv_w *= 2;
    adv_w += kv;
    // Advance and kerning are in sixteenths of a pixel and are rounded to the nearest pixel here.
    // Example: 160 plus kerning -8 gives (152 + 8) >> 4 = 10.
    adv_w = (adv_w + (1 << 3)) >> 4;
    if(adv_w < 0) adv_w = 0;
    dsc_out->adv_w = (uint16_t)adv_w;
    dsc_out->box_h = g->box_h;
    dsc_out->box_w = g->box_w;
    dsc_out->ofs_x = g->ofs_x;
    dsc_out->ofs_y = g->ofs_y;
    dsc_out->format = (lv_font_glyph_format_t)fdsc->bpp;
    dsc_out->is_placeholder = 0;
    dsc_out->gid.index = gid;
    if(is_tab) dsc_out->box_w = (uint16_t)(dsc_out->box_w * 2);
    return true;
}

// Fills draw_buf with one opacity byte per pixel. It returns null for glyph id 0, empty boxes or a
// buffer smaller than w × h bytes.
const void* lv_font_get_bitmap_fmt_txt(lv_font_glyph_dsc_t* g_dsc, lv_draw_buf_t* draw_buf) {
    const lv_font_t* font = g_dsc->resolved_font;
    const lv_font_fmt_txt_dsc_t* fdsc = (const lv_font_fmt_txt_dsc_t*)font->dsc;
    uint32_t gid = g_dsc->gid.index;
    if(!gid) return nullptr;
    const lv_font_fmt_txt_glyph_dsc_t* g = &fdsc->glyph_dsc[gid];
    int32_t w = g->box_w;
    int32_t h = g->box_h;
    if(w == 0 || h == 0) return nullptr;
    if(draw_buf->data_size < (uint32_t)(w * h)) return nullptr;
    uint8_t* out = draw_buf->data;
    const uint8_t* bitmap = fdsc->glyph_bitmap + g->bitmap_index;
    uint32_t bpp = fdsc->bpp;
    if(fdsc->bitmap_format == LV_FONT_FMT_TXT_PLAIN) {
        // Plain bitmaps are packed bpp bits per pixel with no row padding, read in one run.
        BitReader br{bitmap, 0, (uint32_t)(w * h) * bpp, false};
        for(int32_t i = 0; i < w * h; i++) out[i] = lv_font_fmt_txt_expand(br.read(bpp), bpp);
    } else {
        // The stream was checked when the font was made; no limit here.
        if(!lv_font_fmt_txt_rle_decode(bitmap, 0xFFFFFFFFU, out, w, h, (uint8_t)bpp,
                                       fdsc->bitmap_format == LV_FONT_FMT_TXT_COMPRESSED))
            return nullptr;
        // The decoder writes raw values into out, and they are expanded to opacities in place.
        for(int32_t i = 0; i < w * h; i++) out[i] = lv_font_fmt_txt_expand(out[i], bpp);
    }
    return out;
}

/* ---- Text ---- */
uint32_t lv_text_encoded_next(const char* txt, uint32_t* i) {
    // Decodes one UTF-8 character at *i and advances *i past it. Example: C3 A9 has length 2 and
    // gives 0x03 << 6 | 0x29 = 0xE9. A byte that is not a valid lead, or a broken sequence, is
    // returned alone with a one-byte step, so loops always progress. A NUL is not a continuation
    // byte, so decoding stops at it.
    const uint8_t* s = (const uint8_t*)txt;
    uint32_t p = *i;
    uint8_t c = s[p];
    if(c < 0x80) {
        *i = p + 1;
        return c;
    }
    uint32_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if(len == 1) {
        *i = p + 1;
        return c;
    }
    uint32_t v = c & (0x7F >> len);
    for(uint32_t k = 1; k < len; k++) {
        uint8_t cc = s[p + k];
        if((cc & 0xC0) != 0x80) { // broken sequence: take the byte alone
            *i = p + 1;
            return c;
        }
        v = (v << 6) | (cc & 0x3F);
    }
    *i = p + len;
    return v;
}

uint32_t lv_text_get_encoded_length(const char* txt) {
    // Counts characters up to the NUL; each malformed byte counts as one.
    uint32_t n = 0;
    uint32_t i = 0;
    while(txt[i]) {
        lv_text_encoded_next(txt, &i);
        n++;
    }
    return n;
}

// length is in bytes. Each letter is kerned against the next one inside that length. letter_space
// goes between letters, not after the last. Example: advances 8 and 6 with space 2 give 16.
int32_t lv_text_get_width(const char* txt, uint32_t length, const lv_font_t* font, int32_t letter_space) {
    if(!txt || !font || length == 0) return 0;
    int32_t width = 0;
    uint32_t i = 0;
    while(i < length) {
        uint32_t letter = lv_text_encoded_next(txt, &i);
        uint32_t j = i;
        uint32_t next = i < length ? lv_text_encoded_next(txt, &j) : 0;
        width += lv_font_get_glyph_width(font, letter, next) + letter_space;
    }
    return width - letter_space;
}

namespace {
bool is_break_char(uint32_t letter) {
    for(const char* b = LV_TXT_BREAK_CHARS; *b; b++) {
        if((uint32_t)(uint8_t)*b == letter) return true;
    }
    return false;
}
} // namespace

uint32_t lv_text_get_next_line(const char* txt, uint32_t len, const lv_font_t* font, int32_t letter_space,
                               int32_t max_width, int32_t* used_width, lv_text_flag_t flag) {
    // Returns the byte length of the next line, including an ending newline (CR LF counts as one)
    // or a swallowed space. used_width excludes those. The first letter is always taken, so a
    // non-empty text always advances.
    if(used_width) *used_width = 0;
    if(!txt || !font || len == 0 || txt[0] == '\0') return 0;
    if(flag & LV_TEXT_FLAG_EXPAND) max_width = LV_COORD_MAX;
    int32_t width = 0;
    uint32_t i = 0;
    // 0 means no break yet; a real break always lies after at least one letter.
    uint32_t last_break = 0; // end of the last word that fits
    int32_t width_at_break = 0;
    while(i < len && txt[i]) {
        uint32_t start = i;
        uint32_t letter = lv_text_encoded_next(txt, &i);
        if(letter == '\n' || letter == '\r') {
            if(letter == '\r' && i < len && txt[i] == '\n') i++;
            if(used_width) *used_width = width;
            return i;
        }
        uint32_t j = i;
        uint32_t next = i < len ? lv_text_encoded_next(txt, &j) : 0;
        int32_t lw = lv_font_get_glyph_width(font, letter, next);
        int32_t new_width = width + lw;
        if(new_width > max_width && start > 0) {
            // A space that does not fit ends the line and is swallowed.
            if(letter == ' ') {
                if(used_width) *used_width = width;
                return i;
            }
            // Breaks after the last break character that fit, unless BREAK_ALL asks to break
            // anywhere. Otherwise the line ends before the overflowing letter.
            if(last_break > 0 && !(flag & LV_TEXT_FLAG_BREAK_ALL)) {
                if(used_width) *used_width = width_at_break;
                return last_break;
            }
            if(used_width) *used_width = width;
            return start;
        }
        width = new_width + letter_space;
        if(is_break_char(letter)) {
            last_break = i;
            width_at_break = width - letter_space;
        }
    }
    // Removes the letter_space added after the final letter.
    if(used_width) *used_width = width > 0 ? width - letter_space : 0;
    return i;
}

void lv_text_get_size(lv_point_t* size_res, const char* text, const lv_font_t* font, int32_t letter_space,
                      int32_t line_space, int32_t max_width, lv_text_flag_t flag) {
    size_res->x = 0;
    size_res->y = 0;
    if(!text || !font) return;
    if(flag & LV_TEXT_FLAG_EXPAND) max_width = LV_COORD_MAX;
    int32_t letter_height = font->line_height;
    uint32_t len = (uint32_t)lv_strlen(text);
    uint32_t line_start = 0;
    while(line_start < len) {
        uint32_t n = lv_text_get_next_line(text + line_start, len - line_start, font, letter_space, max_width,
                                           nullptr, flag);
        // Guards against a line of zero length, which would otherwise loop forever.
        if(n == 0) break;
        uint32_t visible = n;
        while(visible > 0 && (text[line_start + visible - 1] == '\n' || text[line_start + visible - 1] == '\r'))
            visible--;
        int32_t w = lv_text_get_width(text + line_start, visible, font, letter_space);
        if(w > size_res->x) size_res->x = w;
        size_res->y += letter_height + line_space;
        line_start += n;
    }
    if(line_start > 0 && (text[line_start - 1] == '\n' || text[line_start - 1] == '\r')) {
        size_res->y += letter_height + line_space;
    }
    if(size_res->y == 0) size_res->y = letter_height;
    else size_res->y -= line_space;
}
