// Header checks and the conversions of indexed and alpha images.
#include <cstring>

#include "lv_bin_decoder_i.h"

// Entry count from the toolkit's macro: 2, 4, 16 or 256 for I1, I2, I4 and I8. Each entry takes 4
// bytes at the start of the body.
uint32_t bin_decoder_palette_size(uint32_t cf) {
    return LV_COLOR_INDEXED_PALETTE_SIZE(cf);
}

// Rows take h times stride bytes. RGB565A8 adds an alpha plane at half the stride, and indexed
// formats put their palette first: a 13 x 5 I1 image with stride 2 needs 8 + 10 = 18 bytes.
uint64_t bin_decoder_body_size(const lv_image_header_t* header) {
    const uint64_t rows = uint64_t{header->h} * header->stride;
    if(header->cf == LV_COLOR_FORMAT_RGB565A8) return rows + uint64_t{header->h} * (header->stride / 2);
    return uint64_t{bin_decoder_palette_size(header->cf)} * 4 + rows;
}

uint64_t bin_decoder_decode_size(const lv_image_header_t* header, bool from_file) {
    const uint64_t body = bin_decoder_body_size(header);
    if(LV_COLOR_FORMAT_IS_INDEXED(header->cf)) {
        // Indexed output is ARGB8888 at 4 bytes a pixel, and a file's body also sits in its own
        // buffer while it is converted: 1200 x 1200 I1 from a file needs 5,760,000 + 180,008 =
        // 5,940,008.
        return uint64_t{header->w} * header->h * 4 + (from_file ? body : 0);
    }
    if(header->cf == LV_COLOR_FORMAT_A1 || header->cf == LV_COLOR_FORMAT_A2 || header->cf == LV_COLOR_FORMAT_A4) {
        const uint32_t bpp = lv_color_format_get_bpp((lv_color_format_t)header->cf);
        // An A8 row holds stride * 8 / bpp values, the same stride convert() gives its output: A4
        // with stride 7 gives 14-byte rows.
        return uint64_t{header->stride} * 8 / bpp * header->h + (from_file ? body : 0);
    }
    // Other formats are read straight into their draw buffer, so only a file costs anything; a
    // built-in one is wrapped in place.
    return from_file ? body : 0;
}

bool bin_decoder_header_usable(const lv_image_header_t* header, uint64_t file_size) {
    if(header->cf < LV_COLOR_FORMAT_I1 || header->cf > LV_COLOR_FORMAT_RGB565A8) return false;
    if(header->flags & LV_IMAGE_FLAGS_COMPRESSED) return false;
    // Bytes that a row of w pixels needs, rounded up: 13 pixels of I1 need 2.
    const uint64_t min_stride = (uint64_t{header->w} * lv_color_format_get_bpp((lv_color_format_t)header->cf) + 7) / 8;
    if(header->stride < min_stride) return false;
    // The first test keeps the subtraction from wrapping. A size of 0, which file_size() returns
    // on error, fails here.
    return file_size >= sizeof(lv_image_header_t) && file_size - sizeof(lv_image_header_t) >= bin_decoder_body_size(header);
}

bool bin_decoder_parse_header(const uint8_t raw[12], const char* path, lv_image_header_t* header) {
    std::memcpy(header, raw, sizeof(*header));
    // The legacy layout keeps the colour format in byte 0, so that byte becomes cf and the magic
    // is filled in.
    if(raw[0] != LV_IMAGE_HEADER_MAGIC) {
        LV_LOG_WARN("Legacy bin image detected: %s", path);
        header->cf = raw[0];
        header->magic = LV_IMAGE_HEADER_MAGIC;
    }
    // Images read from files may be changed in place.
    header->flags |= LV_IMAGE_FLAGS_MODIFIABLE;
    if(header->cf == LV_COLOR_FORMAT_UNKNOWN) {
        LV_LOG_WARN("Image color format is unknown");
        return false;
    }
    return true;
}

void bin_decoder_indexed_to_argb(const lv_image_header_t* header, const lv_color32_t* palette, const uint8_t* rows,
                                 lv_draw_buf_t* out) {
    const uint32_t bpp = lv_color_format_get_bpp((lv_color_format_t)header->cf);
    const uint32_t mask = (1u << bpp) - 1;
    for(uint32_t y = 0; y < header->h; y++) {
        const uint8_t* row = rows + size_t{y} * header->stride;
        uint8_t* dest = out->data + size_t{y} * out->header.stride;
        for(uint32_t x = 0; x < header->w; x++) {
            const uint32_t bit = x * bpp;
            // Pixels are packed from the most significant bit: for I2 at x = 5, bit 10 lies in
            // byte 1 and is shifted right by 4.
            const uint32_t index = (row[bit / 8] >> (8 - bpp - bit % 8)) & mask;
            const lv_color32_t c = palette[index];
            dest[4 * x] = c.blue;
            dest[4 * x + 1] = c.green;
            dest[4 * x + 2] = c.red;
            dest[4 * x + 3] = c.alpha;
        }
    }
}

void bin_decoder_alpha_to_a8(const lv_image_header_t* header, const uint8_t* rows, lv_draw_buf_t* out) {
    const uint32_t bpp = lv_color_format_get_bpp((lv_color_format_t)header->cf);
    const uint32_t mask = (1u << bpp) - 1;
    // Repeating a value's bit pattern widens it to 8 bits: 1 -> 0xFF, 2 (of
    // 2 bits) -> 0xAA, 0xA (of 4 bits) -> 0xAA.
    const uint32_t widen = 0xFF / mask;
    // Every value in the stride is converted, padding included, because convert() made the output
    // stride stride * 8 / bpp: A2 with stride 4 gives 16 values for 13 pixels.
    const uint32_t values = header->stride * 8 / bpp;
    for(uint32_t y = 0; y < header->h; y++) {
        const uint8_t* row = rows + size_t{y} * header->stride;
        uint8_t* dest = out->data + size_t{y} * out->header.stride;
        for(uint32_t x = 0; x < values; x++) {
            const uint32_t bit = x * bpp;
            dest[x] = (uint8_t)(((row[bit / 8] >> (8 - bpp - bit % 8)) & mask) * widen);
        }
    }
}
