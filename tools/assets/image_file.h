#pragma once
// Writer of ".image" files, the toolkit's binary image format: a 12-byte
// header (magic 0x19, colour format, flags, width, height, stride) and the
// pixel data of one of the colour formats below.
#include <cstdint>
#include <string>
#include <vector>

#include "png_io.h"

namespace assets {

enum class ColorFormat : uint8_t {
    I1 = 7, I2 = 8, I4 = 9, I8 = 10,
    A1 = 11, A2 = 12, A4 = 13, A8 = 14,
    RGB888 = 15, ARGB8888 = 16, XRGB8888 = 17,
    RGB565 = 18, ARGB8565 = 19, RGB565A8 = 20,
};

constexpr uint16_t kImageFlagPremultiplied = 1 << 0;

// "I4" -> ColorFormat::I4; false for an unknown name.
bool color_format_from_name(const std::string& name, ColorFormat* format);
const char* color_format_name(ColorFormat format);
std::string color_format_names(); // "I1, I2, ..." for help texts
// Bits per pixel of the (first) pixel plane.
unsigned color_format_bits(ColorFormat format);
bool color_format_has_alpha(ColorFormat format);
// The smallest stride of a row of width pixels.
uint32_t color_format_min_stride(ColorFormat format, uint32_t width);

struct ImageOptions {
    ColorFormat format = ColorFormat::ARGB8888;
    uint32_t stride = 0; // 0: the smallest
    bool premultiplied = false;
};

// Up to count colours that stand for the picture's colours: all of them when
// there are no more, else a median-cut reduction.
std::vector<Rgba> quantise_palette(const std::vector<Rgba>& pixels, size_t count);

// The whole file. False with a message for pictures the format cannot hold
// (size, stride, premultiplying a format without alpha).
bool image_encode(const Picture& picture, const ImageOptions& options, std::vector<uint8_t>* file,
                  std::string* error);

} // namespace assets
