#pragma once
// The fonts compiled into the firmware: 1-bit "lumo" fonts of 5, 7 and 9
// pixels (cap height), made at build time by tools/fonts/make_fonts.py.
#include "lvgl.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const lv_font_t lv_font_lumo_regular_5; // line height 9, base line 2
extern const lv_font_t lv_font_lumo_regular_7; // line height 11, base line 2
extern const lv_font_t lv_font_lumo_regular_9; // line height 13, base line 2

#ifdef __cplusplus
}
#endif
