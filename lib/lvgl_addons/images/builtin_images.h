#pragma once
// Images built into the program (toolkit image descriptors), drawn in
// tools/assets/art/make_art.py and converted by image_convert.
#include "lvgl.h"

extern const lv_image_dsc_t I_error_front_8x8; // 8 x 8, I4: a red disc with a white exclamation mark
extern const lv_image_dsc_t I_error_back_11x11; // 11 x 11, I1: a circle with an exclamation mark
extern const lv_image_dsc_t I_install_back_12x12; // 12 x 12, I1: a chip
