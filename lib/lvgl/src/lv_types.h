/*
 * Provides the base types and macros shared by every module. Coordinates are int32_t values whose
 * bits 29..30 carry a tag, so one number can hold a pixel, a percentage or the size-to-content
 * marker. The LV_COORD_* and LV_PCT macros write and read that tag. Colour formats are numbered so
 * that range macros can classify indexed and alpha-only formats. Most helpers are macros or static
 * inline functions that work on plain values.
 */
#pragma once
/* Basic types of the toolkit: results, coordinates, areas, colours, colour
 * formats and the small enumerations shared by every module.
 * The headers are valid C and C++ (generated font files are C). */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "lv_conf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LVGL_VERSION_MAJOR 9
#define LVGL_VERSION_MINOR 2
#define LVGL_VERSION_PATCH 0
/* True only for the same major version when the requested minor.patch is not newer: (9, 1, 7) and
   (9, 2, 0) pass, while (9, 2, 1) and (8, 4, 0) fail. */
#define LV_VERSION_CHECK(x, y, z) \
    (x == LVGL_VERSION_MAJOR && (y < LVGL_VERSION_MINOR || (y == LVGL_VERSION_MINOR && z <= LVGL_VERSION_PATCH)))

#define LV_ATTRIBUTE_LARGE_CONST
#define LV_ATTRIBUTE_MEM_ALIGN
#define LV_ATTRIBUTE_LARGE_RAM_ARRAY
#define LV_UNUSED(x) ((void)x)
/* These macros may evaluate an argument more than once, so an argument with side effects can run
   repeatedly. */
#define LV_MIN(a, b) ((a) < (b) ? (a) : (b))
#define LV_MAX(a, b) ((a) > (b) ? (a) : (b))
/* The argument order is min, value, max: LV_CLAMP(0, 350, 300) is 300 and LV_CLAMP(0, -5, 300) is
   0. */
#define LV_CLAMP(min, val, max) (LV_MAX(min, (LV_MIN(val, max))))
#define LV_ABS(x) ((x) > 0 ? (x) : (-(x)))

typedef enum {
    LV_RESULT_INVALID = 0,
    LV_RESULT_OK = 1,
} lv_result_t;

typedef uintptr_t lv_uintptr_t;
typedef intptr_t lv_intptr_t;

/* Forward declarations of the toolkit's records. */
typedef struct _lv_obj_t lv_obj_t;
typedef struct _lv_obj_class_t lv_obj_class_t;
typedef struct _lv_event_t lv_event_t;
typedef struct _lv_event_dsc_t lv_event_dsc_t;
typedef struct _lv_display_t lv_display_t;
typedef struct _lv_theme_t lv_theme_t;
typedef struct _lv_group_t lv_group_t;
typedef struct _lv_timer_t lv_timer_t;
typedef struct _lv_anim_t lv_anim_t;
typedef struct _lv_font_t lv_font_t;
typedef struct _lv_draw_buf_t lv_draw_buf_t;
typedef struct _lv_layer_t lv_layer_t;
typedef struct _lv_fs_drv_t lv_fs_drv_t;
typedef struct _lv_image_decoder_t lv_image_decoder_t;
typedef struct _lv_image_decoder_dsc_t lv_image_decoder_dsc_t;
typedef struct _lv_cache_t lv_cache_t;
typedef struct _lv_cache_entry_t lv_cache_entry_t;

/* ---- Opacity ---- */
typedef uint8_t lv_opa_t;
/* Each step is a percentage of 255, truncated: 10% is 25.5, stored as 25, and 50% gives 127. */
enum {
    LV_OPA_TRANSP = 0,
    LV_OPA_0 = 0,
    LV_OPA_10 = 25,
    LV_OPA_20 = 51,
    LV_OPA_30 = 76,
    LV_OPA_40 = 102,
    LV_OPA_50 = 127,
    LV_OPA_60 = 153,
    LV_OPA_70 = 178,
    LV_OPA_80 = 204,
    LV_OPA_90 = 229,
    LV_OPA_100 = 255,
    LV_OPA_COVER = 255,
};
#define LV_OPA_MIN 2
#define LV_OPA_MAX 253

/* ---- Coordinates ----
 * A coordinate is an int32_t. Bits 29..30 tag special values: percentages
 * (LV_PCT) and LV_SIZE_CONTENT. Plain negative numbers keep both bits set. */
