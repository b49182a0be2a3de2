#pragma once
// Helpers for the toolkit's tests: the toolkit on a fresh desktop board, test
// displays, a file-system driver over host files, and golden pictures.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lvgl.h"

namespace lvtest {

// Runs body in a firmware thread of a fresh board after lv_init(), with the
// kernel tick as the toolkit's tick and host files on drive letter 'C'.
void run(const std::function<void()>& body);

// A display with a whole-frame buffer in direct mode and a flush counter.
struct Display {
    lv_display_t* disp = nullptr;
    std::vector<uint8_t> buf;
    int flushes = 0;
    lv_area_t last_area{};
};
std::unique_ptr<Display> make_display(int32_t w, int32_t h, lv_color_format_t cf);

// Pixel helpers on a frame.
uint32_t rgb_at(const Display& d, int32_t x, int32_t y); // 0xRRGGBB
uint8_t l8_at(const Display& d, int32_t x, int32_t y);

// Compares the frame with golden/<name>.png (decoded pixels, byte for byte).
// With LVGL_UPDATE_GOLDEN set in the environment the golden is written.
::testing::AssertionResult matches_golden(const Display& d, const std::string& name);

// Reads a PNG as 8-bit grey, RGB or RGBA pixels.
bool read_png(const std::string& path, int* w, int* h, int* channels, std::vector<uint8_t>* pixels);

// Directory of the fonts lv_font_conv made for the tests.
std::string font_dir();

// An expected box: position relative to the parent's content area and size.
struct Box {
    const char* what;
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
};
::testing::AssertionResult has_box(const lv_obj_t* obj, const Box& box);

} // namespace lvtest
