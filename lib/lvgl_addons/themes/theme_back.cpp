// The theme of the back display, the 160 x 80 grey-scale OLED.
#include "theme_classes.h"
#include "theme_common.h"
#include "themes.h"
#include "vora/core/memmgr.h"
#include "vora/core/record.h"

namespace {

// Every style the back theme hands out. They live inside the theme allocation, which is never
// freed, so objects may keep pointing at them for as long as they exist.
struct my_theme_styles_t {
    lv_style_t screen;
    lv_style_t normal;
    lv_style_t focused;
    lv_style_t disabled;
    lv_style_t inverted;
    lv_style_t transparent;
    lv_style_t scrollbar;
    lv_style_t menu;
    lv_style_t menu_item;
    lv_style_t menu_icon;
    lv_style_t menu_arrow;
    lv_style_t submenu_item;
    lv_style_t submenu_cursor;
    lv_style_t var_item;
    lv_style_t var_item_editor;
    lv_style_t dialog;
    lv_style_t dialog_text_main;
    lv_style_t dialog_text_sub;
    lv_style_t dialog_cursor;
    lv_style_t dialog_option;
    lv_style_t title_card_label;
    lv_style_t title_card_container;
    lv_style_t progress_bar;
    lv_style_t progress_bar_fill;
    lv_style_t qr_code_card;
};

// base must stay the first member: lv_theme_back_alloc returns &base, and theme_apply_callback
// casts that pointer back to my_theme_t to reach styles.
struct my_theme_t {
    lv_theme_t base;
    my_theme_styles_t styles;
};

using S = my_theme_styles_t;
using Rule = ThemeRule<S>;
// The main part in the default state.
constexpr lv_style_selector_t kMain = LV_PART_MAIN;

// Used for objects with no parent (screens and layers): a black full-cover background and the
// 3-pixel white scrollbar.
const Rule kScreen = {nullptr, {{{&S::screen, kMain}, {&S::scrollbar, LV_PART_SCROLLBAR}}}, false};

// Rows are matched by exact class. Within a row, styles are added in order, and for a property
// both set under the same selector the later style wins. For example, dialog_text gets normal then
// focused on the main part, so its text is white rather than 0xAAAAAA. It starts in font_normal,
// and dialog_text_main then replaces that with the regular 7-pixel font.
const Rule kRules[] = {
    {&lv_obj_class, {{{&S::normal, kMain}, {&S::scrollbar, LV_PART_SCROLLBAR}}}, false},
    {&lv_bar_class, {{{&S::normal, kMain}, {&S::focused, LV_PART_INDICATOR}}}, false},
    {&widget_lvgl_class, {{{&S::normal, kMain}, {&S::scrollbar, LV_PART_SCROLLBAR}}}, false},
    {&label_lvgl_class, {{{&S::focused, kMain}, {&S::scrollbar, LV_PART_SCROLLBAR}}}, false},
    {&menu_lvgl_class, {{{&S::menu, kMain}, {&S::scrollbar, LV_PART_SCROLLBAR}}}, false},
    {&menu_item_lvgl_class, {{{&S::normal, kMain}, {&S::inverted, LV_STATE_FOCUSED}, {&S::menu_item, kMain}}}, false},
    {&menu_icon_lvgl_class, {{{&S::menu_icon, kMain}, {&S::inverted, LV_STATE_FOCUSED}}}, false},
    {&menu_icon_animated_lvgl_class, {}, false},
    {&menu_sublabel_lvgl_class, {{{&S::transparent, kMain}, {&S::inverted, LV_STATE_FOCUSED}}}, false},
    {&menu_arrow_lvgl_class,
     {{{&S::menu_arrow, kMain}, {&S::transparent, kMain}, {&S::inverted, LV_STATE_FOCUSED}}},
     false},
    {&submenu_lvgl_class, {{{&S::menu, kMain}, {&S::scrollbar, LV_PART_SCROLLBAR}}}, false},
    {&submenu_item_lvgl_class,
     {{{&S::normal, kMain}, {&S::inverted, LV_STATE_FOCUSED}, {&S::submenu_item, kMain}}},
     false},
    {&submenu_cursor_lvgl_class, {{{&S::submenu_cursor, kMain}}}, false},
    {&var_item_list_lvgl_class, {{{&S::menu, kMain}, {&S::scrollbar, LV_PART_SCROLLBAR}}}, false},
    {&var_item_lvgl_class, {{{&S::normal, kMain}, {&S::inverted, LV_STATE_FOCUSED}, {&S::var_item, kMain}}}, false},
    {&var_item_editor_lvgl_class,
     {{{&S::var_item, kMain}, {&S::var_item_editor, kMain}, {&S::inverted, LV_STATE_EDITED}}},
     false},
    {&var_item_cursor_lvgl_class, {{{&S::submenu_cursor, kMain}}}, false},
    {&var_item_arrow_lvgl_class,
     {{{&S::normal, LV_STATE_DISABLED}, {&S::menu_arrow, kMain}, {&S::menu_arrow, LV_STATE_DISABLED}}},
     false},
    {&dialog_lvgl_class, {{{&S::dialog, kMain}}}, false},
    {&dialog_text_lvgl_class, {{{&S::normal, kMain}, {&S::focused, kMain}, {&S::dialog_text_main, kMain}}}, false},
    {&dialog_text_sub_lvgl_class, {{{&S::normal, kMain}, {&S::dialog_text_sub, kMain}}}, false},
    {&dialog_option_lvgl_class,
     {{{&S::normal, kMain}, {&S::inverted, LV_STATE_FOCUSED}, {&S::submenu_item, kMain}, {&S::dialog_option, kMain}}},
     false},
    {&dialog_cursor_lvgl_class,
     {{{&S::submenu_cursor, kMain}, {&S::inverted, LV_STATE_FOCUSED}, {&S::dialog_cursor, LV_STATE_FOCUSED}}},
     false},
    {&progress_bar_lvgl_class, {{{&S::progress_bar, kMain}}}, false},
    {&progress_bar_fill_lvgl_class, {{{&S::progress_bar_fill, kMain}}}, false},
    {&title_card_label_lvgl_class, {{{&S::title_card_label, kMain}}}, false},
    {&title_card_container_lvgl_class, {{{&S::title_card_container, kMain}}}, false},
    {&qr_code_card_lvgl_class, {{{&S::qr_code_card, kMain}}}, false},
    {&anim_title_card_lvgl_class, {}, false},
};

// LVGL passes the theme it was given; since base is the start of a my_theme_t, the cast reaches
// the styles.
void theme_apply_callback(lv_theme_t* theme, lv_obj_t* obj) {
    theme_apply_rules(&reinterpret_cast<my_theme_t*>(theme)->styles, kScreen, kRules, obj);
}

// Needs theme->base already filled by theme_init_base, since normal and menu_arrow copy its
// font_normal pointer; the registry supplies the dialog and title card fonts.
void style_init(my_theme_t* theme, FontRegistry* registry) {
    my_theme_styles_t* s = &theme->styles;
    lv_style_t* all[] = {
        &s->screen, &s->normal, &s->focused, &s->disabled, &s->inverted, &s->transparent, &s->scrollbar,
        &s->menu, &s->menu_item, &s->menu_icon, &s->menu_arrow, &s->submenu_item, &s->submenu_cursor,
        &s->var_item, &s->var_item_editor, &s->dialog, &s->dialog_text_main, &s->dialog_text_sub,
        &s->dialog_cursor, &s->dialog_option, &s->title_card_label, &s->title_card_container,
        &s->progress_bar, &s->progress_bar_fill, &s->qr_code_card,
    };
    // Each style must be initialised before any setter touches it, and a style missing from this
    // list would be used uninitialised.
    for(lv_style_t* style : all) lv_style_init(style);

    lv_style_set_bg_opa(&s->screen, LV_OPA_COVER);
    lv_style_set_bg_color(&s->screen, lv_color_black());

    lv_style_set_text_opa(&s->normal, LV_OPA_COVER);
    lv_style_set_text_color(&s->normal, lv_color_hex(0xAAAAAA));
    lv_style_set_text_font(&s->normal, theme->base.font_normal);

    lv_style_set_text_opa(&s->focused, LV_OPA_COVER);
    lv_style_set_text_color(&s->focused, lv_color_white());

    lv_style_set_text_opa(&s->disabled, LV_OPA_COVER);
    lv_style_set_text_color(&s->disabled, lv_color_hex(0x444444));

    // A highlight: white background, black text, and a black image recolour whose strength comes
    // from whichever style sets image_recolor_opa, such as menu_icon.
    lv_style_set_bg_opa(&s->inverted, LV_OPA_COVER);
    lv_style_set_text_opa(&s->inverted, LV_OPA_COVER);
    lv_style_set_bg_color(&s->inverted, lv_color_white());
    lv_style_set_text_color(&s->inverted, lv_color_black());
    lv_style_set_image_recolor(&s->inverted, lv_color_black());

    lv_style_set_bg_opa(&s->transparent, LV_OPA_TRANSP);
    lv_style_set_text_opa(&s->transparent, LV_OPA_TRANSP);

    lv_style_set_bg_opa(&s->scrollbar, LV_OPA_COVER);
    lv_style_set_bg_color(&s->scrollbar, lv_color_white());
    lv_style_set_width(&s->scrollbar, 3);

    lv_style_set_pad_left(&s->menu, 2);
    lv_style_set_pad_top(&s->menu, 2);
    lv_style_set_pad_row(&s->menu, 2);
    lv_style_set_pad_right(&s->menu, 8);

    lv_style_set_pad_left(&s->menu_item, 3);
    lv_style_set_pad_right(&s->menu_item, 3);
    lv_style_set_pad_top(&s->menu_item, 2);
    lv_style_set_pad_bottom(&s->menu_item, 1);
    lv_style_set_radius(&s->menu_item, 4);
    // Centres children across the row only if the item's own layout is flex, which this theme does
    // not set.
    lv_style_set_flex_cross_place(&s->menu_item, LV_FLEX_ALIGN_CENTER);

    lv_style_set_margin_right(&s->menu_icon, 6);
    // With full recolour opacity on the main part, an unfocused icon is drawn grey 0xAAAAAA; when
    // focused, inverted's black recolour applies at the same full opacity.
    lv_style_set_image_recolor(&s->menu_icon, lv_color_hex(0xAAAAAA));
    lv_style_set_image_recolor_opa(&s->menu_icon, LV_OPA_COVER);

    lv_style_set_pad_left(&s->menu_arrow, 1);
    lv_style_set_text_font(&s->menu_arrow, theme->base.font_normal);

    // Submenu and variable items share one box: 3 pixels left and right, 2 on top, 1 below, 3
    // between children, and corners of radius 4 for the inverted highlight.
    for(lv_style_t* item : {&s->submenu_item, &s->var_item}) {
        lv_style_set_pad_left(item, 3);
        lv_style_set_pad_right(item, 3);
        lv_style_set_pad_top(item, 2);
        lv_style_set_pad_bottom(item, 1);
        lv_style_set_pad_column(item, 3);
        lv_style_set_radius(item, 4);
    }

    // A zero width and a margin of -3 keep the cursor from taking room in its row; dialog_cursor
    // overrides both while focused.
    lv_style_set_width(&s->submenu_cursor, 0);
    lv_style_set_margin_right(&s->submenu_cursor, -3);

    lv_style_set_pad_column(&s->var_item_editor, 4);
    // These negative margins equal var_item's paddings (3, 3, 2, 1). Inside a parent padded by
    // var_item, the editor's inverted background therefore reaches that parent's edges, while its
    // own var_item padding keeps the text in place.
    lv_style_set_margin_left(&s->var_item_editor, -3);
    lv_style_set_margin_right(&s->var_item_editor, -3);
    lv_style_set_margin_top(&s->var_item_editor, -2);
    lv_style_set_margin_bottom(&s->var_item_editor, -1);

    lv_style_set_flex_flow(&s->dialog, LV_FLEX_FLOW_COLUMN);
    lv_style_set_flex_main_place(&s->dialog, LV_FLEX_ALIGN_START);
    lv_style_set_flex_cross_place(&s->dialog, LV_FLEX_ALIGN_START);
    lv_style_set_flex_track_place(&s->dialog, LV_FLEX_ALIGN_START);
    // The dialog stacks its children top to bottom from the top-left, 2 pixels in from the left,
    // top and right edges and 2 pixels apart.
    lv_style_set_layout(&s->dialog, LV_LAYOUT_FLEX);
    lv_style_set_pad_left(&s->dialog, 2);
    lv_style_set_pad_top(&s->dialog, 2);
    lv_style_set_pad_row(&s->dialog, 2);
    lv_style_set_pad_right(&s->dialog, 2);

    // Growth 1 lets the main text take the column's spare height, so the siblings that follow it
    // sit at the bottom.
    lv_style_set_flex_grow(&s->dialog_text_main, 1);
    lv_style_set_text_font(&s->dialog_text_main, font_registry_load_font(registry, THEME_FONT_REGULAR_7));
    lv_style_set_margin_bottom(&s->dialog_text_main, 2);

    lv_style_set_flex_grow(&s->dialog_text_sub, 0);
    // Caps the sub text at 60 percent of its parent's width; growth 0 keeps it at its content
    // height.
    lv_style_set_max_width(&s->dialog_text_sub, LV_PCT(60));
    lv_style_set_text_font(&s->dialog_text_sub, font_registry_load_font(registry, THEME_FONT_REGULAR_7));

    // Applied only when focused: the cursor then takes its content width with a 3-pixel left pad
    // and no negative margin. Unfocused, it keeps submenu_cursor's zero width.
    lv_style_set_width(&s->dialog_cursor, LV_SIZE_CONTENT);
    lv_style_set_margin_right(&s->dialog_cursor, 0);
    lv_style_set_pad_left(&s->dialog_cursor, 3);

    // Each option spans its parent's full width, so the inverted highlight covers the whole row.
    lv_style_set_width(&s->dialog_option, LV_PCT(100));

    lv_style_set_text_color(&s->title_card_label, lv_color_white());
    lv_style_set_text_font(&s->title_card_label, font_registry_load_font(registry, THEME_FONT_REGULAR_14));

    lv_style_set_layout(&s->title_card_container, LV_LAYOUT_FLEX);
    lv_style_set_flex_flow(&s->title_card_container, LV_FLEX_FLOW_ROW);
    lv_style_set_flex_cross_place(&s->title_card_container, LV_FLEX_ALIGN_CENTER);
    lv_style_set_pad_column(&s->title_card_container, 6);

    // 51 of 255 is 20 percent opacity, so the track shows faintly behind the full-cover white
    // fill.
    lv_style_set_bg_opa(&s->progress_bar, 51);
    lv_style_set_radius(&s->progress_bar, 3);

    lv_style_set_bg_opa(&s->progress_bar_fill, LV_OPA_COVER);
    lv_style_set_bg_color(&s->progress_bar_fill, lv_color_white());
    lv_style_set_radius(&s->progress_bar_fill, 3);

    lv_style_set_radius(&s->qr_code_card, 4);
    lv_style_set_pad_all(&s->qr_code_card, 4);
    lv_style_set_bg_opa(&s->qr_code_card, LV_OPA_COVER);
    lv_style_set_bg_color(&s->qr_code_card, lv_color_white());
}

} // namespace

lv_theme_t* lv_theme_back_alloc(lv_display_t* display) {
    my_theme_t* theme = static_cast<my_theme_t*>(vora_malloc(sizeof(my_theme_t)));
    // The font registry record supplies the three base fonts and the three fonts style_init loads
    // for the dialog texts and the title card.
    FontRegistry* registry = static_cast<FontRegistry*>(vora_record_open(RECORD_FONT_REGISTRY));
    theme_init_base(&theme->base, display, theme_apply_callback, registry, THEME_FONT_REGULAR_5,
                    THEME_FONT_REGULAR_9, THEME_FONT_BOLD_10);
    // Must follow theme_init_base, which fills the fonts style_init copies.
    style_init(theme, registry);
    return &theme->base;
}