#define LV_COORD_TYPE_SHIFT (29U)
/* Covers bits 29 and 30, which is 0x60000000; the sign bit 31 lies outside the mask. */
#define LV_COORD_TYPE_MASK (3 << LV_COORD_TYPE_SHIFT)
#define LV_COORD_TYPE(x) ((x) & LV_COORD_TYPE_MASK)
#define LV_COORD_PLAIN(x) ((x) & ~LV_COORD_TYPE_MASK)
#define LV_COORD_TYPE_PX (0 << LV_COORD_TYPE_SHIFT)
#define LV_COORD_TYPE_SPEC (1 << LV_COORD_TYPE_SHIFT)
/* Negative pixels need no tag: in two's complement, every value down to LV_COORD_MIN has bits 29
   and 30 set. For example, -5 is 0xFFFFFFFB, so its type reads as LV_COORD_TYPE_PX_NEG. */
#define LV_COORD_TYPE_PX_NEG (3 << LV_COORD_TYPE_SHIFT)
#define LV_COORD_IS_PX(x) (LV_COORD_TYPE(x) == LV_COORD_TYPE_PX || LV_COORD_TYPE(x) == LV_COORD_TYPE_PX_NEG)
#define LV_COORD_IS_SPEC(x) (LV_COORD_TYPE(x) == LV_COORD_TYPE_SPEC)
#define LV_COORD_SET_SPEC(x) ((x) | LV_COORD_TYPE_SPEC)
/* 2^29 - 1 = 536870911 is the largest plain coordinate that leaves the tag bits clear. */
#define LV_COORD_MAX ((1 << LV_COORD_TYPE_SHIFT) - 1)
#define LV_COORD_MIN (-LV_COORD_MAX)
/* Size to content: 0x3FFFFFFF. */
#define LV_SIZE_CONTENT LV_COORD_SET_SPEC(LV_COORD_MAX)
/* Percentage payloads go up to 536870910, one below the LV_SIZE_CONTENT payload. Positive
   percentages go up to 268435455. */
#define LV_PCT_STORED_MAX (LV_COORD_MAX - 1)
#define LV_PCT_POS_MAX (LV_PCT_STORED_MAX / 2)
/* A positive x is stored as is, capped at LV_PCT_POS_MAX; a negative x is stored as LV_PCT_POS_MAX
   - x. So LV_PCT(50) is 0x20000032, and LV_PCT(-20) stores 268435475. */
#define LV_PCT(x) (LV_COORD_SET_SPEC(((x) < 0 ? (LV_PCT_POS_MAX - LV_MAX((x), -LV_PCT_POS_MAX)) : LV_MIN((x), LV_PCT_POS_MAX))))
#define LV_COORD_IS_PCT(x) ((LV_COORD_IS_SPEC(x) && LV_COORD_PLAIN(x) <= LV_PCT_STORED_MAX))
/* Reverses the negative encoding: 268435455 - 268435475 gives back -20. */
#define LV_COORD_GET_PCT(x) (LV_COORD_PLAIN(x) > LV_PCT_POS_MAX ? LV_PCT_POS_MAX - LV_COORD_PLAIN(x) : LV_COORD_PLAIN(x))

typedef struct {
    int32_t x;
    int32_t y;
} lv_point_t;

/* A rectangle with inclusive corners. */
typedef struct {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
} lv_area_t;

