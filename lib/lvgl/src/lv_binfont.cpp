// Binary font files as lv_font_conv writes them (--format bin): tables
// "head", "cmap", "loca", "glyf" and optionally "kern", little-endian. The
// font is rebuilt in the compiled format; every offset, count and glyph
// stream is checked, and a malformed file gives NULL and a log line.
#include "lv_internal.h"

namespace {

// Bounds-checked little-endian reads from the whole file. A read out of range returns 0 and clears
// ok instead of stopping, so a loader can make many reads and test ok once.
struct Reader {
    const uint8_t* data;
    uint32_t size;
    bool ok = true;
    uint32_t u8(uint32_t at) {
        if(at + 1 > size) return fail();
        return data[at];
    }
    uint32_t u16(uint32_t at) {
        if(at + 2 > size) return fail();
        return (uint32_t)data[at] | ((uint32_t)data[at + 1] << 8);
    }
    int32_t i16(uint32_t at) {
        return (int16_t)u16(at);
    }
    uint32_t u32(uint32_t at) {
        // The second test catches at near UINT32_MAX, where at + 4 wraps to a small value and
        // would pass the first test.
        if(at + 4 > size || at + 4 < at) return fail();
        return (uint32_t)data[at] | ((uint32_t)data[at + 1] << 8) | ((uint32_t)data[at + 2] << 16) |
               ((uint32_t)data[at + 3] << 24);
    }
    uint32_t fail() {
        ok = false;
        return 0;
    }
};

// Reads bit fields most significant bit first within each byte, as the glyph streams pack them;
// pos and limit count bits from data. Reading past limit gives 0 and clears ok.
struct Bits {
    const uint8_t* data;
    uint32_t pos;
    uint32_t limit;
    bool ok = true;
    uint32_t read(uint32_t n) {
        uint32_t v = 0;
        for(uint32_t i = 0; i < n; i++) {
            if(pos >= limit) {
                ok = false;
                return 0;
            }
            v = (v << 1) | ((data[pos >> 3] >> (7 - (pos & 7))) & 1U);
            pos++;
        }
        return v;
    }
    int32_t read_signed(uint32_t n) {
        uint32_t v = read(n);
        // Sign-extends an n-bit two's complement field. For n = 4, reading 0b1110 gives 14 with
        // bit 3 set, so the result is 14 | 0xFFFFFFF0, which is -2.
        if(n > 0 && n < 32 && (v & (1U << (n - 1)))) return (int32_t)(v | (~0U << n));
        return (int32_t)v;
    }
};

// Fields of the head table that shape the rest of the parse: the bit width of each per-glyph
// field, the bpp, the compression, the loca entry size and the kern id size.
struct Head {
    uint32_t tables;
    int32_t min_y;
    int32_t max_y;
    uint32_t default_advance_width;
    uint32_t kerning_scale;
    uint32_t index_to_loc_format;
    uint32_t glyph_id_format;
    uint32_t advance_width_format;
    uint32_t bpp;
    uint32_t xy_bits;
    uint32_t wh_bits;
    uint32_t advance_width_bits;
    uint32_t compression_id;
    uint32_t subpixels_mode;
    int32_t underline_position;
    int32_t underline_thickness;
};

// Everything the font owns, freed together.
struct BinFont {
    // font must stay the first member, because lv_binfont_destroy gets back the whole record from
    // the lv_font_t pointer handed to callers.
    lv_font_t font;
    // font.dsc points here, and its table pointers point into the arrays below.
    lv_font_fmt_txt_dsc_t dsc;
    lv_font_fmt_txt_cmap_t* cmaps;
    lv_font_fmt_txt_glyph_dsc_t* glyphs;
    uint8_t* bitmaps;
    lv_font_fmt_txt_kern_pair_t* kern_pairs;
    lv_font_fmt_txt_kern_classes_t* kern_classes;
    // A single block that holds the kern ids and values (format 0) or the class maps and values
    // (format 3); kern_pairs or kern_classes points into it.
    void* kern_data;
};

// Frees each cmap's code and id lists before the cmap array, then every other owned array, then
// the record itself.
void binfont_free(BinFont* bf) {
    if(!bf) return;
    if(bf->cmaps) {
        for(uint32_t i = 0; i < bf->dsc.cmap_num; i++) {
            lv_free((void*)bf->cmaps[i].unicode_list);
            lv_free((void*)bf->cmaps[i].glyph_id_ofs_list);
        }
    }
    lv_free(bf->cmaps);
    lv_free(bf->glyphs);
    lv_free(bf->bitmaps);
    lv_free(bf->kern_pairs);
    lv_free(bf->kern_classes);
    lv_free(bf->kern_data);
    lv_free(bf);
}

// Tables follow one another from offset 0. Each starts with its own 32-bit length, which counts
// the 8-byte length and label, and the walk hops by that length until the label matches; tables of
// 48 and 60 bytes put the third at 108. A length under 8, or one reaching past the file, ends the
// search, which also keeps a zero length from looping forever.
bool find_table(Reader& r, const char* label, uint32_t* start, uint32_t* length) {
    uint32_t at = 0;
    while(at + 8 <= r.size) {
        uint32_t len = r.u32(at);
        if(len < 8 || len > r.size - at) return false;
        if(lv_memcmp(r.data + at + 4, label, 4) == 0) {
            *start = at;
            *length = len;
            return true;
        }
        at += len;
    }
    return false;
}

bool load_head(Reader& r, Head* h) {
    uint32_t at;
    uint32_t len;
    // The head table must hold at least 48 bytes, because the last field read ends at offset 48.
    if(!find_table(r, "head", &at, &len) || len < 48) return false;
    h->tables = r.u16(at + 12);
    h->min_y = r.i16(at + 26);
    h->max_y = r.i16(at + 28);
    h->default_advance_width = r.u16(at + 30);
    h->kerning_scale = r.u16(at + 32);
    h->index_to_loc_format = r.u8(at + 34);
    h->glyph_id_format = r.u8(at + 35);
    h->advance_width_format = r.u8(at + 36);
    h->bpp = r.u8(at + 37);
    h->xy_bits = r.u8(at + 38);
    h->wh_bits = r.u8(at + 39);
    h->advance_width_bits = r.u8(at + 40);
    h->compression_id = r.u8(at + 41);
    h->subpixels_mode = r.u8(at + 42);
    h->underline_position = r.i16(at + 44);
    h->underline_thickness = r.i16(at + 46);
    // Every failed read inside set r.ok to false, so one test covers them all together with the
    // value limits.
    bool bpp_ok = h->bpp == 1 || h->bpp == 2 || h->bpp == 3 || h->bpp == 4 || h->bpp == 8;
    return r.ok && bpp_ok && h->xy_bits <= 16 && h->wh_bits <= 16 && h->advance_width_bits <= 16 &&
           h->compression_id <= 2 && h->index_to_loc_format <= 1 && h->glyph_id_format <= 1;
}

bool load_cmaps(Reader& r, BinFont* bf, uint32_t glyph_count) {
    uint32_t at;
    uint32_t len;
    if(!find_table(r, "cmap", &at, &len) || len < 12) return false;
    uint32_t count = r.u32(at + 8);
    // count must fit the table: 12 header bytes plus 16 per subtable, so two maps need len >= 44.
    // The cap of 511 is tested first, so count * 16 cannot wrap.
    if(count == 0 || count > 511 || 12 + count * 16 > len) return false;
    bf->cmaps = (lv_font_fmt_txt_cmap_t*)lv_malloc(count * sizeof(lv_font_fmt_txt_cmap_t));
    bf->dsc.cmap_num = (uint16_t)count;
    for(uint32_t i = 0; i < count; i++) {
        // Subtable header: data offset, range start, range length, first glyph id, entry count,
        // then the type byte.
        uint32_t sh = at + 12 + i * 16;
        uint32_t data_offset = r.u32(sh);
        lv_font_fmt_txt_cmap_t& cm = bf->cmaps[i];
        cm.range_start = r.u32(sh + 4);
        cm.range_length = (uint16_t)r.u16(sh + 8);
        cm.glyph_id_start = (uint16_t)r.u16(sh + 10);
        uint32_t entries = r.u16(sh + 12);
        uint32_t type = r.u8(sh + 14);
        if(!r.ok || type > 3) return false;
        cm.type = (lv_font_fmt_txt_cmap_type_t)type;
        cm.list_length = (uint16_t)entries;
        // Bytes of data each type needs: FORMAT0_FULL needs one id offset byte per code point,
        // SPARSE_FULL a 16-bit code and a 16-bit id per entry, SPARSE_TINY a 16-bit code per
        // entry, and FORMAT0_TINY none.
        uint32_t need = 0;
        if(type == LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL) need = cm.range_length;
        else if(type == LV_FONT_FMT_TXT_CMAP_SPARSE_FULL) need = entries * 4;
        else if(type == LV_FONT_FMT_TXT_CMAP_SPARSE_TINY) need = entries * 2;
        // Written as a subtraction, so data_offset + need cannot wrap.
        if(data_offset > len || need > len - data_offset) return false;
        uint32_t d = at + data_offset;
        // Every glyph id the map can give must exist.
        uint32_t max_id = cm.glyph_id_start;
        if(type == LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL) {
            uint8_t* ofs = (uint8_t*)lv_malloc(cm.range_length ? cm.range_length : 1);
            for(uint32_t k = 0; k < cm.range_length; k++) {
                ofs[k] = (uint8_t)r.u8(d + k);
                max_id = LV_MAX(max_id, cm.glyph_id_start + ofs[k]);
            }
            cm.glyph_id_ofs_list = ofs;
        } else if(type == LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY) {
            // Ids run consecutively from glyph_id_start, so a start of 1 with 95 code points
            // reaches id 95.
            max_id = cm.glyph_id_start + (cm.range_length ? cm.range_length - 1U : 0U);
        } else {
            uint16_t* list = (uint16_t*)lv_malloc(entries ? entries * 2 : 2);
            for(uint32_t k = 0; k < entries; k++) list[k] = (uint16_t)r.u16(d + k * 2);
            cm.unicode_list = list;
            if(type == LV_FONT_FMT_TXT_CMAP_SPARSE_FULL) {
                uint16_t* ids = (uint16_t*)lv_malloc(entries ? entries * 2 : 2);
                for(uint32_t k = 0; k < entries; k++) {
                    // SPARSE_FULL stores all codes first and then all ids, so the ids begin
                    // entries * 2 bytes in.
                    ids[k] = (uint16_t)r.u16(d + entries * 2 + k * 2);
                    max_id = LV_MAX(max_id, cm.glyph_id_start + ids[k]);
                }
                cm.glyph_id_ofs_list = ids;
            } else {
                max_id = cm.glyph_id_start + (entries ? entries - 1U : 0U);
            }
        }
        // The limit is the glyph count, so load_glyphs must already have run.
        if(!r.ok || max_id >= glyph_count) return false;
    }
    bf->dsc.cmaps = bf->cmaps;
    return true;
}

// Rebuilds every glyph's descriptor and bitmap from the bit-packed glyf streams in two passes over
// the same data. The first pass validates each glyph and sums its bitmap bytes to size a single
// allocation, and the second fills the descriptors and copies each bitmap into it at a byte
// boundary. Glyph id 0 is neither read nor filled.
bool load_glyphs(Reader& r, BinFont* bf, const Head& h, uint32_t* glyph_count_out) {
    uint32_t loca_at;
    uint32_t loca_len;
    uint32_t glyf_at;
    uint32_t glyf_len;
    if(!find_table(r, "loca", &loca_at, &loca_len) || !find_table(r, "glyf", &glyf_at, &glyf_len)) return false;
    if(loca_len < 12) return false;
    uint32_t count = r.u32(loca_at + 8);
    uint32_t entry = h.index_to_loc_format ? 4 : 2;
    // The entries must fit in loca after its 12-byte header, and the 64-bit product keeps count *
    // entry from wrapping. For example, 100 glyphs with 2-byte entries need loca_len >= 212.
    if(count == 0 || count > LV_BINFONT_GLYPHS_MAX || (uint64_t)count * entry > loca_len - 12) return false;
    bf->glyphs = (lv_font_fmt_txt_glyph_dsc_t*)lv_malloc(count * sizeof(lv_font_fmt_txt_glyph_dsc_t));
    // First pass: sizes of the re-aligned bitmaps.
    uint32_t total = 0;
    uint8_t* scratch = nullptr;
    uint32_t scratch_size = 0;
    for(int pass = 0; pass < 2; pass++) {
        uint32_t out_at = 0;
        for(uint32_t id = 1; id < count; id++) {
            // A glyph's stream runs from its own loca offset to the next glyph's offset; the last
            // glyph's stream runs to the end of glyf.
            uint32_t off = entry == 4 ? r.u32(loca_at + 12 + id * 4) : r.u16(loca_at + 12 + id * 2);
            uint32_t end = glyf_len;
            if(id + 1 < count) end = entry == 4 ? r.u32(loca_at + 12 + (id + 1) * 4) : r.u16(loca_at + 12 + (id + 1) * 2);
            // Offsets count from the start of the table, so an offset below 8 would point into its
            // length and label.
            if(!r.ok || off < 8 || off > end || end > glyf_len) {
                lv_free(scratch);
                return false;
            }
            Bits bits{r.data + glyf_at + off, 0, (end - off) * 8};
            uint32_t adv = h.advance_width_bits == 0 ? h.default_advance_width : bits.read(h.advance_width_bits);
            // Format 0 stores whole pixels while the descriptor holds sixteenths, so an advance of
            // 5 becomes 80.
            if(h.advance_width_format == 0) adv *= 16;
            int32_t x = bits.read_signed(h.xy_bits);
            int32_t y = bits.read_signed(h.xy_bits);
            uint32_t w = bits.read(h.wh_bits);
            uint32_t hh = bits.read(h.wh_bits);
            // The limits match the fields that receive these values: a 12-bit adv_w, 8-bit box
            // sizes and signed 8-bit offsets.
            if(!bits.ok || adv > 0xFFF || w > 255 || hh > 255 || x < -128 || x > 127 || y < -128 || y > 127) {
                lv_free(scratch);
                return false;
            }
            // Both sides are at most 255, so the pixel count is at most 65025 and cannot overflow,
            // even times 8 bpp.
            uint32_t px = w * hh;
            uint32_t bitmap_bits;
            if(h.compression_id == 0) {
                bitmap_bits = px * h.bpp;
                // Uncompressed, the bitmap is exactly px * bpp bits after the header fields, and
                // it must fit in what is left of the stream.
                if(bits.limit - bits.pos < bitmap_bits) {
                    lv_free(scratch);
                    return false;
                }
            } else {
                // Compressed, the whole rest of the stream is kept, since its length is only known
                // by decoding it.
                bitmap_bits = bits.limit - bits.pos;
                if(pass == 0 && px > 0) {
                    // The stream must decode to the whole glyph within its bytes.
                    if(scratch_size < px) {
                        // One scratch buffer is grown to the largest glyph and reused; the decoded
                        // pixels are only checked, never kept.
                        scratch = (uint8_t*)lv_realloc(scratch, px);
                        scratch_size = px;
                    }
                    uint32_t nbytes = (bitmap_bits + 7) / 8;
                    uint8_t* aligned = (uint8_t*)lv_malloc(nbytes ? nbytes : 1);
                    Bits copy{bits.data, bits.pos, bits.limit};
                    // The stream starts mid-byte at bits.pos, so it is first moved into a
                    // byte-aligned buffer for the decoder; decoding from a copy leaves bits in
                    // place for pass 1.
                    for(uint32_t k = 0; k < bitmap_bits; k++) aligned[k / 8] |= (uint8_t)(copy.read(1) << (7 - k % 8));
                    bool ok = lv_font_fmt_txt_rle_decode(aligned, bitmap_bits, scratch, (int32_t)w, (int32_t)hh,
                                                         (uint8_t)h.bpp, h.compression_id == 1);
                    lv_free(aligned);
                    if(!ok) {
                        lv_free(scratch);
                        return false;
                    }
                }
            }
            // An empty glyph keeps no bitmap bytes even when it is compressed, so it shares its
            // bitmap_index with the next glyph.
            if(px == 0) bitmap_bits = 0;
            // Each bitmap is rounded up to whole bytes. For example, a 5x7 glyph at 1 bpp is 35
            // bits and takes 5 bytes.
            uint32_t nbytes = (bitmap_bits + 7) / 8;
            if(pass == 1) {
                lv_font_fmt_txt_glyph_dsc_t& g = bf->glyphs[id];
                g.bitmap_index = out_at;
                g.adv_w = adv;
                g.box_w = (uint8_t)w;
                g.box_h = (uint8_t)hh;
                g.ofs_x = (int8_t)x;
                g.ofs_y = (int8_t)y;
                uint8_t* dst = bf->bitmaps + out_at;
                // The bits are copied one at a time, so the bitmap starts at byte out_at whatever
                // its bit position in the stream.
                for(uint32_t k = 0; k < bitmap_bits; k++) dst[k / 8] |= (uint8_t)(bits.read(1) << (7 - k % 8));
            }
            out_at += nbytes;
            if(out_at > (1U << 20) - 1) { // bitmap_index has 20 bits
                lv_free(scratch);
                return false;
            }
        }
        total = out_at;
        // The buffer is sized after pass 0, and pass 1 computes the same offsets from the same
        // data, so total is exactly the space pass 1 fills.
        if(pass == 0) bf->bitmaps = (uint8_t*)lv_malloc(total ? total : 1);
    }
    lv_free(scratch);
    bf->dsc.glyph_dsc = bf->glyphs;
    bf->dsc.glyph_bitmap = bf->bitmaps;
    *glyph_count_out = count;
    return true;
}

// A missing kern table is accepted, but a present one must be well formed. Format 0 lists glyph
// pairs with one value each, and format 3 maps glyphs to left and right classes and looks values
// up in a left-by-right table. The table body is copied, so the font never points into the
// caller's buffer.
bool load_kern(Reader& r, BinFont* bf, const Head& h, uint32_t glyph_count) {
    uint32_t at;
    uint32_t len;
    if(!find_table(r, "kern", &at, &len)) return true; // no kerning
    if(len < 12) return false;
    uint32_t format = r.u8(at + 8);
    uint32_t d = at + 12;
    uint32_t body = len - 12;
    if(format == 0) {
        uint32_t count = r.u32(d);
        uint32_t id_size = h.glyph_id_format ? 2 : 1;
        // count > body rejects a huge count before the product, and body - 4 leaves room for the
        // count word. Each pair takes two ids and one value byte, so 10 pairs of 1-byte ids need
        // 30 bytes.
        if(!r.ok || count > body || (uint64_t)count * (2 * id_size + 1) > body - 4) return false;
        uint8_t* ids = (uint8_t*)lv_malloc(count * 2 * id_size + count + 1);
        lv_memcpy(ids, r.data + d + 4, count * 2 * id_size + count);
        for(uint32_t i = 0; i < count * 2; i++) {
            // 16-bit ids are little-endian, two bytes per id.
            uint32_t gid = id_size == 2 ? (uint32_t)(ids[i * 2] | (ids[i * 2 + 1] << 8)) : ids[i];
            if(gid >= glyph_count) {
                lv_free(ids);
                return false;
            }
        }
        bf->kern_data = ids;
        bf->kern_pairs = (lv_font_fmt_txt_kern_pair_t*)lv_malloc(sizeof(lv_font_fmt_txt_kern_pair_t));
        bf->kern_pairs->glyph_ids = ids;
        // Layout: all the ids (two per pair), then one signed value per pair.
        bf->kern_pairs->values = (const int8_t*)(ids + count * 2 * id_size);
        bf->kern_pairs->pair_cnt = count;
        // glyph_ids_size is a flag: 1 means 16-bit ids and 0 means 8-bit ids.
        bf->kern_pairs->glyph_ids_size = id_size == 2 ? 1 : 0;
        bf->dsc.kern_dsc = bf->kern_pairs;
        bf->dsc.kern_classes = 0;
    } else if(format == 3) {
        uint32_t map_len = r.u16(d);
        uint32_t left = r.u8(d + 2);
        uint32_t right = r.u8(d + 3);
        // Format 3 layout: a 16-bit map length, the left and right class counts, a left map and a
        // right map of map_len bytes each, then left * right values. For example, a map of 100
        // with 3 and 4 classes needs 4 + 200 + 12 = 216 bytes, and the sum cannot overflow.
        uint32_t need = 4 + map_len * 2 + left * right;
        // Every glyph needs an entry in both maps.
        if(!r.ok || need > body || map_len < glyph_count) return false;
        uint8_t* data = (uint8_t*)lv_malloc(need);
        lv_memcpy(data, r.data + d, need);
        const uint8_t* lmap = data + 4;
        const uint8_t* rmap = data + 4 + map_len;
        for(uint32_t i = 0; i < map_len; i++) {
            if(lmap[i] > left || rmap[i] > right) {
                lv_free(data);
                return false;
            }
        }
        bf->kern_data = data;
        bf->kern_classes = (lv_font_fmt_txt_kern_classes_t*)lv_malloc(sizeof(lv_font_fmt_txt_kern_classes_t));
        bf->kern_classes->left_class_mapping = lmap;
        bf->kern_classes->right_class_mapping = rmap;
        bf->kern_classes->class_pair_values = (const int8_t*)(data + 4 + map_len * 2);
        bf->kern_classes->left_class_cnt = (uint8_t)left;
        bf->kern_classes->right_class_cnt = (uint8_t)right;
        bf->dsc.kern_dsc = bf->kern_classes;
        bf->dsc.kern_classes = 1;
    } else {
        return false;
    }
    // Both formats share the scale from the head table.
    bf->dsc.kern_scale = (uint16_t)h.kerning_scale;
    return true;
}

// The order of the loads matters: the glyph table gives the count that cmap ids and kern ids are
// checked against. The font fields are set only once every table has passed.
BinFont* binfont_parse(const uint8_t* data, uint32_t size) {
    Reader r{data, size};
    Head h{};
    if(!load_head(r, &h)) return nullptr;
    BinFont* bf = (BinFont*)lv_malloc(sizeof(BinFont));
    uint32_t glyph_count = 0;
    if(!load_glyphs(r, bf, h, &glyph_count) || !load_cmaps(r, bf, glyph_count) || !load_kern(r, bf, h, glyph_count)) {
        binfont_free(bf);
        return nullptr;
    }
    bf->dsc.bpp = (uint16_t)h.bpp;
    bf->dsc.bitmap_format = (uint16_t)h.compression_id;
    bf->font.get_glyph_dsc = lv_font_get_glyph_dsc_fmt_txt;
    bf->font.get_glyph_bitmap = lv_font_get_bitmap_fmt_txt;
    // Line height spans the font's vertical extent, and base_line is measured from the bottom. For
    // example, min_y -2 and max_y 8 give a height of 10 and a base of 2.
    bf->font.line_height = h.max_y - h.min_y;
    bf->font.base_line = -h.min_y;
    bf->font.subpx = (uint8_t)(h.subpixels_mode & 3);
    bf->font.underline_position = (int8_t)h.underline_position;
    bf->font.underline_thickness = (int8_t)h.underline_thickness;
    bf->font.dsc = &bf->dsc;
    return bf;
}

} // namespace

