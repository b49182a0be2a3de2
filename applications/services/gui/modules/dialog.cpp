/*
 * Builds a two-option dialog widget: a text area with a wrapping main line and a one-line sub
 * text, plus a column of two option rows, each an arrow cursor and a scrolling label. The dialog
 * owns a focus group that holds both options. Short Up and Down move the focus through that group,
 * and focus events mark each row's arrow and label as focused. Ok or Start reports the focused
 * row's index to the stored callback along with its context. The group is created in the
 * constructor and deleted in the destructor, and the public setters only change texts, colours,
 * callback and focus.
 */
#include "dialog.h"

#include "interactive.h"
#include "vora/core/check.h"

// An option row. obj comes first so that the object pointer LVGL hands to class callbacks and to
// the focus group can be cast straight to DialogOption. index is 0 or 1 and is the value the
// callback receives.
struct DialogOption {
    lv_obj_t obj;
    lv_obj_t* label;
    lv_obj_t* arrow;
    uint8_t index;
};

// obj comes first for the same cast from Widget and lv_obj_t. options[i] is the row whose index is
// i, kept so the setters can reach its label without walking the children.
struct Dialog {
    lv_obj_t obj;
    lv_obj_t* text_cont;
    lv_obj_t* text_main;
    lv_obj_t* text_sub;
    lv_obj_t* options_cont;
    lv_group_t* options_group;
    DialogCallback callback;
    void* context;
    DialogOption* options[2];
};

namespace {

// Consumes every short Ok or Start, even when no callback is set, so the key does nothing else.
// Other short keys go to the focus helper, and any non-short event returns false so other handlers
// get it.
bool dialog_input_callback(Widget* widget, const InputEvent* event) {
    Dialog* dialog = (Dialog*)widget;
    if(event->type != InputTypeShort) return false;
    if(event->key == InputKeyOk || event->key == InputKeyStart) {
        if(dialog->callback) {
            // The first object added to an LVGL group takes its focus, so an option is focused
            // from construction on; the check guards that.
            DialogOption* option = (DialogOption*)lv_group_get_focused(dialog->options_group);
            vora_check(option);
            dialog->callback(option->index, dialog->context);
        }
        return true;
    }
    return interactive_move_focus(dialog->options_group, event);
}

// Passed as the class user data by GUI_CLASS below; its first member is the input handler above.
const WidgetClassData dialog_class_data = {dialog_input_callback, {nullptr, nullptr}};

// Declared ahead because the constructor builds the options before create_option is defined.
DialogOption* create_option(Dialog* dialog, uint8_t index);

void dialog_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    Dialog* dialog = (Dialog*)obj;
    lv_obj_set_scrollbar_mode(obj, LV_SCROLLBAR_MODE_OFF);
    dialog->text_cont = lv_obj_create(obj);
    lv_obj_set_style_pad_all(dialog->text_cont, 0, LV_PART_MAIN);
    dialog->text_main = interactive_create_label(&dialog_text_lvgl_class, dialog->text_cont, "");
    lv_label_set_long_mode(dialog->text_main, LV_LABEL_LONG_WRAP);
    dialog->text_sub = interactive_create_label(&dialog_text_sub_lvgl_class, dialog->text_cont, "");
    lv_label_set_long_mode(dialog->text_sub, LV_LABEL_LONG_DOT);
    const lv_font_t* sub_font = lv_obj_get_style_text_font(dialog->text_sub, LV_PART_MAIN);
    // Capping the sub text at one font line height, together with the dot long mode, keeps it to a
    // single line that ends in an ellipsis when the text is too long.
    lv_obj_set_style_max_height(dialog->text_sub, lv_font_get_line_height(sub_font), LV_PART_MAIN);
    // Stays hidden until dialog_set_text_sub receives a non-empty text.
    lv_obj_add_flag(dialog->text_sub, LV_OBJ_FLAG_HIDDEN);

