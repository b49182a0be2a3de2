#pragma once
/* Drawing: a layer is a draw buffer with a clip area; the draw functions
 * queue tasks on it that the software renderer runs in order. Custom widgets
 * draw from LV_EVENT_DRAW_MAIN with lv_event_get_layer(). */
#include "lv_image_decoder.h"
#include "lv_style.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _lv_draw_task_t lv_draw_task_t;

struct _lv_layer_t {
    lv_draw_buf_t* draw_buf;
    lv_area_t buf_area;       /* the display area the buffer covers */
    lv_area_t _clip_area;     /* drawing is clipped to this */
    lv_color_format_t color_format;
    lv_draw_task_t* draw_task_head;
    lv_draw_task_t* draw_task_tail;
    lv_opa_t opa;
};

typedef struct {
    lv_layer_t* layer;
    const lv_obj_t* obj;
    uint32_t part;
    uint32_t id1;
    uint32_t id2;
    void* user_data;
} lv_draw_dsc_base_t;

typedef struct {
    lv_draw_dsc_base_t base;
    int32_t radius;
    lv_opa_t bg_opa;
    lv_color_t bg_color;
    lv_grad_dsc_t bg_grad;
    lv_color_t border_color;
    int32_t border_width;
    lv_opa_t border_opa;
    lv_border_side_t border_side;
    lv_blend_mode_t blend_mode;
} lv_draw_rect_dsc_t;

typedef enum {
    LV_TEXT_DECOR_NONE = 0x00,
    LV_TEXT_DECOR_UNDERLINE = 0x01,
    LV_TEXT_DECOR_STRIKETHROUGH = 0x02,
} lv_text_decor_t;

typedef struct {
    lv_draw_dsc_base_t base;
    const char* text;
    const lv_font_t* font;
    lv_color_t color;
    int32_t line_space;
    int32_t letter_space;
    int32_t ofs_x;
    int32_t ofs_y;
    lv_opa_t opa;
    lv_base_dir_t bidi_dir;
    lv_text_align_t align;
    lv_text_flag_t flag;
    lv_text_decor_t decor;
    lv_blend_mode_t blend_mode;
    uint8_t text_local : 1; /* copy the text into the task */
} lv_draw_label_dsc_t;

typedef struct {
    lv_draw_dsc_base_t base;
    const void* src;
    lv_image_header_t header;
    lv_opa_t opa;
    lv_color_t recolor;
    lv_opa_t recolor_opa;
    lv_blend_mode_t blend_mode;
    lv_area_t image_area; /* where the whole image lies (tiling) */
    uint8_t tile : 1;
} lv_draw_image_dsc_t;

void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t* dsc);
void lv_draw_label_dsc_init(lv_draw_label_dsc_t* dsc);
void lv_draw_image_dsc_init(lv_draw_image_dsc_t* dsc);
/* Background (with radius and gradient) and border in coords. */
void lv_draw_rect(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords);
void lv_draw_label(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const lv_area_t* coords);
void lv_draw_image(lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const lv_area_t* coords);
/* Fills the style-derived draw descriptors of an object's part. */
void lv_obj_init_draw_rect_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_rect_dsc_t* draw_dsc);
void lv_obj_init_draw_label_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_label_dsc_t* draw_dsc);
void lv_obj_init_draw_image_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_image_dsc_t* draw_dsc);
/* Runs the queued tasks of the layer on the render thread and waits. */
void lv_draw_dispatch_layer(lv_display_t* disp, lv_layer_t* layer);

#ifdef __cplusplus
}
#endif
