/*
 * Fills the lv_theme_t fields both themes need, loading small, normal and large fonts from the
 * registry; each style_init later copies these font pointers.
 */
#include "theme_common.h"

void theme_init_base(
    lv_theme_t* base,
    lv_display_t* display,
    lv_theme_apply_cb_t apply,
    FontRegistry* registry,
    const char* font_small,
    const char* font_normal,
    const char* font_large) {
    base->apply_cb = apply;
    base->disp = display;
    base->font_small = font_registry_load_font(registry, font_small);
    base->font_normal = font_registry_load_font(registry, font_normal);
    base->font_large = font_registry_load_font(registry, font_large);
}