    dialog->options_cont = lv_obj_create(obj);
    lv_obj_set_flex_flow(dialog->options_cont, LV_FLEX_FLOW_COLUMN);
    dialog->options_group = lv_group_create();
    // Without wrap, moving past the last option or before the first leaves the focus where it is.
    lv_group_set_wrap(dialog->options_group, false);
    // The rows are created in index order, 0 then 1, which is also their order in the group and in
    // the column.
    for(uint8_t i = 0; i < 2; i++) dialog->options[i] = create_option(dialog, i);

    // The layout follows the flex flow the dialog's own style has at construction. A column puts
    // the text row above options that span the width at content height. Otherwise the text column
    // fills the dialog, centred along its main axis, and the options shrink to their content, with
    // rows pulled 2 px together by the negative padding.
    if(lv_obj_get_style_flex_flow(obj, LV_PART_MAIN) == LV_FLEX_FLOW_COLUMN) {
        lv_obj_set_flex_flow(dialog->text_cont, LV_FLEX_FLOW_ROW);
        lv_obj_set_flex_align(dialog->text_cont, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START);
        lv_obj_set_size(dialog->text_cont, LV_PCT(100), LV_SIZE_CONTENT);
        lv_obj_set_size(dialog->options_cont, LV_PCT(100), LV_SIZE_CONTENT);
    } else {
        lv_obj_set_flex_flow(dialog->text_cont, LV_FLEX_FLOW_COLUMN);
        lv_obj_set_style_flex_main_place(dialog->text_cont, LV_FLEX_ALIGN_CENTER, LV_PART_MAIN);
        lv_obj_set_size(dialog->text_cont, LV_PCT(100), LV_PCT(100));
        lv_obj_set_size(dialog->options_cont, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
        lv_obj_set_style_pad_row(dialog->options_cont, -2, LV_PART_MAIN);
    }
}

void dialog_destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    // The group is not an LVGL object and is not freed with the dialog's children, so it is
    // deleted here.
    lv_group_delete(((Dialog*)obj)->options_group);
}

void dialog_option_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    DialogOption* option = (DialogOption*)obj;
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    // Not scrollable, so an over-long option text is handled by the label's scroll mode instead of
    // making the row scroll.
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    option->arrow = interactive_create_label(&dialog_cursor_lvgl_class, obj, "\xE2\x96\xB6"); // ▶
    option->label = lv_label_create(obj);
    lv_label_set_text(option->label, "");
    lv_label_set_long_mode(option->label, LV_LABEL_LONG_SCROLL);
    lv_obj_set_width(option->label, LV_SIZE_CONTENT);
}

void dialog_option_event(const lv_obj_class_t* cls, lv_event_t* event) {
    // Runs the base class handling first and stops if that reports the object gone.
    if(lv_obj_event_base(cls, event) != LV_RESULT_OK) return;
    const lv_event_code_t code = lv_event_get_code(event);
    if(code != LV_EVENT_FOCUSED && code != LV_EVENT_DEFOCUSED) return;
    DialogOption* option = (DialogOption*)lv_event_get_current_target(event);
    lv_obj_t* const parts[] = {option->arrow, option->label};
    // Focus changes in the group arrive on the row as FOCUSED and DEFOCUSED; copying them to the
    // arrow and the label lets their own styles react.
    interactive_set_focused(parts, 2, code == LV_EVENT_FOCUSED);
}

DialogOption* create_option(Dialog* dialog, uint8_t index) {
    // Adds the row to the options column and to the dialog's focus group, so the group order is
    // the order of creation.
    DialogOption* option = (DialogOption*)interactive_create(&dialog_option_lvgl_class, dialog->options_cont);
    option->index = index;
    lv_group_add_obj(dialog->options_group, &option->obj);
    return option;
}

} // namespace

