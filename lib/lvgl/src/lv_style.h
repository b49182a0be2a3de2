/*
 * Defines how styles are addressed and stored. Sixteen state bits and a part number in bits 16..19
 * are OR-ed into one selector, and a value union carries each property value. A single X-macro
 * list gives every property its name, upper-case id, C type and kind. Expanding that list with
 * different PROP_ macros produces both the property-id enum and one setter prototype per property,
 * so the ids and the setters stay in step and a new property needs only one new line. A style
 * record keeps its entries behind two pointers and counts them in one byte. It is set up with
 * lv_style_init, filled through the setters or lv_style_set_prop, and read back with
 * lv_style_get_prop.
 */
#pragma once
/* Styles: shared style records, local styles, parts and states, and the
 * properties the GUI uses. For every property P of type T there are
 *   void lv_style_set_P(lv_style_t* style, T value);
 *   void lv_obj_set_style_P(lv_obj_t* obj, T value, lv_style_selector_t selector);  (local style)
 *   T    lv_obj_get_style_P(const lv_obj_t* obj, lv_part_t part);                   (resolved value)
 * and LV_STYLE_P is its lv_style_prop_t. */
#include "lv_font.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Parts and states are plain constants so that a part OR-ed with a state is
 * an ordinary integer in C and C++. */
typedef uint16_t lv_state_t;
/* Each state is its own bit, so a combination is a plain OR: LV_STATE_CHECKED | LV_STATE_PRESSED
   is 0x0021. Bits 0..7 hold the built-in states and bits 12..15 hold the four user states. */
#define LV_STATE_DEFAULT 0x0000
#define LV_STATE_CHECKED 0x0001
#define LV_STATE_FOCUSED 0x0002
#define LV_STATE_FOCUS_KEY 0x0004
#define LV_STATE_EDITED 0x0008
#define LV_STATE_HOVERED 0x0010
#define LV_STATE_PRESSED 0x0020
#define LV_STATE_SCROLLED 0x0040
#define LV_STATE_DISABLED 0x0080
#define LV_STATE_USER_1 0x1000
#define LV_STATE_USER_2 0x2000
#define LV_STATE_USER_3 0x4000
#define LV_STATE_USER_4 0x8000
/* All sixteen bits are set, so this value overlaps every single state and every combination. */
#define LV_STATE_ANY 0xFFFF

/* Parts sit in bits 16..19, above the sixteen state bits, so a part and a state OR-ed into a
   selector never collide: LV_PART_KNOB | LV_STATE_PRESSED is 0x030020. Parts are numbered within
   that nibble rather than given one bit each, so OR-ing two parts gives a different part
   (SCROLLBAR | INDICATOR equals KNOB). */
typedef uint32_t lv_part_t;
#define LV_PART_MAIN 0x000000
#define LV_PART_SCROLLBAR 0x010000
#define LV_PART_INDICATOR 0x020000
#define LV_PART_KNOB 0x030000
#define LV_PART_SELECTED 0x040000
#define LV_PART_ITEMS 0x050000
#define LV_PART_CURSOR 0x060000
/* Custom part numbers start at 0x08 in the part nibble, and LV_PART_ANY fills the whole nibble
   with 0x0F. */
#define LV_PART_CUSTOM_FIRST 0x080000
#define LV_PART_ANY 0x0F0000

/* A part OR-ed with a state. */
typedef uint32_t lv_style_selector_t;

/* Which member is valid depends on the property's kind in the list: N reads num, C reads color and
   P reads ptr. The union itself does not record which member was stored. */
typedef union {
    int32_t num;
    const void* ptr;
    lv_color_t color;
} lv_style_value_t;

/* Gradient with up to LV_GRADIENT_MAX_STOPS colour stops (frac 0..255). */
#define LV_GRADIENT_MAX_STOPS 2
/* frac places the stop along the gradient, from 0 at the start to 255 at the end. */
typedef struct {
    lv_color_t color;
    lv_opa_t opa;
    uint8_t frac;
} lv_gradient_stop_t;

/* Only the first stops_count entries of stops are in use, and there are at most
   LV_GRADIENT_MAX_STOPS of them. dir is a 3-bit field, wide enough for the lv_grad_dir_t values
   0..2. */
typedef struct {
    lv_gradient_stop_t stops[LV_GRADIENT_MAX_STOPS];
    uint8_t stops_count;
    lv_grad_dir_t dir : 3;
} lv_grad_dsc_t;

/* Takes the colours, opacities and positions as three separate arrays, with num_stops giving how
   many stops to set up. */
void lv_grad_init_stops(lv_grad_dsc_t* grad, const lv_color_t colors[], const lv_opa_t opa[], const uint8_t fracs[],
                        int num_stops);
void lv_grad_horizontal_init(lv_grad_dsc_t* dsc);
void lv_grad_vertical_init(lv_grad_dsc_t* dsc);

