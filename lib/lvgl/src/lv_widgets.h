#pragma once
/* The toolkit's widgets: label, image, canvas, QR code and bar. */
#include "lv_draw.h"
#include "lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Label (content × content by default) ---- */
typedef enum {
    LV_LABEL_LONG_WRAP,            /* wrap lines at the width; height grows */
    LV_LABEL_LONG_DOT,             /* cut with "..." at the end */
    LV_LABEL_LONG_SCROLL,          /* scroll back and forth */
    LV_LABEL_LONG_SCROLL_CIRCULAR, /* scroll round */
    LV_LABEL_LONG_CLIP,            /* clip what does not fit */
} lv_label_long_mode_t;
#define LV_LABEL_LONG_MODE_WRAP LV_LABEL_LONG_WRAP
#define LV_LABEL_LONG_MODE_DOTS LV_LABEL_LONG_DOT
#define LV_LABEL_LONG_MODE_SCROLL LV_LABEL_LONG_SCROLL
#define LV_LABEL_LONG_MODE_SCROLL_CIRCULAR LV_LABEL_LONG_SCROLL_CIRCULAR
#define LV_LABEL_LONG_MODE_CLIP LV_LABEL_LONG_CLIP
#define LV_LABEL_DOT_NUM 3
#define LV_LABEL_WAIT_CHAR_COUNT 3
#define LV_LABEL_DEF_SCROLL_SPEED 25 /* px/s, when the anim_duration style is 0 */

typedef struct {
    lv_obj_t obj;
    char* text;
    char* dot_text;    /* the shortened copy of LV_LABEL_LONG_DOT */
    lv_point_t offset; /* scroll offset of the scrolling long modes */
    lv_point_t size_cache;
    lv_label_long_mode_t long_mode : 3;
    uint8_t static_txt : 1;
    uint8_t expand : 1;
    uint8_t invalid_size_cache : 1;
} lv_label_t;

extern const lv_obj_class_t lv_label_class;

lv_obj_t* lv_label_create(lv_obj_t* parent);
/* Copies the text (NULL: refresh with the current text). */
void lv_label_set_text(lv_obj_t* obj, const char* text);
void lv_label_set_text_fmt(lv_obj_t* obj, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
/* Uses text in place: it must stay valid while the label shows it. */
void lv_label_set_text_static(lv_obj_t* obj, const char* text);
void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t long_mode);
char* lv_label_get_text(const lv_obj_t* obj);
lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj);

/* ---- Image (content × content by default) ---- */
typedef enum {
    LV_IMAGE_ALIGN_DEFAULT = 0,
    LV_IMAGE_ALIGN_TOP_LEFT,
    LV_IMAGE_ALIGN_TOP_MID,
    LV_IMAGE_ALIGN_TOP_RIGHT,
    LV_IMAGE_ALIGN_BOTTOM_LEFT,
    LV_IMAGE_ALIGN_BOTTOM_MID,
    LV_IMAGE_ALIGN_BOTTOM_RIGHT,
    LV_IMAGE_ALIGN_LEFT_MID,
    LV_IMAGE_ALIGN_RIGHT_MID,
    LV_IMAGE_ALIGN_CENTER,
    LV_IMAGE_ALIGN_AUTO_TRANSFORM,
    LV_IMAGE_ALIGN_STRETCH,
    LV_IMAGE_ALIGN_TILE,
} lv_image_align_t;

typedef struct {
    lv_obj_t obj;
    const void* src; /* a descriptor, or the image's own copy of a path */
    lv_point_t offset;
    int32_t w;
    int32_t h;
    uint32_t src_type : 2;
    uint32_t cf : 5;
    uint32_t align : 4;
    uint32_t blend_mode : 4;
} lv_image_t;

extern const lv_obj_class_t lv_image_class;

lv_obj_t* lv_image_create(lv_obj_t* parent);
/* A descriptor or a path; NULL clears. A source whose header no decoder can
 * read is refused: the image is left without a source. */
