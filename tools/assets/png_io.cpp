/*
 * Reads and writes PNG files through libpng's simplified png_image interface, always as 8-bit
 * RGBA, so a Picture's four-byte Rgba pixels serve directly as libpng's pixel buffer in both
 * directions.
 */
#include "png_io.h"

#include <png.h>

namespace assets {

bool png_read(const std::string& path, Picture* picture, std::string* error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if(!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = path + ": not a readable PNG file (" + image.message + ")";
        return false;
    }
    // Setting RGBA before finishing makes libpng convert palette, grey or 16-bit files to four
    // bytes per pixel, which matches the width times height pixels allocated next.
    image.format = PNG_FORMAT_RGBA;
    picture->width = image.width;
    picture->height = image.height;
    picture->pixels.assign(size_t{image.width} * image.height, Rgba{});
    if(!png_image_finish_read(&image, nullptr, picture->pixels.data(), 0, nullptr)) {
        *error = path + ": broken PNG file (" + image.message + ")";
        png_image_free(&image);
        return false;
    }
    return true;
}

bool png_write(const std::string& path, const Picture& picture, std::string* error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_RGBA;
    if(!png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), 0, nullptr)) {
        *error = path + ": cannot write PNG (" + image.message + ")";
        return false;
    }
    return true;
}

} // namespace assets
