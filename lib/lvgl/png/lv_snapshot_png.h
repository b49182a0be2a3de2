#pragma once
// Desktop snapshots: a display's current frame (its draw buffer) as a PNG
// file. RGB888 frames become 8-bit RGB images, L8 frames 8-bit grey images.
#include "lvgl.h"

// Writes the frame; false (and a log line) when the file cannot be written.
bool lv_snapshot_png_write(lv_display_t* disp, const char* path);
// Writes any RGB888 or L8 buffer of width × height pixels at stride bytes per row.
bool lv_snapshot_png_write_buffer(const uint8_t* pixels, int32_t width, int32_t height, uint32_t stride,
                                  lv_color_format_t cf, const char* path);