// The buffer is only read during parsing, and the font owns copies of everything it needs, so the
// caller may free the buffer afterwards.
lv_font_t* lv_binfont_create_from_buffer(void* buffer, uint32_t size) {
    BinFont* bf = binfont_parse((const uint8_t*)buffer, size);
    if(!bf) {
        LV_LOG_WARN("malformed font data");
        return nullptr;
    }
    return &bf->font;
}

lv_font_t* lv_binfont_create(const char* path) {
    lv_fs_file_t f;
    lv_fs_res_t res = lv_fs_open(&f, path, LV_FS_MODE_RD);
    if(res != LV_FS_RES_OK) {
        LV_LOG_WARN("cannot open font file %s: %d", path, (int)res);
        return nullptr;
    }
    // The tables point at each other, so the file is read whole, once its
    // size is known to be one of a font.
    uint32_t size = 0;
    res = lv_fs_seek(&f, 0, LV_FS_SEEK_END);
    if(res == LV_FS_RES_OK) res = lv_fs_tell(&f, &size);
    if(res == LV_FS_RES_OK) res = lv_fs_seek(&f, 0, LV_FS_SEEK_SET);
    // size is compared only after the seeks and the tell have succeeded; if any of them fails, the
    // code falls through to the read-error path.
    if(res == LV_FS_RES_OK && size > LV_BINFONT_FILE_SIZE_MAX) {
        lv_fs_close(&f);
        LV_LOG_WARN("font file %s too large: %lu bytes", path, (unsigned long)size);
        return nullptr;
    }
    // A size of 0 still allocates one byte, and the empty data is then refused by load_head.
    uint8_t* data = res == LV_FS_RES_OK ? (uint8_t*)lv_malloc(size ? size : 1) : nullptr;
    uint32_t done = 0;
    while(res == LV_FS_RES_OK && done < size) {
        uint32_t br = 0;
        res = lv_fs_read(&f, data + done, size - done, &br);
        // A successful read that returns no bytes would loop forever, so it counts as an error.
        if(res == LV_FS_RES_OK && br == 0) res = LV_FS_RES_FS_ERR; // shorter than its size
        done += br;
    }
    lv_fs_close(&f);
    if(res != LV_FS_RES_OK) {
        LV_LOG_WARN("cannot read font file %s: %d", path, (int)res);
        lv_free(data);
        return nullptr;
    }
    BinFont* bf = binfont_parse(data, size);
    lv_free(data);
    if(!bf) {
        LV_LOG_WARN("malformed font file %s", path);
        return nullptr;
    }
    return &bf->font;
}

// Only fonts from the two create functions may be passed, since the whole BinFont around the font
// is freed.
void lv_binfont_destroy(lv_font_t* font) {
    if(!font) return;
    binfont_free((BinFont*)font); // the font is the first member
}
