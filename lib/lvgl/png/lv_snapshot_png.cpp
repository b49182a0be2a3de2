/*
 * Writes a frame buffer as a PNG file through libpng. lv_snapshot_png_write takes the display's
 * active draw buffer, its resolution and its stride, and hands them to
 * lv_snapshot_png_write_buffer. That function converts and writes the image one row at a time:
 * RGB888 rows are reordered from the stored blue, green, red to PNG's red, green, blue, and L8
 * rows are copied unchanged. Any libpng error returns to the setjmp point and gives false.
 */
#include "lv_snapshot_png.h"

#include <png.h>

#include <cstdio>
#include <vector>

bool lv_snapshot_png_write_buffer(const uint8_t* pixels, int32_t width, int32_t height, uint32_t stride,
                                  lv_color_format_t cf, const char* path) {
    // Only these two formats map directly onto 8-bit PNG colour types, and anything else is
    // refused before a file is created.
    if(cf != LV_COLOR_FORMAT_RGB888 && cf != LV_COLOR_FORMAT_L8) return false;
    FILE* file = std::fopen(path, "wb");
    if(!file) {
        LV_LOG_WARN("cannot write %s", path);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so the cleanup and the false result for any
    // failing libpng call happen in this branch.
    if(setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    const bool rgb = cf == LV_COLOR_FORMAT_RGB888;
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Fixed settings, so that the same frame gives the same file everywhere.
    png_set_compression_level(png, 9);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    std::vector<uint8_t> row((size_t)width * (rgb ? 3 : 1));
    for(int32_t y = 0; y < height; y++) {
        // A row may hold padding past its pixels, so each row starts at y times stride, not at y
        // times width times the pixel size.
        const uint8_t* src = pixels + (size_t)y * stride;
        if(rgb) {
            for(int32_t x = 0; x < width; x++) { // stored blue, green, red
                row[(size_t)x * 3 + 0] = src[x * 3 + 2];
                row[(size_t)x * 3 + 1] = src[x * 3 + 1];
                row[(size_t)x * 3 + 2] = src[x * 3 + 0];
            }
        } else {
            std::copy(src, src + width, row.begin());
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose's result counts, so a failed final flush makes the whole write report false.
    return std::fclose(file) == 0;
}

bool lv_snapshot_png_write(lv_display_t* disp, const char* path) {
    lv_draw_buf_t* buf = lv_display_get_buf_active(disp);
    if(!buf) return false;
    return lv_snapshot_png_write_buffer(buf->data, lv_display_get_horizontal_resolution(disp),
                                        lv_display_get_vertical_resolution(disp), buf->header.stride,
                                        (lv_color_format_t)buf->header.cf, path);
}
