// PNG files of panel pictures, through libpng.
#include "panel/panel_image.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace host {

namespace {
// Lets unique_ptr close the FILE on every return. That includes the false return after libpng
// jumps back to the setjmp point.
struct FileCloser {
    void operator()(FILE* file) const {
        if(file) fclose(file);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;
} // namespace

// Rejects empty images, channel counts other than 1 or 3, a zero scale, and a pixel vector whose
// size does not match width x height x channels. Each source pixel is repeated `scale` times
// across a row, and each expanded row is written `scale` times. Example: width 2 and scale 3 give
// source columns 0,0,0,1,1,1, and each row appears three times.
bool panel_image_write_png(const PanelImage& image, const std::string& path, uint32_t scale) {
    if(image.width == 0 || image.height == 0 || (image.channels != 1 && image.channels != 3) || scale == 0 ||
        image.pixels.size() != (size_t)image.width * image.height * image.channels) {
        return false;
    }
    File file(fopen(path.c_str(), "wb"));
    if(!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if(!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    const uint32_t width = image.width * scale;
    // One expanded row buffer is filled again for each source row.
    std::vector<uint8_t> row((size_t)width * image.channels);
    // libpng reports its errors by jumping back here. The structures are freed and the write
    // counts as failed.
    if(setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, width, image.height * scale, 8, image.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for(uint32_t y = 0; y < image.height; y++) {
        const uint8_t* source = &image.pixels[(size_t)y * image.width * image.channels];
        for(uint32_t x = 0; x < width; x++) {
            for(uint32_t c = 0; c < image.channels; c++) {
                row[(size_t)x * image.channels + c] = source[(size_t)(x / scale) * image.channels + c];
            }
        }
        for(uint32_t repeat = 0; repeat < scale; repeat++) png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Only 8-bit RGB or grey images are accepted. Anything else, such as palette, alpha or 16-bit
// images, returns false with *image untouched. A libpng error after the size is set can leave
// *image partly filled.
bool panel_image_read_png(const std::string& path, PanelImage* image) {
    File file(fopen(path.c_str(), "rb"));
    if(!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if(!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if(setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    const uint32_t type = png_get_color_type(png, info);
    // The check comes before *image is written, so a rejected file leaves the caller's image as it
    // was.
    if(png_get_bit_depth(png, info) != 8 || (type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_GRAY)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    image->width = png_get_image_width(png, info);
    image->height = png_get_image_height(png, info);
    image->channels = type == PNG_COLOR_TYPE_RGB ? 3 : 1;
    image->pixels.assign((size_t)image->width * image->height * image->channels, 0);
    for(uint32_t y = 0; y < image->height; y++) {
        // Rows go straight into the pixel vector, one row at a time, top to bottom.
        png_read_row(png, &image->pixels[(size_t)y * image->width * image->channels], nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace host
