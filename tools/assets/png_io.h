#pragma once
// PNG files as 8-bit RGBA pixels (straight alpha), through libpng.
#include <cstdint>
#include <string>
#include <vector>

namespace assets {

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Rgba> pixels; // raster order
    const Rgba& at(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

// False with a message in *error when the file is missing or not a PNG.
bool png_read(const std::string& path, Picture* picture, std::string* error);
bool png_write(const std::string& path, const Picture& picture, std::string* error);

} // namespace assets
