#pragma once
/* Fonts: the font record, compiled bitmap fonts in the format lv_font_conv
 * writes (--format lvgl), fonts loaded from binary font files
 * (--format bin), and text measurement. */
#include "lv_draw_buf.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_FONT_GLYPH_FORMAT_NONE = 0,
    LV_FONT_GLYPH_FORMAT_A1 = 0x01,
    LV_FONT_GLYPH_FORMAT_A2 = 0x02,
    LV_FONT_GLYPH_FORMAT_A3 = 0x03,
    LV_FONT_GLYPH_FORMAT_A4 = 0x04,
    LV_FONT_GLYPH_FORMAT_A8 = 0x08,
    LV_FONT_GLYPH_FORMAT_IMAGE = 0x19,
    LV_FONT_GLYPH_FORMAT_CUSTOM = 0xFF,
} lv_font_glyph_format_t;

typedef enum {
    LV_FONT_SUBPX_NONE,
    LV_FONT_SUBPX_HOR,
    LV_FONT_SUBPX_VER,
    LV_FONT_SUBPX_BOTH,
} lv_font_subpx_t;

typedef enum {
    LV_FONT_KERNING_NORMAL,
    LV_FONT_KERNING_NONE,
} lv_font_kerning_t;

/* Where and how big a glyph is; adv_w in whole pixels. */
typedef struct {
    const lv_font_t* resolved_font;
    uint16_t adv_w;
    uint16_t box_w;
    uint16_t box_h;
    int16_t ofs_x;
    int16_t ofs_y;
    lv_font_glyph_format_t format;
    uint8_t is_placeholder : 1;
    union {
        uint32_t index;
        const void* src;
    } gid;
    lv_cache_entry_t* entry;
} lv_font_glyph_dsc_t;

/* get_glyph_bitmap writes the glyph as A8 (one opacity byte per pixel, rows of
 * box_w bytes) into draw_buf, which holds at least box_w * box_h bytes, and
 * returns draw_buf->data (NULL on failure). */
struct _lv_font_t {
    bool (*get_glyph_dsc)(const lv_font_t*, lv_font_glyph_dsc_t*, uint32_t letter, uint32_t letter_next);
    const void* (*get_glyph_bitmap)(lv_font_glyph_dsc_t*, lv_draw_buf_t*);
    void (*release_glyph)(const lv_font_t*, lv_font_glyph_dsc_t*);
    int32_t line_height;
    int32_t base_line;
    uint8_t subpx : 2;
    uint8_t kerning : 1;
    uint8_t static_bitmap : 1;
    int8_t underline_position;
    int8_t underline_thickness;
    const void* dsc;
    const lv_font_t* fallback;
    void* user_data;
};

bool lv_font_get_glyph_dsc(const lv_font_t* font, lv_font_glyph_dsc_t* dsc_out, uint32_t letter, uint32_t letter_next);
const void* lv_font_get_glyph_bitmap(lv_font_glyph_dsc_t* g_dsc, lv_draw_buf_t* draw_buf);
void lv_font_glyph_release_draw_data(lv_font_glyph_dsc_t* g_dsc);
uint16_t lv_font_get_glyph_width(const lv_font_t* font, uint32_t letter, uint32_t letter_next);
static inline int32_t lv_font_get_line_height(const lv_font_t* font) {
    return font->line_height;
}
void lv_font_set_kerning(lv_font_t* font, lv_font_kerning_t kerning);
const lv_font_t* lv_font_get_default(void);

/* ---- Compiled bitmap fonts ---- */
typedef struct {
    uint32_t bitmap_index : 20;
    uint32_t adv_w : 12; /* 1/16 pixels */
    uint8_t box_w;
    uint8_t box_h;
    int8_t ofs_x;
    int8_t ofs_y;
} lv_font_fmt_txt_glyph_dsc_t;

typedef enum {
    LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL,
    LV_FONT_FMT_TXT_CMAP_SPARSE_FULL,
    LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY,
    LV_FONT_FMT_TXT_CMAP_SPARSE_TINY,
} lv_font_fmt_txt_cmap_type_t;

typedef struct {
    uint32_t range_start;
    uint16_t range_length;
    uint16_t glyph_id_start;
    const uint16_t* unicode_list;
    const void* glyph_id_ofs_list;
    uint16_t list_length;
    lv_font_fmt_txt_cmap_type_t type;
} lv_font_fmt_txt_cmap_t;

