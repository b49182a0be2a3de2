/*
 * Implements a text widget: an outer container holding one inner LVGL label that shows, without
 * copying, the text kept in the widget's own string. Each text change rewrites that string and
 * points the inner label at it again. Fonts come either from the theme or from the font registry,
 * which stays open for the widget's lifetime; a registry font is given back when the font changes
 * or the widget is deleted. The class event handler switches the inner label between hugging its
 * text and filling the outer widget as the widget's size changes.
 */
#include "label.h"

#include <cstdarg>

#include "services/font_registry/font_registry.h"
#include "vora/core/check.h"
#include "vora/core/record.h"
#include "vora/core/vora_string.h"

// text is the owned buffer the inner label displays. loaded_font is non-null only for a font taken
// with label_set_font and is the one to unload. The registry handle stays open from the
// constructor to the destructor.
struct Label {
    lv_obj_t obj;
    lv_obj_t* label;
    VoraString* text;
    FontRegistry* font_registry;
    const lv_font_t* loaded_font;
};

namespace {

void label_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    Label* label = (Label*)obj;
    // The outer box never scrolls; overflow is handled by the inner label's long mode.
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    label->font_registry = (FontRegistry*)vora_record_open("font_registry");
    label->label = lv_label_create(obj);
    label->text = vora_string_alloc();
    // The inner label shows the empty string from the start, so it never points at a text the
    // widget does not own.
    lv_label_set_text_static(label->label, vora_string_get_cstr(label->text));
}

void label_destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    Label* label = (Label*)obj;
    // Children are deleted before their parent's destructor runs: the inner
    // label, which pointed at the text, is already gone.
    label->label = nullptr;
    vora_string_free(label->text);
    label->text = nullptr;
    // A held registry font is given back once, then the record is closed, matching the open in the
    // constructor.
    if(label->loaded_font) font_registry_unload_font(label->font_registry, label->loaded_font);
    label->loaded_font = nullptr;
    vora_record_close("font_registry");
}

// A label at its default size hugs its text; one given a size, or sized by
// its parent's layout, makes the inner label fill it.
void label_event(const lv_obj_class_t* cls, lv_event_t* event) {
    if(lv_obj_event_base(cls, event) != LV_RESULT_OK) return;
    if(lv_event_get_code(event) != LV_EVENT_SIZE_CHANGED) return;
    lv_obj_t* obj = (lv_obj_t*)lv_event_get_current_target(event);
    // Size changes of children also reach this handler; only the widget's own resize counts.
    if(lv_event_get_target(event) != obj) return;
    Label* label = (Label*)obj;
    // A width counts as fixed when the style sets one or the layout assigned it, for example the
    // full width a column flex layout gives each new child. The inner label then fills 100%, so
    // wrapping and dots use that width.
    const bool width_fixed =
        lv_obj_get_style_width(obj, LV_PART_MAIN) != LV_SIZE_CONTENT || obj->w_layout;
    const bool height_fixed =
        lv_obj_get_style_height(obj, LV_PART_MAIN) != LV_SIZE_CONTENT || obj->h_layout;
    lv_obj_set_width(label->label, width_fixed ? LV_PCT(100) : LV_SIZE_CONTENT);
    lv_obj_set_height(label->label, height_fixed ? LV_PCT(100) : LV_SIZE_CONTENT);
}

void show_text(Label* label) {
    // Static text is not copied; calling this after every string change makes the label take the
    // current buffer address and recompute its text.
    lv_label_set_text_static(label->label, vora_string_get_cstr(label->text));
}

} // namespace

const lv_obj_class_t label_lvgl_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = label_constructor,
    .destructor_cb = label_destructor,
    .event_cb = label_event,
    .user_data = nullptr,
    .name = "widget-label",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(Label),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_TRUE,
};

