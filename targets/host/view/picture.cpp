/*
 * Builds, scales and pastes RGB pictures and moves them to and from PNG files through libpng.
 * Writing uses the classic write struct with setjmp error handling, and the FILE is closed by its
 * unique_ptr on every return path. Reading uses libpng's simplified image API and asks for 8-bit
 * RGB output, whatever format the file holds.
 */
#include "picture.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace view {

// The buffer is width × height × 3 bytes filled with one colour; 72 × 16 gives 3456 bytes.
Picture::Picture(int w, int h, uint8_t r, uint8_t g, uint8_t b) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {
    for(size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
}

Picture picture_scale(const Picture& source, int scale) {
    Picture out(source.width * scale, source.height * scale);
    for(int y = 0; y < out.height; y++) {
        for(int x = 0; x < out.width; x++) {
            // Integer division maps each output pixel back to its source: with scale 4, output x 0
            // to 3 all read source x 0.
            memcpy(out.at(x, y), source.at(x / scale, y / scale), 3);
        }
    }
    return out;
}

void picture_paste(Picture& target, const Picture& source, int x, int y) {
    for(int sy = 0; sy < source.height; sy++) {
        int ty = y + sy;
        // Rows and columns outside the target are skipped one at a time, so a negative x or y cuts
        // off the left or top edge.
        if(ty < 0 || ty >= target.height) continue;
        for(int sx = 0; sx < source.width; sx++) {
            int tx = x + sx;
            if(tx < 0 || tx >= target.width) continue;
            memcpy(target.at(tx, ty), source.at(sx, sy), 3);
        }
    }
}

namespace {

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

void set_error(std::string* error, const std::string& text) {
    if(error) *error = text;
}

} // namespace

bool picture_write_png(const Picture& picture, const std::string& path, std::string* error) {
    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "wb"));
    if(!file) {
        set_error(error, path + ": " + strerror(errno));
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if(!info) {
        png_destroy_write_struct(&png, nullptr);
        set_error(error, "out of memory");
        return false;
    }
    // libpng jumps back here on any later write error; the FILE is still closed by its unique_ptr.
    if(setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        set_error(error, path + ": PNG write failed");
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // No time stamp or text chunks: the same picture gives the same bytes.
    png_write_info(png, info);
    for(int y = 0; y < picture.height; y++) {
        png_write_row(png, const_cast<png_bytep>(picture.at(0, y)));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes reach the file only on flush, so a full disk shows up here and not only at
    // fclose.
    if(fflush(file.get()) != 0) {
        set_error(error, path + ": " + strerror(errno));
        return false;
    }
    return true;
}

bool picture_read_png(const std::string& path, Picture& picture, std::string* error) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if(!png_image_begin_read_from_file(&image, path.c_str())) {
        set_error(error, path + ": " + image.message);
        return false;
    }
    // Set after the header is read so that finish_read converts to 3-byte RGB and drops any alpha.
    image.format = PNG_FORMAT_RGB;
    Picture out(static_cast<int>(image.width), static_cast<int>(image.height));
    // A row stride of 0 means packed rows width × 3 bytes apart, which matches Picture's layout.
    if(!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        set_error(error, path + ": " + image.message);
        png_image_free(&image);
        return false;
    }
    // The caller's picture is replaced only on success.
    picture = std::move(out);
    return true;
}

} // namespace view
