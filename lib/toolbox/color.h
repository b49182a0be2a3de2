#pragma once
// A colour as the GUI passes it around: blue, green, red and opacity (255 opaque).
#include <cstdint>

typedef struct {
    uint8_t b;
    uint8_t g;
    uint8_t r;
    uint8_t a;
} Color;

static_assert(sizeof(Color) == 4, "Color is four bytes");

// From 0xAARRGGBB.
constexpr Color color_from_argb(uint32_t argb) {
    return Color{(uint8_t)argb, (uint8_t)(argb >> 8), (uint8_t)(argb >> 16), (uint8_t)(argb >> 24)};
}
