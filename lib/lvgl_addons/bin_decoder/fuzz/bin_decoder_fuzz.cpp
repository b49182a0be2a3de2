// Fuzz target: the ".image" decoder's entry points over an arbitrary file,
// and over an arbitrary built-in descriptor.
//
// The few toolkit calls the decoder makes are answered here: files live in
// memory and every buffer is allocated at its exact size, so that the
// sanitizer sees any read or write past what the toolkit would hand out.
// Input: byte 0 bit 0 selects file (0) or descriptor (1); the rest is the
// file, or the descriptor's 12-byte header followed by its data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lvgl.h"

namespace {

std::vector<uint8_t> file_bytes;
uint32_t file_position;
int open_files;

} // namespace

extern "C" {

void* lv_malloc(size_t size) {
    void* block = std::calloc(1, size ? size : 1);
    if(!block) std::abort();
    return block;
}

void lv_free(void* data) {
    std::free(data);
}

void lv_log_add(lv_log_level_t, const char*, int, const char*, const char*, ...) {}

void lv_assert_handler(const char*, const char*) {
    std::abort();
}

uint8_t lv_color_format_get_bpp(lv_color_format_t cf) {
    switch(cf) {
    case LV_COLOR_FORMAT_I1:
    case LV_COLOR_FORMAT_A1: return 1;
    case LV_COLOR_FORMAT_I2:
    case LV_COLOR_FORMAT_A2: return 2;
    case LV_COLOR_FORMAT_I4:
    case LV_COLOR_FORMAT_A4: return 4;
    case LV_COLOR_FORMAT_I8:
    case LV_COLOR_FORMAT_A8:
    case LV_COLOR_FORMAT_L8: return 8;
    case LV_COLOR_FORMAT_RGB565:
    case LV_COLOR_FORMAT_RGB565A8: return 16;
    case LV_COLOR_FORMAT_RGB888:
    case LV_COLOR_FORMAT_ARGB8565: return 24;
    case LV_COLOR_FORMAT_ARGB8888:
    case LV_COLOR_FORMAT_XRGB8888: return 32;
    default: return 0;
    }
}

const char* lv_fs_get_ext(const char* fn) {
    const char* dot = std::strrchr(fn, '.');
    return dot ? dot + 1 : "";
}

lv_fs_res_t lv_fs_open(lv_fs_file_t* file, const char*, lv_fs_mode_t) {
    file->file_d = &file_bytes;
    file_position = 0;
    open_files++;
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_close(lv_fs_file_t*) {
    open_files--;
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_read(lv_fs_file_t*, void* buffer, uint32_t count, uint32_t* read) {
    const uint32_t left = static_cast<uint32_t>(file_bytes.size()) - file_position;
    *read = count < left ? count : left;
    if(*read == 0) return LV_FS_RES_OK;
    std::memcpy(buffer, file_bytes.data() + file_position, *read);
    file_position += *read;
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_seek(lv_fs_file_t*, uint32_t position, lv_fs_whence_t whence) {
    uint64_t target = position;
    if(whence == LV_FS_SEEK_CUR) target += file_position;
    if(whence == LV_FS_SEEK_END) target += file_bytes.size();
    if(target > file_bytes.size()) return LV_FS_RES_INV_PARAM;
    file_position = static_cast<uint32_t>(target);
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_tell(lv_fs_file_t*, uint32_t* position) {
    *position = file_position;
    return LV_FS_RES_OK;
}

void lv_mem_monitor(lv_mem_monitor_t* mon) {
    // Room for what the draw buffers below hand out, the body read first included.
    mon->total_size = mon->free_size = mon->free_biggest_size = LV_CACHE_DEF_SIZE * 8u;
}

lv_draw_buf_t* lv_draw_buf_create(uint32_t w, uint32_t h, lv_color_format_t cf, uint32_t stride) {
    // A decoded image never needs more than the cache holds.
    if(stride == 0) stride = (w * lv_color_format_get_bpp(cf) + 7) / 8;
    uint64_t size = uint64_t{stride} * h;
    if(cf == LV_COLOR_FORMAT_RGB565A8) size += uint64_t{stride / 2} * h;
    if(size > LV_CACHE_DEF_SIZE * 4u) return nullptr;
    auto* buf = static_cast<lv_draw_buf_t*>(lv_malloc(sizeof(lv_draw_buf_t)));
    buf->header.magic = LV_IMAGE_HEADER_MAGIC;
    buf->header.cf = cf;
    buf->header.w = w;
    buf->header.h = h;
    buf->header.stride = stride;
    buf->data_size = static_cast<uint32_t>(size);
    buf->data = static_cast<uint8_t*>(lv_malloc(size));
    return buf;
}

void lv_draw_buf_destroy(lv_draw_buf_t* buf) {
    lv_free(buf->data);
    lv_free(buf);
}

void lv_draw_buf_set_flag(lv_draw_buf_t* buf, lv_image_flags_t flag) {
    buf->header.flags |= flag;
}

void lv_draw_buf_from_image(lv_draw_buf_t* buf, const lv_image_dsc_t* img) {
    std::memset(buf, 0, sizeof(*buf));
    buf->header = img->header;
    buf->data_size = img->data_size;
    buf->data = const_cast<uint8_t*>(img->data);
}

lv_cache_entry_t* lv_image_decoder_add_to_cache(lv_image_decoder_t*, lv_image_cache_data_t*, const lv_draw_buf_t*,
                                                void*) {
    std::abort(); // every open here asks for no caching
}

lv_image_decoder_t* lv_image_decoder_create(void) {
    return static_cast<lv_image_decoder_t*>(lv_malloc(sizeof(lv_image_decoder_t)));
}

void lv_image_decoder_set_info_cb(lv_image_decoder_t* d, lv_image_decoder_info_f_t cb) {
    d->info_cb = cb;
}

void lv_image_decoder_set_open_cb(lv_image_decoder_t* d, lv_image_decoder_open_f_t cb) {
    d->open_cb = cb;
}

void lv_image_decoder_set_get_area_cb(lv_image_decoder_t* d, lv_image_decoder_get_area_cb_t cb) {
    d->get_area_cb = cb;
}

void lv_image_decoder_set_close_cb(lv_image_decoder_t* d, lv_image_decoder_close_f_t cb) {
    d->close_cb = cb;
}

} // extern "C"

namespace {

// Reads every byte of a decoded image, so that a buffer smaller than its
// header says is caught.
void touch(const lv_draw_buf_t* decoded) {
    volatile uint8_t sum = 0;
    const uint64_t rows = uint64_t{decoded->header.stride} * decoded->header.h;
    if(rows > decoded->data_size) std::abort();
    for(uint64_t i = 0; i < rows; i++) sum = static_cast<uint8_t>(sum + decoded->data[i]);
}

void run(lv_image_decoder_dsc_t* dsc) {
    lv_image_header_t header = {};
    if(dsc->src_type == LV_IMAGE_SRC_FILE) lv_fs_open(&dsc->file, static_cast<const char*>(dsc->src), LV_FS_MODE_RD);
    const lv_result_t info = lv_bin_decoder_info(nullptr, dsc, &header);
    if(dsc->src_type == LV_IMAGE_SRC_FILE) lv_fs_close(&dsc->file);
    if(info != LV_RESULT_OK) return;
    dsc->header = header;
    dsc->args.no_cache = true;
    if(lv_bin_decoder_open(nullptr, dsc) == LV_RESULT_OK) {
        if(!dsc->decoded) std::abort();
        touch(dsc->decoded);
        lv_area_t full = {0, 0, (int32_t)header.w - 1, (int32_t)header.h - 1};
        lv_area_t area = {LV_COORD_MIN, LV_COORD_MIN, LV_COORD_MIN, LV_COORD_MIN};
        if(lv_bin_decoder_get_area(nullptr, dsc, &full, &area) != LV_RESULT_OK) std::abort();
    }
    lv_bin_decoder_close(nullptr, dsc);
    if(open_files != 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 1 || size > (1 << 20)) return 0;
    lv_image_decoder_dsc_t dsc = {};
    if((data[0] & 1) == 0) {
        file_bytes.assign(data + 1, data + size);
        dsc.src = "/ext/fuzz.image";
        dsc.src_type = LV_IMAGE_SRC_FILE;
        run(&dsc);
        return 0;
    }
    if(size < 1 + sizeof(lv_image_header_t)) return 0;
    // A descriptor and its data, each at its exact size.
    std::vector<uint8_t> body(data + 1 + sizeof(lv_image_header_t), data + size);
    lv_image_dsc_t image = {};
    std::memcpy(&image.header, data + 1, sizeof(image.header));
    image.data_size = static_cast<uint32_t>(body.size());
    image.data = body.data();
    dsc.src = &image;
    dsc.src_type = LV_IMAGE_SRC_VARIABLE;
    run(&dsc);
    return 0;
}
