// The theme of the front display, the 72 x 16 LED matrix.
#include "theme_classes.h"
#include "theme_common.h"
#include "themes.h"
#include "vora/core/memmgr.h"
#include "vora/core/record.h"

namespace {

// Every style the front theme uses, kept in the theme's never-freed allocation so objects may keep
// referring to them.
struct my_theme_styles_t {
    lv_style_t screen;
    lv_style_t normal;
    lv_style_t focused;
    lv_style_t disabled;
    lv_style_t transparent;
    lv_style_t transparent_all;
    lv_style_t scrollbar;
    lv_style_t menu_item;
    lv_style_t menu_icon;
    lv_style_t menu_icon_animated;
    lv_style_t menu_sublabel;
    lv_style_t menu_arrow;
    lv_style_t submenu;
    lv_style_t submenu_item;
    lv_style_t submenu_cursor;
    lv_style_t dialog;
    lv_style_t dialog_text;
    lv_style_t var_item;
    lv_style_t var_item_editor;
    lv_style_t margin_right;
    lv_style_t title_card;
    lv_style_t progress_bar;
    lv_style_t progress_bar_fill;
};

// base must come first: the alloc function returns &base, and theme_apply_callback casts it back
// to reach styles.
struct my_theme_t {
    lv_theme_t base;
    my_theme_styles_t styles;
};

using S = my_theme_styles_t;
using Rule = ThemeRule<S>;
// The main part in the default state.
constexpr lv_style_selector_t kMain = LV_PART_MAIN;
// Styles under this selector apply only while the object is focused, and there they override
// default-state styles for the properties they set.
constexpr lv_style_selector_t kFocused = LV_STATE_FOCUSED;

// Screens and layers get a black background and the zero-width scrollbar.
const Rule kScreen = {nullptr, {{{&S::screen, kMain}, {&S::scrollbar, LV_PART_SCROLLBAR}}}, false};

// Many rows pair transparent on the main part with a style under kFocused, so the part is
// invisible until focused. For example, a submenu cursor has text opacity 0 normally and white
// text at full opacity when focused, while its background stays transparent. menu_lvgl_class and
// var_item_list_lvgl_class also turn on centred vertical scroll snapping; the menu gets no style
// besides that.
const Rule kRules[] = {
    {&lv_obj_class, {{{&S::normal, kMain}, {&S::scrollbar, LV_PART_SCROLLBAR}}}, false},
    {&lv_bar_class, {{{&S::normal, kMain}, {&S::focused, LV_PART_INDICATOR}}}, false},
    {&widget_lvgl_class, {{{&S::normal, kMain}}}, false},
    {&label_lvgl_class, {{{&S::focused, kMain}}}, false},
    {&menu_lvgl_class, {}, true},
    {&menu_item_lvgl_class, {{{&S::normal, kMain}, {&S::menu_item, kMain}, {&S::focused, kFocused}}}, false},
    {&menu_icon_lvgl_class,
     {{{&S::menu_icon, kFocused}, {&S::transparent, kMain}, {&S::margin_right, kMain}, {&S::margin_right, kFocused}}},
     false},
    {&menu_icon_animated_lvgl_class,
     {{{&S::menu_icon_animated, kFocused},
       {&S::transparent_all, kMain},
       {&S::margin_right, kMain},
       {&S::margin_right, kFocused}}},
     false},
    {&menu_sublabel_lvgl_class, {{{&S::menu_sublabel, kMain}, {&S::transparent, kMain}, {&S::focused, kFocused}}}, false},
    {&menu_arrow_lvgl_class, {{{&S::menu_arrow, kMain}, {&S::transparent, kMain}, {&S::focused, kFocused}}}, false},
    {&submenu_lvgl_class, {{{&S::normal, kMain}, {&S::submenu, kMain}, {&S::scrollbar, LV_PART_SCROLLBAR}}}, false},
    {&submenu_item_lvgl_class, {{{&S::submenu_item, kMain}, {&S::focused, kFocused}}}, false},
    {&submenu_cursor_lvgl_class,
     {{{&S::transparent, kMain}, {&S::focused, kFocused}, {&S::submenu_cursor, kMain}}},
     false},
    {&var_item_list_lvgl_class, {{{&S::normal, kMain}, {&S::scrollbar, LV_PART_SCROLLBAR}}}, true},
    {&var_item_lvgl_class, {{{&S::var_item, kMain}, {&S::normal, kMain}, {&S::focused, kFocused}}}, false},
    {&var_item_editor_lvgl_class,
     {{{&S::normal, kMain}, {&S::focused, LV_STATE_EDITED}, {&S::var_item_editor, kMain}}},
     false},
    {&var_item_cursor_lvgl_class,
     {{{&S::transparent, kMain}, {&S::normal, LV_STATE_EDITED}, {&S::focused, kFocused}, {&S::submenu_cursor, kMain}}},
     false},
    {&var_item_arrow_lvgl_class, {{{&S::normal, LV_STATE_DISABLED}}}, false},
    {&dialog_lvgl_class, {{{&S::normal, kMain}, {&S::dialog, kMain}}}, false},
    {&dialog_text_lvgl_class, {{{&S::focused, kMain}, {&S::dialog_text, kMain}}}, false},
    {&dialog_text_sub_lvgl_class, {{{&S::normal, kMain}, {&S::dialog_text, kMain}}}, false},
    {&dialog_option_lvgl_class, {{{&S::normal, kMain}, {&S::focused, kFocused}}}, false},
    {&dialog_cursor_lvgl_class,
     {{{&S::transparent, kMain}, {&S::focused, kFocused}, {&S::submenu_cursor, kMain}}},
     false},
    {&progress_bar_lvgl_class, {{{&S::progress_bar, kMain}}}, false},
    {&progress_bar_fill_lvgl_class, {{{&S::progress_bar_fill, kMain}}}, false},
    {&title_card_label_lvgl_class, {}, false},
    {&title_card_container_lvgl_class, {}, false},
    {&qr_code_card_lvgl_class, {}, false},
    {&anim_title_card_lvgl_class, {{{&S::title_card, kMain}}}, false},
};

// Called by LVGL with the theme it was given; the cast relies on base being first in my_theme_t.
void theme_apply_callback(lv_theme_t* theme, lv_obj_t* obj) {
    theme_apply_rules(&reinterpret_cast<my_theme_t*>(theme)->styles, kScreen, kRules, obj);
}

// Every font here is copied from theme->base, so theme_init_base must run first.
void style_init(my_theme_t* theme) {
    my_theme_styles_t* s = &theme->styles;
    lv_style_t* all[] = {
        &s->screen, &s->normal, &s->focused, &s->disabled, &s->transparent, &s->transparent_all,
        &s->scrollbar, &s->menu_item, &s->menu_icon, &s->menu_icon_animated, &s->menu_sublabel,
        &s->menu_arrow, &s->submenu, &s->submenu_item, &s->submenu_cursor, &s->dialog, &s->dialog_text,
        &s->var_item, &s->var_item_editor, &s->margin_right, &s->title_card, &s->progress_bar,
        &s->progress_bar_fill,
    };
    // Each style is initialised once before any setter runs on it.
    for(lv_style_t* style : all) lv_style_init(style);

    lv_style_set_bg_opa(&s->screen, LV_OPA_COVER);
    lv_style_set_bg_color(&s->screen, lv_color_black());

    lv_style_set_text_opa(&s->normal, LV_OPA_COVER);
    // Grey 0x666666 is the text colour outside the focused state, where focused makes it white.
    lv_style_set_text_color(&s->normal, lv_color_hex(0x666666));
    lv_style_set_text_font(&s->normal, theme->base.font_normal);

    lv_style_set_text_opa(&s->focused, LV_OPA_COVER);
    lv_style_set_text_color(&s->focused, lv_color_white());

    lv_style_set_text_opa(&s->disabled, 127);
    lv_style_set_image_opa(&s->disabled, 127);

    lv_style_set_bg_opa(&s->transparent, LV_OPA_TRANSP);
    lv_style_set_text_opa(&s->transparent, LV_OPA_TRANSP);
    lv_style_set_image_opa(&s->transparent, LV_OPA_TRANSP);

    // Zero opacity for the whole object and its children, not just background, text and image as
    // in transparent; menu_icon_animated restores full opacity when focused.
    lv_style_set_opa(&s->transparent_all, LV_OPA_TRANSP);

    lv_style_set_bg_opa(&s->scrollbar, LV_OPA_COVER);
    lv_style_set_bg_color(&s->scrollbar, lv_color_white());
    // A width of 0 gives the scrollbar part no pixels.
    lv_style_set_width(&s->scrollbar, 0);

    // Negative top margins pull each row up over the one before it: menu items by 1 pixel, submenu
    // and variable items by 2, packing rows into the 16-pixel height.
    lv_style_set_margin_top(&s->menu_item, -1);
    lv_style_set_image_opa(&s->menu_icon, LV_OPA_COVER);
    lv_style_set_opa(&s->menu_icon_animated, LV_OPA_COVER);
    // Caps a sub-label at 26 of the 72 columns.
    lv_style_set_max_width(&s->menu_sublabel, 26);

    lv_style_set_pad_left(&s->menu_arrow, 1);
    lv_style_set_text_font(&s->menu_arrow, theme->base.font_normal);

    lv_style_set_pad_row(&s->submenu, 1);
    lv_style_set_margin_top(&s->submenu_item, -2);

    lv_style_set_pad_left(&s->submenu_cursor, 1);
    lv_style_set_pad_right(&s->submenu_cursor, 1);
    lv_style_set_text_font(&s->submenu_cursor, theme->base.font_normal);

    // Dialog children sit in one row, with the free space spread between them, and are centred
    // vertically.
    lv_style_set_flex_flow(&s->dialog, LV_FLEX_FLOW_ROW);
    lv_style_set_flex_main_place(&s->dialog, LV_FLEX_ALIGN_SPACE_BETWEEN);
    lv_style_set_flex_cross_place(&s->dialog, LV_FLEX_ALIGN_CENTER);
    lv_style_set_flex_track_place(&s->dialog, LV_FLEX_ALIGN_CENTER);
    lv_style_set_layout(&s->dialog, LV_LAYOUT_FLEX);

    lv_style_set_pad_top(&s->dialog_text, 0);
    lv_style_set_pad_bottom(&s->dialog_text, 0);
    // Dialog text takes 60 percent of its parent's width, and a line space of -2 overlaps wrapped
    // lines by 2 pixels.
    lv_style_set_width(&s->dialog_text, LV_PCT(60));
    lv_style_set_text_line_space(&s->dialog_text, -2);

    lv_style_set_margin_top(&s->var_item, -2);
    lv_style_set_text_line_space(&s->var_item, -2);

    // Editor padding: 2 on the left, 1 on the right and below, and 1 between children.
    lv_style_set_pad_column(&s->var_item_editor, 1);
    lv_style_set_pad_bottom(&s->var_item_editor, 1);
    lv_style_set_pad_right(&s->var_item_editor, 1);
    lv_style_set_pad_left(&s->var_item_editor, 2);

    // Shared by both icon rows for the default and focused states, putting 2 pixels between an
    // icon and what follows it.
    lv_style_set_margin_right(&s->margin_right, 2);

    lv_style_set_pad_column(&s->title_card, 2);
    // font_large is the regular 7 font on this display.
    lv_style_set_text_font(&s->title_card, theme->base.font_large);

    lv_style_set_bg_opa(&s->progress_bar, LV_OPA_COVER);
    // The track is dark grey 0x333333; the fill runs left to right from 0x104224 to 0x16A34A.
    lv_style_set_bg_color(&s->progress_bar, lv_color_hex(0x333333));

    lv_style_set_bg_opa(&s->progress_bar_fill, LV_OPA_COVER);
    lv_style_set_bg_color(&s->progress_bar_fill, lv_color_hex(0x104224));
    lv_style_set_bg_grad_color(&s->progress_bar_fill, lv_color_hex(0x16A34A));
    lv_style_set_bg_grad_dir(&s->progress_bar_fill, LV_GRAD_DIR_HOR);
}

} // namespace

lv_theme_t* lv_theme_front_alloc(lv_display_t* display) {
    my_theme_t* theme = static_cast<my_theme_t*>(vora_malloc(sizeof(my_theme_t)));
    FontRegistry* registry = static_cast<FontRegistry*>(vora_record_open(RECORD_FONT_REGISTRY));
    // Small and normal are both the regular 5 font, and large is the regular 7.
    theme_init_base(&theme->base, display, theme_apply_callback, registry, THEME_FONT_REGULAR_5,
                    THEME_FONT_REGULAR_5, THEME_FONT_REGULAR_7);
    style_init(theme);
    return &theme->base;
}