typedef struct {
    const void* glyph_ids;
    const int8_t* values;
    uint32_t pair_cnt : 30;
    uint32_t glyph_ids_size : 2; /* 0: 8-bit ids, 1: 16-bit ids */
} lv_font_fmt_txt_kern_pair_t;

typedef struct {
    const int8_t* class_pair_values;
    const uint8_t* left_class_mapping;
    const uint8_t* right_class_mapping;
    uint8_t left_class_cnt;
    uint8_t right_class_cnt;
} lv_font_fmt_txt_kern_classes_t;

typedef enum {
    LV_FONT_FMT_TXT_PLAIN = 0,
    LV_FONT_FMT_TXT_COMPRESSED = 1,
    LV_FONT_FMT_TXT_COMPRESSED_NO_PREFILTER = 2,
} lv_font_fmt_txt_bitmap_format_t;

typedef struct {
    const uint8_t* glyph_bitmap;
    const lv_font_fmt_txt_glyph_dsc_t* glyph_dsc;
    const lv_font_fmt_txt_cmap_t* cmaps;
    const void* kern_dsc;
    uint16_t kern_scale;
    uint16_t cmap_num : 9;
    uint16_t bpp : 4;
    uint16_t kern_classes : 1;
    uint16_t bitmap_format : 2;
} lv_font_fmt_txt_dsc_t;

bool lv_font_get_glyph_dsc_fmt_txt(const lv_font_t* font, lv_font_glyph_dsc_t* dsc_out, uint32_t unicode_letter,
                                   uint32_t unicode_letter_next);
const void* lv_font_get_bitmap_fmt_txt(lv_font_glyph_dsc_t* g_dsc, lv_draw_buf_t* draw_buf);

/* The toolkit's own default font (DejaVu Sans, 8 px, ASCII, 1 bpp). */
extern const lv_font_t lv_font_dejavu_sans_8;
#define LV_FONT_DEFAULT (&lv_font_dejavu_sans_8)

/* ---- Binary font files ----
 * Loads a font file through the toolkit's file interface; NULL (and a log
 * line) when the file is missing, malformed or larger than a font may be
 * here: a file of at most LV_BINFONT_FILE_SIZE_MAX bytes holding at most
 * LV_BINFONT_GLYPHS_MAX glyphs, so that a loaded font takes a bounded part of
 * the heap (about four times the file plus 8 bytes a glyph). */
#define LV_BINFONT_FILE_SIZE_MAX (64U * 1024U)
#define LV_BINFONT_GLYPHS_MAX 8192U
lv_font_t* lv_binfont_create(const char* path);
lv_font_t* lv_binfont_create_from_buffer(void* buffer, uint32_t size);
void lv_binfont_destroy(lv_font_t* font);

/* ---- Text ---- */
typedef enum {
    LV_TEXT_FLAG_NONE = 0x00,
    LV_TEXT_FLAG_EXPAND = 0x01, /* ignore max_width: no wrapping */
    LV_TEXT_FLAG_FIT = 0x02,    /* max_width already fits the text */
    LV_TEXT_FLAG_BREAK_ALL = 0x04,
} lv_text_flag_t;

#define LV_TXT_ENC_UTF8 1
#define LV_TXT_BREAK_CHARS " ,.;:-_)]}"

/* Size of a text (lines wrapped at max_width unless EXPAND). */
void lv_text_get_size(lv_point_t* size_res, const char* text, const lv_font_t* font, int32_t letter_space,
                      int32_t line_space, int32_t max_width, lv_text_flag_t flag);
int32_t lv_text_get_width(const char* txt, uint32_t length, const lv_font_t* font, int32_t letter_space);
/* Bytes of the next line of txt that fit in max_width. */
uint32_t lv_text_get_next_line(const char* txt, uint32_t len, const lv_font_t* font, int32_t letter_space,
                               int32_t max_width, int32_t* used_width, lv_text_flag_t flag);
/* UTF-8 helpers: the code point at *i, advancing *i. */
uint32_t lv_text_encoded_next(const char* txt, uint32_t* i);
uint32_t lv_text_get_encoded_length(const char* txt);

#ifdef __cplusplus
}
#endif