void lv_image_set_src(lv_obj_t* obj, const void* src);
const void* lv_image_get_src(lv_obj_t* obj);
void lv_image_set_offset_x(lv_obj_t* obj, int32_t x);
void lv_image_set_offset_y(lv_obj_t* obj, int32_t y);
void lv_image_set_inner_align(lv_obj_t* obj, lv_image_align_t align);
lv_image_align_t lv_image_get_inner_align(lv_obj_t* obj);
int32_t lv_image_get_src_width(lv_obj_t* obj);
int32_t lv_image_get_src_height(lv_obj_t* obj);

/* ---- Canvas: an image over a caller-owned buffer ---- */
typedef struct {
    lv_image_t img;
    lv_draw_buf_t* draw_buf;
    lv_draw_buf_t static_buf;
    lv_image_dsc_t dsc;
} lv_canvas_t;

extern const lv_obj_class_t lv_canvas_class;

lv_obj_t* lv_canvas_create(lv_obj_t* parent);
/* buf holds h rows of the natural stride of cf (indexed formats: the palette first). */
void lv_canvas_set_buffer(lv_obj_t* obj, void* buf, int32_t w, int32_t h, lv_color_format_t cf);
void lv_canvas_set_draw_buf(lv_obj_t* obj, lv_draw_buf_t* draw_buf);
void lv_canvas_set_px(lv_obj_t* obj, int32_t x, int32_t y, lv_color_t color, lv_opa_t opa);
lv_color32_t lv_canvas_get_px(lv_obj_t* obj, int32_t x, int32_t y);
void lv_canvas_set_palette(lv_obj_t* obj, uint8_t index, lv_color32_t color);
lv_draw_buf_t* lv_canvas_get_draw_buf(lv_obj_t* obj);
lv_image_dsc_t* lv_canvas_get_image(lv_obj_t* canvas);
const void* lv_canvas_get_buf(lv_obj_t* canvas);
void lv_canvas_fill_bg(lv_obj_t* obj, lv_color_t color, lv_opa_t opa);

/* ---- QR code: a canvas showing a QR code of size × size pixels ---- */
typedef struct {
    lv_canvas_t canvas;
    lv_color_t dark_color;
    lv_color_t light_color;
    int32_t size;
} lv_qrcode_t;

extern const lv_obj_class_t lv_qrcode_class;

lv_obj_t* lv_qrcode_create(lv_obj_t* parent);
void lv_qrcode_set_size(lv_obj_t* obj, int32_t size);
void lv_qrcode_set_dark_color(lv_obj_t* obj, lv_color_t color);
void lv_qrcode_set_light_color(lv_obj_t* obj, lv_color_t color);
/* Encodes data (byte mode, lowest error correction that fits) and redraws;
 * LV_RESULT_INVALID when it cannot be encoded. */
lv_result_t lv_qrcode_update(lv_obj_t* obj, const void* data, uint32_t data_len);

/* ---- Bar: a value between min and max shown by the indicator part ---- */
typedef enum {
    LV_BAR_MODE_NORMAL,
    LV_BAR_MODE_SYMMETRICAL,
    LV_BAR_MODE_RANGE,
} lv_bar_mode_t;

typedef struct {
    lv_obj_t obj;
    int32_t cur_value;
    int32_t min_value;
    int32_t max_value;
    int32_t start_value;
    lv_area_t indic_area;
    lv_bar_mode_t mode : 2;
} lv_bar_t;

extern const lv_obj_class_t lv_bar_class;

lv_obj_t* lv_bar_create(lv_obj_t* parent);
void lv_bar_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t anim);
void lv_bar_set_start_value(lv_obj_t* obj, int32_t start_value, lv_anim_enable_t anim);
void lv_bar_set_range(lv_obj_t* obj, int32_t min, int32_t max);
void lv_bar_set_mode(lv_obj_t* obj, lv_bar_mode_t mode);
int32_t lv_bar_get_value(const lv_obj_t* obj);
int32_t lv_bar_get_min_value(const lv_obj_t* obj);
int32_t lv_bar_get_max_value(const lv_obj_t* obj);

#ifdef __cplusplus
}
#endif