/* PROP_(name, NAME, type, kind): kind N = number, C = colour, P = pointer. */
#define LV_STYLE_PROPERTIES(PROP_)                                 \
    PROP_(width, WIDTH, int32_t, N)                                \
    PROP_(min_width, MIN_WIDTH, int32_t, N)                        \
    PROP_(max_width, MAX_WIDTH, int32_t, N)                        \
    PROP_(height, HEIGHT, int32_t, N)                              \
    PROP_(min_height, MIN_HEIGHT, int32_t, N)                      \
    PROP_(max_height, MAX_HEIGHT, int32_t, N)                      \
    PROP_(length, LENGTH, int32_t, N)                              \
    PROP_(x, X, int32_t, N)                                        \
    PROP_(y, Y, int32_t, N)                                        \
    PROP_(align, ALIGN, lv_align_t, N)                             \
    PROP_(translate_x, TRANSLATE_X, int32_t, N)                    \
    PROP_(translate_y, TRANSLATE_Y, int32_t, N)                    \
    PROP_(pad_top, PAD_TOP, int32_t, N)                            \
    PROP_(pad_bottom, PAD_BOTTOM, int32_t, N)                      \
    PROP_(pad_left, PAD_LEFT, int32_t, N)                          \
    PROP_(pad_right, PAD_RIGHT, int32_t, N)                        \
    PROP_(pad_row, PAD_ROW, int32_t, N)                            \
    PROP_(pad_column, PAD_COLUMN, int32_t, N)                      \
    PROP_(margin_top, MARGIN_TOP, int32_t, N)                      \
    PROP_(margin_bottom, MARGIN_BOTTOM, int32_t, N)                \
    PROP_(margin_left, MARGIN_LEFT, int32_t, N)                    \
    PROP_(margin_right, MARGIN_RIGHT, int32_t, N)                  \
    PROP_(bg_color, BG_COLOR, lv_color_t, C)                       \
    PROP_(bg_opa, BG_OPA, lv_opa_t, N)                             \
    PROP_(bg_grad_color, BG_GRAD_COLOR, lv_color_t, C)             \
    PROP_(bg_grad_dir, BG_GRAD_DIR, lv_grad_dir_t, N)              \
    PROP_(bg_main_stop, BG_MAIN_STOP, int32_t, N)                  \
    PROP_(bg_grad_stop, BG_GRAD_STOP, int32_t, N)                  \
    PROP_(bg_main_opa, BG_MAIN_OPA, lv_opa_t, N)                   \
    PROP_(bg_grad_opa, BG_GRAD_OPA, lv_opa_t, N)                   \
    PROP_(bg_grad, BG_GRAD, const lv_grad_dsc_t*, P)               \
    PROP_(border_color, BORDER_COLOR, lv_color_t, C)               \
    PROP_(border_opa, BORDER_OPA, lv_opa_t, N)                     \
    PROP_(border_width, BORDER_WIDTH, int32_t, N)                  \
    PROP_(border_side, BORDER_SIDE, lv_border_side_t, N)           \
    PROP_(image_opa, IMAGE_OPA, lv_opa_t, N)                       \
    PROP_(image_recolor, IMAGE_RECOLOR, lv_color_t, C)             \
    PROP_(image_recolor_opa, IMAGE_RECOLOR_OPA, lv_opa_t, N)       \
    PROP_(text_color, TEXT_COLOR, lv_color_t, C)                   \
    PROP_(text_opa, TEXT_OPA, lv_opa_t, N)                         \
    PROP_(text_font, TEXT_FONT, const lv_font_t*, P)               \
    PROP_(text_letter_space, TEXT_LETTER_SPACE, int32_t, N)        \
    PROP_(text_line_space, TEXT_LINE_SPACE, int32_t, N)            \
    PROP_(text_align, TEXT_ALIGN, lv_text_align_t, N)              \
    PROP_(radius, RADIUS, int32_t, N)                              \
    PROP_(clip_corner, CLIP_CORNER, bool, N)                       \
    PROP_(opa, OPA, lv_opa_t, N)                                   \
    PROP_(anim_duration, ANIM_DURATION, uint32_t, N)               \
    PROP_(blend_mode, BLEND_MODE, lv_blend_mode_t, N)              \
    PROP_(layout, LAYOUT, uint16_t, N)                             \
    PROP_(base_dir, BASE_DIR, lv_base_dir_t, N)                    \
    PROP_(flex_flow, FLEX_FLOW, lv_flex_flow_t, N)                 \
    PROP_(flex_main_place, FLEX_MAIN_PLACE, lv_flex_align_t, N)    \
    PROP_(flex_cross_place, FLEX_CROSS_PLACE, lv_flex_align_t, N)  \
    PROP_(flex_track_place, FLEX_TRACK_PLACE, lv_flex_align_t, N)  \
    PROP_(flex_grow, FLEX_GROW, uint8_t, N)

/* ---- Flex values (the flex layout is in lv_layout.h) ---- */
#define LV_FLEX_COLUMN (1 << 0)
/* A flow value is a base direction (row 0, or LV_FLEX_COLUMN in bit 0), optionally OR-ed with wrap
   (bit 2) and reverse (bit 3). For example, LV_FLEX_FLOW_COLUMN_WRAP_REVERSE is 1 | 4 | 8 = 13. */