Label* label_alloc(Widget* parent) {
    vora_assert(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(&label_lvgl_class, parent);
    lv_obj_class_init_obj(obj);
    return (Label*)obj;
}

void label_free(Label* label) {
    vora_assert(label);
    lv_obj_delete(&label->obj);
}

Widget* label_get_base(Label* label) {
    vora_assert(label);
    return &label->obj;
}

void label_set_text(Label* label, const char* text) {
    vora_assert(label);
    vora_assert(text);
    vora_string_set_str(label->text, text);
    show_text(label);
}

void label_set_text_fmt(Label* label, const char* format, ...) {
    vora_assert(label);
    vora_assert(format);
    va_list args;
    va_start(args, format);
    vora_string_vprintf(label->text, format, args);
    va_end(args);
    show_text(label);
}

void label_set_text_color(Label* label, Color color) {
    vora_assert(label);
    lv_obj_set_style_text_color(label->label, lv_color_make(color.r, color.g, color.b), LV_PART_MAIN);
    lv_obj_set_style_text_opa(label->label, color.a, LV_PART_MAIN);
}

void label_set_font(Label* label, const char* font_path) {
    vora_assert(label);
    vora_assert(font_path);
    const lv_font_t* font = font_registry_load_font(label->font_registry, font_path);
    // Unloads only when a registry font was held, so a theme font set earlier is never given back.
    if(label->loaded_font) font_registry_unload_font(label->font_registry, label->loaded_font);
    label->loaded_font = font;
    lv_obj_set_style_text_font(label->label, font, LV_PART_MAIN);
}

void label_set_text_font_size(Label* label, LabelFontSize size) {
    vora_assert(label);
    vora_assert(size <= LabelFontSizeLarge);
    const lv_font_t* font = size == LabelFontSizeSmall   ? lv_theme_get_font_small(&label->obj)
                            : size == LabelFontSizeLarge ? lv_theme_get_font_large(&label->obj)
                                                         : lv_theme_get_font_normal(&label->obj);
    if(label->loaded_font) font_registry_unload_font(label->font_registry, label->loaded_font);
    // Theme fonts are not owned, so loaded_font is cleared to keep the destructor and later
    // setters from unloading them.
    label->loaded_font = nullptr;
    lv_obj_set_style_text_font(label->label, font, LV_PART_MAIN);
}

void label_set_text_align(Label* label, TextAlign align) {
    vora_assert(label);
    vora_assert(align <= TextAlignRight);
    // Indexed by TextAlign, so the order of this table must match the enum.
    static constexpr lv_text_align_t kAligns[] = {
        LV_TEXT_ALIGN_AUTO, LV_TEXT_ALIGN_LEFT, LV_TEXT_ALIGN_CENTER, LV_TEXT_ALIGN_RIGHT};
    lv_obj_set_style_text_align(label->label, kAligns[align], LV_PART_MAIN);
}

void label_set_long_content_mode(Label* label, LabelLongContentMode mode, uint32_t duration_ms) {
    vora_assert(label);
    vora_assert(mode <= LabelLongContentModeClip);
    static constexpr lv_label_long_mode_t kModes[] = {LV_LABEL_LONG_WRAP, LV_LABEL_LONG_DOT,
                                                      LV_LABEL_LONG_SCROLL, LV_LABEL_LONG_SCROLL_CIRCULAR,
                                                      LV_LABEL_LONG_CLIP};
    lv_label_set_long_mode(label->label, kModes[mode]);
    // Only the scrolling modes use the animation duration, and zero leaves the style untouched.
    if(duration_ms > 0 &&
       (mode == LabelLongContentModeScroll || mode == LabelLongContentModeScrollCircular)) {
        lv_obj_set_style_anim_duration(label->label, duration_ms, LV_PART_MAIN);
    }
}

void label_set_line_spacing(Label* label, int32_t spacing) {
    vora_assert(label);
    lv_obj_set_style_text_line_space(label->label, spacing, LV_PART_MAIN);
}

uint32_t label_calculate_scroll_duration(Label* label, uint32_t speed) {
    vora_assert(label);
    if(speed == 0) return 0;
    // Updating the layout first makes the content width current for a label created or resized in
    // the same frame.
    lv_obj_update_layout(&label->obj);
    const char* text = vora_string_get_cstr(label->text);
    const lv_font_t* font = lv_obj_get_style_text_font(label->label, LV_PART_MAIN);
    const int32_t letter_space = lv_obj_get_style_text_letter_space(label->label, LV_PART_MAIN);
    const int32_t text_width = lv_text_get_width(text, (uint32_t)vora_string_size(label->text), font, letter_space);
    const int32_t overflow = text_width - lv_obj_get_content_width(&label->obj);
    if(overflow <= 0) return 0;
    // Example: text 180 px wide in a 128 px label at 40 px/s gives 52 * 1000 / 40 = 1300 ms. Text
    // that fits, or a speed of 0, gives 0.
    return (uint32_t)overflow * 1000U / speed;
}