void lv_area_set(lv_area_t* area_p, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
static inline void lv_area_copy(lv_area_t* dest, const lv_area_t* src) {
    *dest = *src;
}
/* Corners are inclusive, so x1 = 10 and x2 = 19 is 10 pixels wide, and x1 == x2 is 1 wide. */
static inline int32_t lv_area_get_width(const lv_area_t* a) {
    return a->x2 - a->x1 + 1;
}
static inline int32_t lv_area_get_height(const lv_area_t* a) {
    return a->y2 - a->y1 + 1;
}
uint32_t lv_area_get_size(const lv_area_t* area_p);
void lv_area_set_width(lv_area_t* area_p, int32_t w);
void lv_area_set_height(lv_area_t* area_p, int32_t h);
void lv_area_move(lv_area_t* area, int32_t x_ofs, int32_t y_ofs);
void lv_area_increase(lv_area_t* area, int32_t w_extra, int32_t h_extra);
/* Intersection into res_p; false when the areas do not overlap. */
bool lv_area_intersect(lv_area_t* res_p, const lv_area_t* a1_p, const lv_area_t* a2_p);
/* The smallest area that holds both. */
void lv_area_join(lv_area_t* res_p, const lv_area_t* a1_p, const lv_area_t* a2_p);
bool lv_area_is_on(const lv_area_t* a1_p, const lv_area_t* a2_p);
/* ain_p lies entirely in aholder_p (radius: corners of the holder are rounded). */
bool lv_area_is_in(const lv_area_t* ain_p, const lv_area_t* aholder_p, int32_t radius);
bool lv_area_is_point_on(const lv_area_t* a_p, const lv_point_t* p_p, int32_t radius);

/* ---- Alignment and directions ---- */
typedef uint8_t lv_align_t;
enum {
    LV_ALIGN_DEFAULT = 0,
    LV_ALIGN_TOP_LEFT,
    LV_ALIGN_TOP_MID,
    LV_ALIGN_TOP_RIGHT,
    LV_ALIGN_BOTTOM_LEFT,
    LV_ALIGN_BOTTOM_MID,
    LV_ALIGN_BOTTOM_RIGHT,
    LV_ALIGN_LEFT_MID,
    LV_ALIGN_RIGHT_MID,
    LV_ALIGN_CENTER,
    LV_ALIGN_OUT_TOP_LEFT,
    LV_ALIGN_OUT_TOP_MID,
    LV_ALIGN_OUT_TOP_RIGHT,
    LV_ALIGN_OUT_BOTTOM_LEFT,
    LV_ALIGN_OUT_BOTTOM_MID,
    LV_ALIGN_OUT_BOTTOM_RIGHT,
    LV_ALIGN_OUT_LEFT_TOP,
    LV_ALIGN_OUT_LEFT_MID,
    LV_ALIGN_OUT_LEFT_BOTTOM,
    LV_ALIGN_OUT_RIGHT_TOP,
    LV_ALIGN_OUT_RIGHT_MID,
    LV_ALIGN_OUT_RIGHT_BOTTOM,
};

typedef uint8_t lv_dir_t;
enum {
    LV_DIR_NONE = 0x00,
    LV_DIR_LEFT = (1 << 0),
    LV_DIR_RIGHT = (1 << 1),
    LV_DIR_TOP = (1 << 2),
    LV_DIR_BOTTOM = (1 << 3),
    LV_DIR_HOR = LV_DIR_LEFT | LV_DIR_RIGHT,
    LV_DIR_VER = LV_DIR_TOP | LV_DIR_BOTTOM,
    LV_DIR_ALL = LV_DIR_HOR | LV_DIR_VER,
};

typedef enum {
    LV_BASE_DIR_LTR = 0x00,
    LV_BASE_DIR_RTL = 0x01,
    LV_BASE_DIR_AUTO = 0x02,
} lv_base_dir_t;

typedef enum {
    LV_TEXT_ALIGN_AUTO,
    LV_TEXT_ALIGN_LEFT,
    LV_TEXT_ALIGN_CENTER,
    LV_TEXT_ALIGN_RIGHT,
} lv_text_align_t;

typedef enum {
    LV_BLEND_MODE_NORMAL,
    LV_BLEND_MODE_ADDITIVE,
    LV_BLEND_MODE_SUBTRACTIVE,
    LV_BLEND_MODE_MULTIPLY,
    LV_BLEND_MODE_DIFFERENCE,
} lv_blend_mode_t;

typedef enum {
    LV_GRAD_DIR_NONE,
    LV_GRAD_DIR_VER,
    LV_GRAD_DIR_HOR,
} lv_grad_dir_t;

typedef enum {
    LV_BORDER_SIDE_NONE = 0x00,
    LV_BORDER_SIDE_BOTTOM = 0x01,
    LV_BORDER_SIDE_TOP = 0x02,
    LV_BORDER_SIDE_LEFT = 0x04,
    LV_BORDER_SIDE_RIGHT = 0x08,
    LV_BORDER_SIDE_FULL = 0x0F,
    LV_BORDER_SIDE_INTERNAL = 0x10,
} lv_border_side_t;

typedef enum {
    LV_ANIM_OFF,
    LV_ANIM_ON,
} lv_anim_enable_t;

/* ---- Colours ----
 * lv_color_t is 24-bit with the bytes in memory order blue, green, red, which
 * is also the byte order of an RGB888 pixel. */
typedef struct {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
} lv_color_t;

typedef struct {
    uint16_t blue : 5;
    uint16_t green : 6;
    uint16_t red : 5;
} lv_color16_t;

typedef struct {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t alpha;
} lv_color32_t;

static inline lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b) {
    lv_color_t c;
    c.blue = b;
    c.green = g;
    c.red = r;
    return c;
}
/* 0xRRGGBB */
static inline lv_color_t lv_color_hex(uint32_t c) {
    /* 0x336699 gives red 0x33, green 0x66 and blue 0x99. */
    return lv_color_make((uint8_t)((c >> 16) & 0xFF), (uint8_t)((c >> 8) & 0xFF), (uint8_t)(c & 0xFF));
}
/* 0xRGB, each digit doubled */
lv_color_t lv_color_hex3(uint32_t c);
static inline lv_color_t lv_color_white(void) {
    return lv_color_make(0xFF, 0xFF, 0xFF);
}
static inline lv_color_t lv_color_black(void) {
    return lv_color_make(0, 0, 0);
}
static inline uint32_t lv_color_to_u32(lv_color_t c) {
    /* Packs the colour as 0xAARRGGBB with alpha set to 0xFF: 0x336699 becomes 0xFF336699. */
    return 0xFF000000U | ((uint32_t)c.red << 16) | ((uint32_t)c.green << 8) | c.blue;
}
static inline bool lv_color_eq(lv_color_t c1, lv_color_t c2) {
    return c1.red == c2.red && c1.green == c2.green && c1.blue == c2.blue;
}
static inline lv_color32_t lv_color_to_32(lv_color_t color, lv_opa_t opa) {
    lv_color32_t c;
    c.blue = color.blue;
    c.green = color.green;
    c.red = color.red;
    c.alpha = opa;
    return c;
}
/* Mix: mix = 255 gives c1, 0 gives c2. */
lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t mix);
/* Luminance 0..255 (the L8 value of a colour). */
uint8_t lv_color_luminance(lv_color_t c);

