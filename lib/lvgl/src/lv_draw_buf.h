#pragma once
/* Pixel buffers and image descriptors. */
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_IMAGE_HEADER_MAGIC 0x19

typedef enum {
    LV_IMAGE_FLAGS_PREMULTIPLIED = 0x0001,
    LV_IMAGE_FLAGS_COMPRESSED = 0x0008,
    LV_IMAGE_FLAGS_ALLOCATED = 0x0010,
    LV_IMAGE_FLAGS_MODIFIABLE = 0x0020,
    LV_IMAGE_FLAGS_USER1 = 0x0100,
} lv_image_flags_t;

/* The 12-byte image header, the same layout as at the start of an image file. */
typedef struct {
    uint32_t magic : 8;
    uint32_t cf : 8;
    uint32_t flags : 16;
    uint32_t w : 16;
    uint32_t h : 16;
    uint32_t stride : 16;
    uint32_t reserved_2 : 16;
} lv_image_header_t;

/* An image in memory (built-in images). Indexed formats start with their
 * palette (4 bytes per entry: blue, green, red, alpha). */
typedef struct {
    lv_image_header_t header;
    uint32_t data_size;
    const uint8_t* data;
    const void* reserved;
    const void* reserved_2;
} lv_image_dsc_t;

/* A draw buffer: a header and data of data_size bytes. */
struct _lv_draw_buf_t {
    lv_image_header_t header;
    uint32_t data_size;
    uint8_t* data;
    void* unaligned_data;
    const void* handlers;
};

/* Row length in bytes of w pixels of cf (rounded up to a byte). */
uint32_t lv_draw_buf_width_to_stride(uint32_t w, lv_color_format_t cf);
/* A new buffer from the heap; stride 0 means the natural stride. The data of
 * indexed formats includes the palette. */
lv_draw_buf_t* lv_draw_buf_create(uint32_t w, uint32_t h, lv_color_format_t cf, uint32_t stride);
void lv_draw_buf_destroy(lv_draw_buf_t* draw_buf);
/* Wraps caller memory in a buffer record (no allocation). */
lv_result_t lv_draw_buf_init(lv_draw_buf_t* draw_buf, uint32_t w, uint32_t h, lv_color_format_t cf, uint32_t stride,
                             void* data, uint32_t data_size);
void lv_draw_buf_clear(lv_draw_buf_t* draw_buf, const lv_area_t* a);
void* lv_draw_buf_goto_xy(const lv_draw_buf_t* buf, uint32_t x, uint32_t y);
lv_result_t lv_draw_buf_set_palette(lv_draw_buf_t* draw_buf, uint8_t index, lv_color32_t color);
void lv_draw_buf_set_flag(lv_draw_buf_t* draw_buf, lv_image_flags_t flag);
void lv_draw_buf_clear_flag(lv_draw_buf_t* draw_buf, lv_image_flags_t flag);
bool lv_draw_buf_has_flag(const lv_draw_buf_t* draw_buf, lv_image_flags_t flag);
/* A descriptor view of a buffer. */
void lv_draw_buf_to_image(const lv_draw_buf_t* buf, lv_image_dsc_t* img);
/* Wraps a descriptor as a (read-only) buffer record. */
void lv_draw_buf_from_image(lv_draw_buf_t* buf, const lv_image_dsc_t* img);

#ifdef __cplusplus
}
#endif
