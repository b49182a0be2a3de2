#pragma once
// The two displays' themes: every new object gets the styles of its class on
// that display. Allocated once per display and never freed; the caller sets
// the result with lv_display_set_theme.
#include "lvgl.h"

// The 160 x 80 grey-scale OLED on the back.
lv_theme_t* lv_theme_back_alloc(lv_display_t* display);
// The 72 x 16 LED matrix on the front.
lv_theme_t* lv_theme_front_alloc(lv_display_t* display);