#define LV_FLEX_WRAP (1 << 2)
#define LV_FLEX_REVERSE (1 << 3)
typedef enum {
    LV_FLEX_FLOW_ROW = 0x00,
    LV_FLEX_FLOW_COLUMN = LV_FLEX_COLUMN,
    LV_FLEX_FLOW_ROW_WRAP = LV_FLEX_FLOW_ROW | LV_FLEX_WRAP,
    LV_FLEX_FLOW_ROW_REVERSE = LV_FLEX_FLOW_ROW | LV_FLEX_REVERSE,
    LV_FLEX_FLOW_ROW_WRAP_REVERSE = LV_FLEX_FLOW_ROW | LV_FLEX_WRAP | LV_FLEX_REVERSE,
    LV_FLEX_FLOW_COLUMN_WRAP = LV_FLEX_FLOW_COLUMN | LV_FLEX_WRAP,
    LV_FLEX_FLOW_COLUMN_REVERSE = LV_FLEX_FLOW_COLUMN | LV_FLEX_REVERSE,
    LV_FLEX_FLOW_COLUMN_WRAP_REVERSE = LV_FLEX_FLOW_COLUMN | LV_FLEX_WRAP | LV_FLEX_REVERSE,
} lv_flex_flow_t;

typedef enum {
    LV_FLEX_ALIGN_START,
    LV_FLEX_ALIGN_END,
    LV_FLEX_ALIGN_CENTER,
    LV_FLEX_ALIGN_SPACE_EVENLY,
    LV_FLEX_ALIGN_SPACE_AROUND,
    LV_FLEX_ALIGN_SPACE_BETWEEN,
} lv_flex_align_t;

/* LV_LAYOUT_LAST equals 3, the number of entries before it. */
typedef enum {
    LV_LAYOUT_NONE = 0,
    LV_LAYOUT_FLEX,
    LV_LAYOUT_GRID,
    LV_LAYOUT_LAST,
} lv_layout_t;

typedef uint8_t lv_style_prop_t;
enum {
    LV_STYLE_PROP_INV = 0,
/* Each list entry becomes LV_STYLE_<NAME>, numbered in list order after LV_STYLE_PROP_INV: WIDTH
   is 1, HEIGHT 4 and FLEX_GROW 56, which makes LV_STYLE_LAST_BUILT_IN_PROP 57. Inserting or
   reordering entries renumbers every id after the change. */
#define LV_STYLE_PROP_ENUM_(name, NAME, type, kind) LV_STYLE_##NAME,
    LV_STYLE_PROPERTIES(LV_STYLE_PROP_ENUM_)
#undef LV_STYLE_PROP_ENUM_
    LV_STYLE_LAST_BUILT_IN_PROP,
    /* 0xFF is the largest value of the one-byte lv_style_prop_t, so every id has to fit below it. */
    LV_STYLE_PROP_ANY = 0xFF,
};

/* A style: a small list of property values. Initialise with lv_style_init;
 * lv_style_reset frees what it holds. */
typedef struct {
    /* prop_cnt is one byte, so a style counts at most 255 entries. */
    lv_style_prop_t* props;
    lv_style_value_t* values;
    uint8_t prop_cnt;
    uint8_t initialized;
} lv_style_t;

void lv_style_init(lv_style_t* style);
void lv_style_reset(lv_style_t* style);
void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value);
/* LV_RESULT_OK and *value when the style has the property. */
lv_result_t lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value);
bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop);
bool lv_style_is_empty(const lv_style_t* style);
lv_style_value_t lv_style_prop_get_default(lv_style_prop_t prop);
/* Inherited properties (text_*, base_dir) come from the parent when unset. */
bool lv_style_prop_is_inheritable(lv_style_prop_t prop);

/* Each list entry becomes a setter prototype that takes the property's listed C type, for example
   lv_style_set_bg_opa(lv_style_t*, lv_opa_t). The kind column plays no part in this expansion. */
#define LV_STYLE_SETTER_DECL_(name, NAME, type, kind) void lv_style_set_##name(lv_style_t* style, type value);
LV_STYLE_PROPERTIES(LV_STYLE_SETTER_DECL_)
#undef LV_STYLE_SETTER_DECL_

void lv_style_set_size(lv_style_t* style, int32_t width, int32_t height);
void lv_style_set_pad_all(lv_style_t* style, int32_t value);
void lv_style_set_pad_hor(lv_style_t* style, int32_t value);
void lv_style_set_pad_ver(lv_style_t* style, int32_t value);
void lv_style_set_pad_gap(lv_style_t* style, int32_t value);
void lv_style_set_margin_all(lv_style_t* style, int32_t value);
void lv_style_set_margin_hor(lv_style_t* style, int32_t value);
void lv_style_set_margin_ver(lv_style_t* style, int32_t value);

#ifdef __cplusplus
}
#endif
