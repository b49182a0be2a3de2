#pragma once
// Records and helpers shared by the toolkit's own sources (not for users).
#include "lvgl.h"

#define LV_LOG_LEVEL LV_LOG_LEVEL_WARN
#define LV_INV_BUF_SIZE 32
#define LV_RADIUS_CIRCLE 0x7FFF

// a * mix + b * (255 - mix), rounded, exact for every input.
static inline uint8_t lv_mix_u8(uint8_t a, uint8_t b, uint8_t mix) {
    return (uint8_t)((((uint32_t)a * mix + (uint32_t)b * (255U - mix) + 0x80U) * 0x8081U) >> 23);
}
static inline uint8_t lv_opa_mul(uint8_t a, uint8_t b) {
    return (uint8_t)((((uint32_t)a * b + 0x80U) * 0x8081U) >> 23);
}
// The grey level of a colour (lv_color_luminance): the weights sum to 256,
// so white stays 255.
static inline uint8_t lv_color_to_l8(lv_color_t c) {
    return (uint8_t)((c.red * 77 + c.green * 150 + c.blue * 29) >> 8);
}

struct _lv_timer_t {
    uint32_t period;
    uint32_t last_run;
    lv_timer_cb_t timer_cb;
    void* user_data;
    int32_t repeat_count;
    uint32_t paused : 1;
    uint32_t auto_delete : 1;
    lv_timer_t* next;
};

struct _lv_display_t {
    lv_display_t* next;
    int32_t hor_res;
    int32_t ver_res;
    int32_t dpi;
    lv_color_format_t color_format;
    lv_display_render_mode_t render_mode;
    lv_draw_buf_t buf;
    bool has_buf;
    lv_display_flush_cb_t flush_cb;
    lv_display_flush_wait_cb_t flush_wait_cb;
    volatile bool flushing;
    void* user_data;
    void* driver_data;
    lv_obj_t* screens[8];
    uint32_t screen_cnt;
    lv_obj_t* act_scr;
    lv_obj_t* bottom_layer;
    lv_obj_t* top_layer;
    lv_obj_t* sys_layer;
    lv_theme_t* theme;
    lv_timer_t* refr_timer;
    lv_area_t inv_areas[LV_INV_BUF_SIZE];
    uint8_t inv_area_joined[LV_INV_BUF_SIZE];
    uint32_t inv_p;
    int32_t inv_en_cnt;
    bool rendering;
    lv_event_list_t event_list;
};

struct _lv_group_t {
    lv_obj_t** objs;
    uint32_t obj_cnt;
    int32_t focused; // index, -1 when none
    void* user_data;
    lv_group_focus_cb_t focus_cb;
    lv_group_edge_cb_t edge_cb;
    uint8_t frozen : 1;
    uint8_t editing : 1;
    uint8_t refocus_policy : 1;
    uint8_t wrap : 1;
};

typedef enum {
    LV_DRAW_TASK_TYPE_FILL,
    LV_DRAW_TASK_TYPE_LABEL,
    LV_DRAW_TASK_TYPE_IMAGE,
} lv_draw_task_type_t;

struct _lv_draw_task_t {
    lv_draw_task_t* next;
    lv_draw_task_type_t type;
    lv_area_t area;
    lv_area_t clip_area;
    lv_area_t grad_area; /* a fill's gradient spans this area */
    union {
        lv_draw_rect_dsc_t rect;
        lv_draw_label_dsc_t label;
        lv_draw_image_dsc_t image;
    } dsc;
    char* text_copy;
};

// ---- Internal entry points ----
void lv_timer_core_init(void);
void lv_timer_core_deinit(void);
void lv_anim_core_init(void);
void lv_fs_core_init(void);
void lv_image_decoder_core_init(void);
void lv_image_decoder_core_deinit(void);
void lv_draw_sw_init(void);
void lv_draw_sw_deinit(void);
// Runs a layer's tasks onto its buffer (on the render thread) and frees them.
void lv_draw_sw_execute(lv_layer_t* layer);
// lv_draw_rect with the gradient spread over grad_area instead of coords.
void lv_draw_rect_grad_area(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords,
                            const lv_area_t* grad_area);
void lv_draw_free_tasks(lv_layer_t* layer);
// Draws obj and its subtree onto the layer (clip area respected).
void lv_obj_redraw(lv_layer_t* layer, lv_obj_t* obj);
lv_display_t* lv_display_get_list(void);
void lv_display_register_screen(lv_display_t* disp, lv_obj_t* scr);
void lv_display_unregister_screen(lv_obj_t* scr);
// Marks in-flight events of a deleted target.
void lv_event_mark_deleted(void* target);
lv_result_t lv_event_send_list(lv_event_list_t* list, lv_event_t* e);
void lv_event_push(lv_event_t* e);
void lv_event_pop(lv_event_t* e);
void lv_event_list_remove_all(lv_event_list_t* list);
lv_event_dsc_t* lv_event_list_add(lv_event_list_t* list, lv_event_cb_t cb, lv_event_code_t filter, void* user_data);
bool lv_event_list_remove_dsc(lv_event_list_t* list, lv_event_dsc_t* dsc);
/* Removes the descriptors with this callback (any callback when null) and user data. */
uint32_t lv_event_list_remove_cb_with_user_data(lv_event_list_t* list, lv_event_cb_t cb, void* user_data);
lv_obj_spec_attr_t* lv_obj_allocate_spec_attr(lv_obj_t* obj);
void lv_obj_style_destroy_all(lv_obj_t* obj);
bool lv_obj_style_refresh_enabled(void);
void lv_group_remove_obj_internal(lv_obj_t* obj);
// A glyph value of bpp bits as an 8-bit opacity.
uint8_t lv_font_fmt_txt_expand(uint32_t v, uint32_t bpp);
// Decodes a compressed glyph stream of at most in_bits bits into w × h raw
// values; false when the stream is too short.
bool lv_font_fmt_txt_rle_decode(const uint8_t* in, uint32_t in_bits, uint8_t* out, int32_t w, int32_t h, uint8_t bpp,
                                bool prefilter);
// Space around the content area: padding plus border.
int32_t lv_obj_get_space_left(const lv_obj_t* obj);
int32_t lv_obj_get_space_right(const lv_obj_t* obj);
int32_t lv_obj_get_space_top(const lv_obj_t* obj);
int32_t lv_obj_get_space_bottom(const lv_obj_t* obj);
void lv_flex_update(lv_obj_t* cont);
void lv_obj_scrollbar_draw(lv_obj_t* obj, lv_layer_t* layer);
void lv_label_refr_text_internal(lv_obj_t* obj);
bool lv_obj_refr_size_internal(lv_obj_t* obj);
