// The toolkit's decoder of ".image" files (its binary image format) and of
// built-in image descriptors. Images are decoded whole when opened and kept
// in the toolkit's image cache; this system has no decompressor.
#include <cstring>

#include "lv_bin_decoder_i.h"

namespace {

// What an open keeps besides the decoded buffer: the record that wraps a
// built-in descriptor shown in place.
struct BinDecoderData {
    lv_draw_buf_t wrapper;
};

bool read_exact(lv_fs_file_t* file, void* buffer, uint32_t length) {
    uint32_t count = 0;
    return lv_fs_read(file, buffer, length, &count) == LV_FS_RES_OK && count == length;
}

uint64_t file_size(lv_fs_file_t* file) {
    uint32_t position = 0, size = 0;
    if(lv_fs_tell(file, &position) != LV_FS_RES_OK || lv_fs_seek(file, 0, LV_FS_SEEK_END) != LV_FS_RES_OK ||
       lv_fs_tell(file, &size) != LV_FS_RES_OK) {
        return 0;
    }
    lv_fs_seek(file, position, LV_FS_SEEK_SET);
    return size;
}

// Logs why a compressed body cannot be used; file is at the compression header.
void log_compression(lv_fs_file_t* file) {
    uint8_t raw[BIN_DECODER_COMPRESSION_HEADER_SIZE];
    if(!read_exact(file, raw, sizeof(raw))) {
        LV_LOG_WARN("Decompress failed");
        return;
    }
    const uint32_t method = raw[0] & 0x0F;
    if(method == 1) LV_LOG_WARN("RLE decompress is not enabled");
    else if(method == 2) LV_LOG_WARN("LZ4 decompress is not enabled");
    else LV_LOG_WARN("Unknown compression method: %d", (int)method);
    LV_LOG_WARN("Decompress failed");
}

// Room for the records that come with a decoded image (its buffer record, the
// cache entry, the copy of the path) besides the rows themselves.
constexpr uint64_t kDecodeReserve = 512;

// The heap stops the system rather than fail an allocation: an image whose
// decoded form does not fit in the largest free block is refused before any
// allocation, so that its user shows its load-error image instead.
bool decode_fits(const lv_image_header_t* header, bool from_file, const char* what) {
    const uint64_t need = bin_decoder_decode_size(header, from_file);
    if(need == 0) return true;
    lv_mem_monitor_t mon;
    lv_mem_monitor(&mon);
    if(need + kDecodeReserve <= mon.free_biggest_size) return true;
    LV_LOG_WARN("Image too large to decode: %s needs %llu bytes, the largest free block holds %lu", what,
                (unsigned long long)need, (unsigned long)mon.free_biggest_size);
    return false;
}

// A built-in descriptor this decoder can show.
bool variable_usable(const lv_image_dsc_t* image) {
    return image->header.magic == LV_IMAGE_HEADER_MAGIC &&
           bin_decoder_header_usable(&image->header, sizeof(lv_image_header_t) + uint64_t{image->data_size}) &&
           decode_fits(&image->header, false, "built-in image");
}

// Reads and checks a file's header; the file is left after the header.
bool read_file_header(lv_fs_file_t* file, const char* path, lv_image_header_t* header) {
    uint8_t raw[sizeof(lv_image_header_t)];
    uint32_t count = 0;
    const lv_fs_res_t res = lv_fs_read(file, raw, sizeof(raw), &count);
    if(res != LV_FS_RES_OK || count != sizeof(raw)) {
        LV_LOG_WARN("Read file header failed: %d with len: %lu, expected: %zu", (int)res, (unsigned long)count,
                    sizeof(raw));
        return false;
    }
    if(!bin_decoder_parse_header(raw, path, header)) return false;
    if(header->flags & LV_IMAGE_FLAGS_COMPRESSED) {
        log_compression(file);
        return false;
    }
    // An image that cannot be shown is refused here, before any allocation,
    // so that its user shows its load-error image.
    return bin_decoder_header_usable(header, file_size(file)) && decode_fits(header, true, path);
}

bool is_image_path(const char* path) {
    return std::strcmp(lv_fs_get_ext(path), "image") == 0;
}

bool needs_conversion(uint32_t cf) {
    return LV_COLOR_FORMAT_IS_INDEXED(cf) || cf == LV_COLOR_FORMAT_A1 || cf == LV_COLOR_FORMAT_A2 ||
           cf == LV_COLOR_FORMAT_A4;
}

// The decoded buffer of an image whose palette (indexed) and rows are in
// memory; null when it cannot be allocated.
lv_draw_buf_t* convert(const lv_image_header_t* header, const uint8_t* body) {
    if(LV_COLOR_FORMAT_IS_INDEXED(header->cf)) {
        lv_draw_buf_t* out = lv_draw_buf_create(header->w, header->h, LV_COLOR_FORMAT_ARGB8888, 0);
        if(!out) return nullptr;
        const uint32_t palette = bin_decoder_palette_size(header->cf);
        bin_decoder_indexed_to_argb(header, reinterpret_cast<const lv_color32_t*>(body), body + palette * 4, out);
        return out;
    }
    const uint32_t bpp = lv_color_format_get_bpp((lv_color_format_t)header->cf);
    lv_draw_buf_t* out = lv_draw_buf_create(header->w, header->h, LV_COLOR_FORMAT_A8, header->stride * 8 / bpp);
    if(!out) return nullptr;
    bin_decoder_alpha_to_a8(header, body, out);
    return out;
}

lv_result_t finish_open(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc, lv_draw_buf_t* decoded) {
    if(dsc->header.flags & LV_IMAGE_FLAGS_PREMULTIPLIED) lv_draw_buf_set_flag(decoded, LV_IMAGE_FLAGS_PREMULTIPLIED);
    dsc->decoded = decoded;
    if(dsc->args.no_cache) return LV_RESULT_OK;
    lv_image_cache_data_t key = {};
    key.slot = decoded->data_size;
    key.src = dsc->src;
    key.src_type = dsc->src_type;
    key.decoded = decoded;
    key.decoder = decoder;
    lv_cache_entry_t* entry = lv_image_decoder_add_to_cache(decoder, &key, decoded, nullptr);
    if(!entry) {
        lv_draw_buf_destroy(decoded);
        dsc->decoded = nullptr;
        return LV_RESULT_INVALID;
    }
    dsc->cache_entry = entry;
    return LV_RESULT_OK;
}

lv_result_t open_variable(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc) {
    const lv_image_dsc_t* image = static_cast<const lv_image_dsc_t*>(dsc->src);
    if(!variable_usable(image)) return LV_RESULT_INVALID;
    if(!needs_conversion(image->header.cf)) {
        // Shown in place: only a buffer record around the descriptor's data.
        auto* data = static_cast<BinDecoderData*>(lv_malloc(sizeof(BinDecoderData)));
        lv_draw_buf_from_image(&data->wrapper, image);
        dsc->user_data = data;
        dsc->decoded = &data->wrapper;
        return LV_RESULT_OK;
    }
    lv_draw_buf_t* decoded = convert(&image->header, image->data);
    if(!decoded) {
        LV_LOG_ERROR("Out of memory converting a built-in image");
        return LV_RESULT_INVALID;
    }
    return finish_open(decoder, dsc, decoded);
}

lv_result_t open_file(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc) {
    const char* path = static_cast<const char*>(dsc->src);
    lv_fs_file_t file;
    const lv_fs_res_t res = lv_fs_open(&file, path, LV_FS_MODE_RD);
    if(res != LV_FS_RES_OK) {
        LV_LOG_WARN("Open file failed: %d", (int)res);
        return LV_RESULT_INVALID;
    }
    lv_image_header_t header;
    if(!read_file_header(&file, path, &header)) {
        lv_fs_close(&file);
        return LV_RESULT_INVALID;
    }
    dsc->header = header;
    lv_draw_buf_t* decoded = nullptr;
    const uint64_t body_size = bin_decoder_body_size(&header);
    if(needs_conversion(header.cf)) {
        uint8_t* body = static_cast<uint8_t*>(lv_malloc(body_size));
        if(read_exact(&file, body, (uint32_t)body_size)) {
            decoded = convert(&header, body);
            if(!decoded) LV_LOG_ERROR("Out of memory decoding %s", path);
        } else {
            LV_LOG_WARN("Read image data failed: %s", path);
        }
        lv_free(body);
    } else {
        decoded = lv_draw_buf_create(header.w, header.h, (lv_color_format_t)header.cf, header.stride);
        if(!decoded) {
            LV_LOG_ERROR("Out of memory decoding %s", path);
        } else if(decoded->data_size < body_size || !read_exact(&file, decoded->data, (uint32_t)body_size)) {
            LV_LOG_WARN("Read image data failed: %s", path);
            lv_draw_buf_destroy(decoded);
            decoded = nullptr;
        }
    }
    lv_fs_close(&file);
    if(!decoded) return LV_RESULT_INVALID;
    return finish_open(decoder, dsc, decoded);
}

} // namespace