typedef enum {
    LV_COLOR_FORMAT_UNKNOWN = 0,
    LV_COLOR_FORMAT_RAW = 0x01,
    LV_COLOR_FORMAT_RAW_ALPHA = 0x02,
    LV_COLOR_FORMAT_L8 = 0x06,
    LV_COLOR_FORMAT_I1 = 0x07,
    LV_COLOR_FORMAT_I2 = 0x08,
    LV_COLOR_FORMAT_I4 = 0x09,
    LV_COLOR_FORMAT_I8 = 0x0A,
    LV_COLOR_FORMAT_A1 = 0x0B,
    LV_COLOR_FORMAT_A2 = 0x0C,
    LV_COLOR_FORMAT_A4 = 0x0D,
    LV_COLOR_FORMAT_A8 = 0x0E,
    LV_COLOR_FORMAT_RGB888 = 0x0F,
    LV_COLOR_FORMAT_ARGB8888 = 0x10,
    LV_COLOR_FORMAT_XRGB8888 = 0x11,
    LV_COLOR_FORMAT_RGB565 = 0x12,
    LV_COLOR_FORMAT_ARGB8565 = 0x13,
    LV_COLOR_FORMAT_RGB565A8 = 0x14,
    /* Native pixels are RGB888, with the same blue, green, red byte order as lv_color_t. */
    LV_COLOR_FORMAT_NATIVE = LV_COLOR_FORMAT_RGB888,
} lv_color_format_t;

/* Both tests depend on contiguous values, 0x07..0x0A for I1..I8 and 0x0B..0x0E for A1..A8, so a
   new format must not be numbered inside those ranges. */
#define LV_COLOR_FORMAT_IS_INDEXED(cf) ((cf) >= LV_COLOR_FORMAT_I1 && (cf) <= LV_COLOR_FORMAT_I8)
#define LV_COLOR_FORMAT_IS_ALPHA_ONLY(cf) ((cf) >= LV_COLOR_FORMAT_A1 && (cf) <= LV_COLOR_FORMAT_A8)
/* Gives 2 raised to the bits per pixel for I1, I2, I4 and I8, and 0 for any other format. */
#define LV_COLOR_INDEXED_PALETTE_SIZE(cf)                                                               \
    ((cf) == LV_COLOR_FORMAT_I1 ? 2 : (cf) == LV_COLOR_FORMAT_I2 ? 4 : (cf) == LV_COLOR_FORMAT_I4 ? 16 \
     : (cf) == LV_COLOR_FORMAT_I8 ? 256 : 0)

/* Bits per pixel of a format (RGB565A8: of the colour plane, 16). */
uint8_t lv_color_format_get_bpp(lv_color_format_t cf);
/* Bytes per pixel, rounded up (0 for formats below 8 bits). */
uint8_t lv_color_format_get_size(lv_color_format_t cf);
bool lv_color_format_has_alpha(lv_color_format_t cf);

/* Dots per inch scaling: LV_DPX(n) is n at 160 DPI on the default display. */
#define LV_DPX_CALC(dpi, n) ((n) == 0 ? 0 : LV_MAX((((dpi) * (n) + 80) / 160), 1))
/* LV_DPX_CALC scales n by dpi/160 and rounds to the nearest value with the +80, and it never
   returns 0 for a nonzero n. At 130 DPI, 10 becomes (1300+80)/160 = 8; at 60 DPI, 1 would round to
   0 and is raised to 1. */
#define LV_DPX(n) LV_DPX_CALC(lv_display_get_dpi(NULL), n)
int32_t lv_display_get_dpi(const lv_display_t* disp);

#ifdef __cplusplus
}
#endif