// The dialog fills its parent. The label subclasses give instance size 0, which LVGL resolves to
// the size of their base, while the two custom structs give their own size so their extra fields
// get allocated.
const lv_obj_class_t dialog_lvgl_class = GUI_CLASS(
    &widget_lvgl_class, dialog_constructor, dialog_destructor, nullptr, &dialog_class_data, "widget-dialog",
    LV_PCT(100), LV_PCT(100), sizeof(Dialog));
const lv_obj_class_t dialog_text_lvgl_class = GUI_CLASS(
    &lv_label_class, nullptr, nullptr, nullptr, nullptr, "dialog-text", LV_SIZE_CONTENT, LV_SIZE_CONTENT, 0);
const lv_obj_class_t dialog_text_sub_lvgl_class = GUI_CLASS(
    &lv_label_class, nullptr, nullptr, nullptr, nullptr, "dialog-text-sub", LV_SIZE_CONTENT, LV_SIZE_CONTENT, 0);
const lv_obj_class_t dialog_option_lvgl_class = GUI_CLASS(
    &lv_obj_class, dialog_option_constructor, nullptr, dialog_option_event, nullptr, "dialog-option",
    LV_SIZE_CONTENT, LV_SIZE_CONTENT, sizeof(DialogOption));
const lv_obj_class_t dialog_cursor_lvgl_class = GUI_CLASS(
    &lv_label_class, nullptr, nullptr, nullptr, nullptr, "dialog-cursor", LV_SIZE_CONTENT, LV_SIZE_CONTENT, 0);

Dialog* dialog_alloc(Widget* parent) {
    vora_assert(parent);
    return (Dialog*)interactive_create(&dialog_lvgl_class, parent);
}

void dialog_free(Dialog* dialog) {
    vora_assert(dialog);
    lv_obj_delete(&dialog->obj);
}

Widget* dialog_get_base(Dialog* dialog) {
    vora_assert(dialog);
    return &dialog->obj;
}

void dialog_set_text(Dialog* dialog, const char* text) {
    vora_assert(dialog);
    vora_assert(text);
    lv_label_set_text(dialog->text_main, text);
}

void dialog_set_text_sub(Dialog* dialog, const char* text) {
    vora_assert(dialog);
    vora_assert(text);
    lv_label_set_text(dialog->text_sub, text);
    // An empty string hides the line instead of leaving an empty row in the layout.
    if(text[0]) {
        lv_obj_remove_flag(dialog->text_sub, LV_OBJ_FLAG_HIDDEN);
    } else {
        lv_obj_add_flag(dialog->text_sub, LV_OBJ_FLAG_HIDDEN);
    }
}

void dialog_set_options(Dialog* dialog, const char* first, const char* second) {
    vora_assert(dialog);
    vora_assert(first && second);
    lv_label_set_text(dialog->options[0]->label, first);
    lv_label_set_text(dialog->options[1]->label, second);
}

void dialog_set_option_colors(Dialog* dialog, Color first, Color second) {
    vora_assert(dialog);
    const Color colors[2] = {first, second};
    for(uint8_t i = 0; i < 2; i++) {
        lv_obj_t* label = dialog->options[i]->label;
        // Alpha goes to the text opacity; for example, a colour with a = 128 draws the option text
        // about half transparent.
        lv_obj_set_style_text_color(label, lv_color_make(colors[i].r, colors[i].g, colors[i].b), LV_PART_MAIN);
        lv_obj_set_style_text_opa(label, colors[i].a, LV_PART_MAIN);
    }
}

void dialog_set_callback(Dialog* dialog, DialogCallback callback, void* context) {
    vora_assert(dialog);
    // A null callback is allowed; Ok and Start are then still consumed but report nothing.
    dialog->callback = callback;
    dialog->context = context;
}

void dialog_select_option(Dialog* dialog, uint8_t option) {
    vora_assert(dialog);
    vora_assert(option < 2);
    // Focusing through the group defocuses the other row, so the option event moves the focused
    // state of both rows.
    lv_group_focus_obj(&dialog->options[option]->obj);
}
