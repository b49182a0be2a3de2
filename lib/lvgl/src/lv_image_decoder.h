#pragma once
/* Image sources, the chain of image decoders and the image cache.
 *
 * Decoders are tried newest first. For a file source, lv_image_decoder_get_info
 * opens dsc->file (read mode) before the decoders' info_cb run, rewinds it
 * between decoders and closes it afterwards; dsc->file is valid in info_cb only.
 * open_cb decodes into dsc->decoded (a buffer from lv_draw_buf_create) and,
 * unless dsc->args.no_cache is set, hands it to the cache with
 * lv_image_decoder_add_to_cache, keeping the entry in dsc->cache_entry.
 * close_cb always runs at lv_image_decoder_close; it frees what open_cb kept,
 * and the decoded buffer only when dsc->cache_entry is NULL (the cache destroys
 * its buffers itself when it evicts them). A later open of the same source is
 * served from the cache without calling open_cb. */
#include "lv_draw_buf.h"
#include "lv_fs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_IMAGE_SRC_VARIABLE,
    LV_IMAGE_SRC_FILE,
    LV_IMAGE_SRC_SYMBOL,
    LV_IMAGE_SRC_UNKNOWN,
} lv_image_src_t;

/* A path (first byte printable ASCII), a symbol (first byte >= 0x80) or a
 * descriptor (first byte is the header's magic). */
lv_image_src_t lv_image_src_get_type(const void* src);

typedef struct {
    bool stride_align;
    bool premultiply;
    bool no_cache;
    bool use_indexed;
    bool flush_cache;
} lv_image_decoder_args_t;

typedef lv_result_t (*lv_image_decoder_info_f_t)(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc,
                                                 lv_image_header_t* header);
typedef lv_result_t (*lv_image_decoder_open_f_t)(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc);
typedef lv_result_t (*lv_image_decoder_get_area_cb_t)(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc,
                                                      const lv_area_t* full_area, lv_area_t* decoded_area);
typedef void (*lv_image_decoder_close_f_t)(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc);

struct _lv_image_decoder_t {
    lv_image_decoder_info_f_t info_cb;
    lv_image_decoder_open_f_t open_cb;
    lv_image_decoder_get_area_cb_t get_area_cb;
    lv_image_decoder_close_f_t close_cb;
    const char* name;
    void* user_data;
};

typedef uint32_t lv_cache_slot_size_t;

/* What the image cache keeps per decoded image. */
typedef struct {
    lv_cache_slot_size_t slot;
    const void* src;
    lv_image_src_t src_type;
    const lv_draw_buf_t* decoded;
    const lv_image_decoder_t* decoder;
    void* user_data;
} lv_image_cache_data_t;

struct _lv_image_decoder_dsc_t {
    lv_image_decoder_t* decoder;
    lv_image_decoder_args_t args;
    const void* src;
    lv_image_src_t src_type;
    lv_fs_file_t file;
    lv_image_header_t header;
    const lv_draw_buf_t* decoded;
    const lv_color32_t* palette;
    uint32_t palette_size;
    uint32_t time_to_open;
    const char* error_msg;
    lv_cache_t* cache;
    lv_cache_entry_t* cache_entry;
    void* user_data;
};

lv_image_decoder_t* lv_image_decoder_create(void);
void lv_image_decoder_delete(lv_image_decoder_t* decoder);
/* NULL gives the first (newest) decoder. */
lv_image_decoder_t* lv_image_decoder_get_next(lv_image_decoder_t* decoder);
void lv_image_decoder_set_info_cb(lv_image_decoder_t* decoder, lv_image_decoder_info_f_t info_cb);
void lv_image_decoder_set_open_cb(lv_image_decoder_t* decoder, lv_image_decoder_open_f_t open_cb);
void lv_image_decoder_set_get_area_cb(lv_image_decoder_t* decoder, lv_image_decoder_get_area_cb_t read_line_cb);
void lv_image_decoder_set_close_cb(lv_image_decoder_t* decoder, lv_image_decoder_close_f_t close_cb);

lv_result_t lv_image_decoder_get_info(const void* src, lv_image_header_t* header);
/* args may be NULL (defaults). On success dsc->decoded holds the whole image. */
lv_result_t lv_image_decoder_open(lv_image_decoder_dsc_t* dsc, const void* src, const lv_image_decoder_args_t* args);
lv_result_t lv_image_decoder_get_area(lv_image_decoder_dsc_t* dsc, const lv_area_t* full_area,
                                      lv_area_t* decoded_area);
void lv_image_decoder_close(lv_image_decoder_dsc_t* dsc);
lv_cache_entry_t* lv_image_decoder_add_to_cache(lv_image_decoder_t* decoder, lv_image_cache_data_t* search_key,
                                                const lv_draw_buf_t* decoded, void* user_data);
lv_draw_buf_t* lv_image_decoder_post_process(lv_image_decoder_dsc_t* dsc, lv_draw_buf_t* decoded);

/* ---- Image cache (LV_CACHE_DEF_SIZE bytes) and header cache ---- */
bool lv_image_cache_is_enabled(void);
/* Drops the cached image of src (NULL: all unused entries). */
void lv_image_cache_drop(const void* src);
void lv_image_cache_resize(uint32_t new_size, bool evict_now);
bool lv_image_header_cache_is_enabled(void);
void lv_image_header_cache_drop(const void* src);
void lv_image_header_cache_resize(uint32_t count, bool evict_now);
void lv_cache_release(lv_cache_t* cache, lv_cache_entry_t* entry, void* user_data);

/* The binary image decoder (".image" files), supplied by the firmware. */
void lv_bin_decoder_init(void);
lv_result_t lv_bin_decoder_info(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc, lv_image_header_t* header);
lv_result_t lv_bin_decoder_open(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc);
lv_result_t lv_bin_decoder_get_area(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc,
                                    const lv_area_t* full_area, lv_area_t* decoded_area);
void lv_bin_decoder_close(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc);

#ifdef __cplusplus
}
#endif