extern "C" {

lv_result_t lv_bin_decoder_info(lv_image_decoder_t*, lv_image_decoder_dsc_t* dsc, lv_image_header_t* header) {
    if(dsc->src_type == LV_IMAGE_SRC_VARIABLE) {
        const lv_image_dsc_t* image = static_cast<const lv_image_dsc_t*>(dsc->src);
        // A descriptor is held to the same rules as a file of its size.
        if(!variable_usable(image)) return LV_RESULT_INVALID;
        *header = image->header;
        return LV_RESULT_OK;
    }
    if(dsc->src_type != LV_IMAGE_SRC_FILE) return LV_RESULT_INVALID;
    const char* path = static_cast<const char*>(dsc->src);
    if(!is_image_path(path)) return LV_RESULT_INVALID;
    return read_file_header(&dsc->file, path, header) ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_result_t lv_bin_decoder_open(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc) {
    if(dsc->src_type == LV_IMAGE_SRC_VARIABLE) return open_variable(decoder, dsc);
    if(dsc->src_type == LV_IMAGE_SRC_FILE && is_image_path(static_cast<const char*>(dsc->src))) {
        return open_file(decoder, dsc);
    }
    return LV_RESULT_INVALID;
}

lv_result_t lv_bin_decoder_get_area(lv_image_decoder_t*, lv_image_decoder_dsc_t* dsc, const lv_area_t* full_area,
                                    lv_area_t* decoded_area) {
    // The whole image is decoded at once: it is handed out in one piece.
    if(!dsc->decoded) return LV_RESULT_INVALID;
    if(decoded_area->y1 != LV_COORD_MIN) return LV_RESULT_INVALID;
    *decoded_area = *full_area;
    return LV_RESULT_OK;
}

void lv_bin_decoder_close(lv_image_decoder_t*, lv_image_decoder_dsc_t* dsc) {
    if(dsc->user_data) {
        lv_free(dsc->user_data);
        dsc->user_data = nullptr;
    } else if(!dsc->cache_entry && dsc->decoded) {
        lv_draw_buf_destroy(const_cast<lv_draw_buf_t*>(dsc->decoded));
    }
    dsc->decoded = nullptr;
}

void lv_bin_decoder_init(void) {
    lv_image_decoder_t* decoder = lv_image_decoder_create();
    LV_ASSERT_MALLOC(decoder);
    lv_image_decoder_set_info_cb(decoder, lv_bin_decoder_info);
    lv_image_decoder_set_open_cb(decoder, lv_bin_decoder_open);
    lv_image_decoder_set_get_area_cb(decoder, lv_bin_decoder_get_area);
    lv_image_decoder_set_close_cb(decoder, lv_bin_decoder_close);
    decoder->name = "BIN";
}

} // extern "C"
