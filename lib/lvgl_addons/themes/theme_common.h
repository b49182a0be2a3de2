#pragma once
// What both themes share: the font paths and the start of every theme.
#include "lvgl.h"
#include "services/font_registry/font_registry.h"

#define THEME_FONT_REGULAR_5 "/ext/apps_assets/shared/fonts/lumo_regular_5.font"
#define THEME_FONT_REGULAR_7 "/ext/apps_assets/shared/fonts/lumo_regular_7.font"
#define THEME_FONT_REGULAR_9 "/ext/apps_assets/shared/fonts/lumo_regular_9.font"
#define THEME_FONT_REGULAR_14 "/ext/apps_assets/shared/fonts/lumo_regular_14.font"
#define THEME_FONT_BOLD_10 "/ext/apps_assets/shared/fonts/lumo_bold_10.font"

// Fills in the base record: the apply callback, the display and the three
// fonts, loaded from the registry (the themes never give them back).
void theme_init_base(
    lv_theme_t* base,
    lv_display_t* display,
    lv_theme_apply_cb_t apply,
    FontRegistry* registry,
    const char* font_small,
    const char* font_normal,
    const char* font_large);

#include <array>

// One row of a theme's table: the exact class, the styles it gets in order
// (a null style ends the list), and whether vertical scrolling snaps to the
// centre.
template <typename Styles>
struct ThemeStyleUse {
    lv_style_t Styles::*style;
    lv_style_selector_t selector;
};

template <typename Styles>
struct ThemeRule {
    const lv_obj_class_t* object_class;
    std::array<ThemeStyleUse<Styles>, 4> uses;
    bool snap_center;
};

// A screen or layer (no parent) gets screen_rule; any other object the
// first row of its exact class, or nothing.
template <typename Styles, size_t N>
void theme_apply_rules(
    Styles* styles,
    const ThemeRule<Styles>& screen_rule,
    const ThemeRule<Styles> (&rules)[N],
    lv_obj_t* obj) {
    const ThemeRule<Styles>* rule = nullptr;
    if(!lv_obj_get_parent(obj)) {
        rule = &screen_rule;
    } else {
        for(const ThemeRule<Styles>& candidate : rules) {
            if(lv_obj_check_type(obj, candidate.object_class)) {
                rule = &candidate;
                break;
            }
        }
    }
    if(!rule) return;
    if(rule->snap_center) lv_obj_set_scroll_snap_y(obj, LV_SCROLL_SNAP_CENTER);
    for(const ThemeStyleUse<Styles>& use : rule->uses) {
        if(!use.style) break;
        lv_obj_add_style(obj, &(styles->*use.style), use.selector);
    }
}
