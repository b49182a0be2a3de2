/*
 * Shows and edits one setting as an arrow, a text and another arrow. The text is a number with an
 * optional suffix, a duration in minutes, a choice from a list, or On/Off. var_item_editor_setup
 * fixes the type, range, step, suffix and choices, and starts the value at min. Setters and the
 * step functions change value or flags, then call var_item_editor_update to disable an arrow at
 * each bound and redraw the text. The suffix and choice strings are copies the editor owns and
 * frees in editor_destructor.
 */
#include "var_item_editor.h"

#include "interactive.h"
#include "vora/core/check.h"
#include "vora/core/memmgr.h"

// Owned copies of the selector texts. value indexes text, so it must stay below count.
typedef struct {
    char** text;
    uint32_t count;
} VarItemSelectorChoices;

struct VarItemEditor {
    lv_obj_t obj;
    lv_obj_t* arrow_left;
    lv_obj_t* text;
    lv_obj_t* arrow_right;
    int32_t min;
    int32_t max;
    int32_t step;
    int32_t value;
    uint32_t flags;
    char* suffix;
    VarItemSelectorChoices* choices;
    VarItemChangeCallback callback;
    void* context;
    VarItemType type;
};

namespace {

void editor_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    VarItemEditor* editor = (VarItemEditor*)obj;
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    editor->arrow_left = interactive_create_label(&var_item_arrow_lvgl_class, obj, "\xE2\x80\xB9"); // ‹
    editor->text = lv_label_create(obj);
    lv_label_set_text(editor->text, "");
    editor->arrow_right = interactive_create_label(&var_item_arrow_lvgl_class, obj, "\xE2\x80\xBA"); // ›
}

// Frees each choice string before the array that holds them, then the holder itself.
void editor_destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    VarItemEditor* editor = (VarItemEditor*)obj;
    vora_free(editor->suffix);
    if(editor->choices) {
        for(uint32_t i = 0; i < editor->choices->count; i++) vora_free(editor->choices->text[i]);
        vora_free(editor->choices->text);
        vora_free(editor->choices);
    }
}

void set_disabled(lv_obj_t* obj, bool disabled) {
    if(disabled) {
        lv_obj_add_state(obj, LV_STATE_DISABLED);
    } else {
        lv_obj_remove_state(obj, LV_STATE_DISABLED);
    }
}

void var_item_editor_update(VarItemEditor* editor) {
    // Each arrow is disabled at its own end of the range, so when min equals max both are.
    set_disabled(editor->arrow_left, editor->value == editor->min);
    set_disabled(editor->arrow_right, editor->value == editor->max);
    const long value = editor->value;
    // At a flagged bound, the infinity sign replaces the value whatever the type.
    if((editor->value == editor->min && (editor->flags & VarItemFlagMinIsInf)) ||
       (editor->value == editor->max && (editor->flags & VarItemFlagMaxIsInf))) {
        lv_label_set_text(editor->text, "\xE2\x88\x9E"); // ∞
        return;
    }
    switch(editor->type) {
    case VarItemTypeSpinbox:
        if(editor->suffix) {
            lv_label_set_text_fmt(editor->text, "%ld %s", value, editor->suffix);
        } else {
            lv_label_set_text_fmt(editor->text, "%ld", value);
        }
        break;
    // value is in minutes: 45 shows "45 m", 120 shows "2 h" and 90 shows "1:30".
    case VarItemTypeTimebox: {
        const long hours = value / 60;
        const long minutes = value % 60;
        if(hours == 0) {
            lv_label_set_text_fmt(editor->text, "%ld m", minutes);
        } else if(minutes == 0) {
            lv_label_set_text_fmt(editor->text, "%ld h", hours);
        } else {
            lv_label_set_text_fmt(editor->text, "%ld:%02ld", hours, minutes);
        }
        break;
    }
    case VarItemTypeSelector: {
        // Requires choices to exist and value to be a valid index before the text is read.
        vora_check(editor->choices && (uint32_t)editor->value < editor->choices->count);
        const char* choice = editor->choices->text[editor->value];
        if(editor->suffix) {
            lv_label_set_text_fmt(editor->text, "%s %s", choice, editor->suffix);
        } else {
            lv_label_set_text_fmt(editor->text, "%s", choice);
        }
        break;
    }
    case VarItemTypeSwitch:
        lv_label_set_text_fmt(editor->text, "%s", editor->value ? "On" : "Off");
        break;
    default:
        vora_crash();
    }
}

// Takes 64 bits so that a step result past the int32 range is compared before it is narrowed; the
// cast only runs on in-range values.
int32_t clamp(int64_t value, int32_t min, int32_t max) {
    return value < min ? min : value > max ? max : (int32_t)value;
}

void step(VarItemEditor* editor, VarItem* item, bool up) {
    // At a bound nothing moves and no callback is made. Otherwise the new value is reported before
    // the text is redrawn.
    if(up ? editor->value >= editor->max : editor->value <= editor->min) return;
    editor->value = var_item_step_value(editor->value, editor->min, editor->max, editor->step, up);
    var_item_editor_notify(editor, item);
    var_item_editor_update(editor);
}

char* copy_or_null(const char* text) {
    return text ? vora_strdup(text) : nullptr;
}

} // namespace

const lv_obj_class_t var_item_editor_lvgl_class = GUI_CLASS(
    &lv_obj_class, editor_constructor, editor_destructor, nullptr, nullptr, "var-item-editor", LV_SIZE_CONTENT,
    LV_SIZE_CONTENT, sizeof(VarItemEditor));
const lv_obj_class_t var_item_arrow_lvgl_class = GUI_CLASS(
    &lv_label_class, nullptr, nullptr, nullptr, nullptr, "var-item-arrow", LV_SIZE_CONTENT, LV_SIZE_CONTENT, 0);

// Moves value onto a step grid counted from zero, not from min. With step 5, 7 goes up to 10 or
// down to 5, and 10 goes down to 5. For -3, C++ % gives -3, and adding the step and taking % again
// turns that into 2, so below is -5. The result is clamped to min..max.
int32_t var_item_step_value(int32_t value, int32_t min, int32_t max, int32_t step, bool up) {
    vora_assert(step > 0);
    // Floor division: the grid point at or below value.
    const int64_t below = (int64_t)value - (((int64_t)value % step) + step) % step;
    int64_t next;
    if(up) {
        next = below + step;
    } else {
        // A value already on the grid moves down a whole step; a value between points drops to the
        // point below.
        next = below == value ? below - step : below;
    }
    return clamp(next, min, max);
}

void var_item_editor_setup(VarItemEditor* editor, const VarItemEditorSetup& setup, lv_obj_t*) {
    vora_assert(setup.step > 0);
    vora_assert(setup.min <= setup.max);
    editor->type = setup.type;
    editor->min = setup.min;
    editor->max = setup.max;
    editor->step = setup.step;
    editor->value = setup.min;
    editor->suffix = copy_or_null(setup.suffix);
    // choices is used when both are given; otherwise the keys of key_values are copied,
    // choice_count of them.
    if(setup.choices || setup.key_values) {
        editor->choices = (VarItemSelectorChoices*)vora_malloc(sizeof(VarItemSelectorChoices));
        editor->choices->count = setup.choice_count;
        editor->choices->text = (char**)vora_malloc(setup.choice_count * sizeof(char*));
        for(uint32_t i = 0; i < setup.choice_count; i++) {
            const char* text = setup.choices ? setup.choices[i] : setup.key_values[i].key;
            vora_assert(text);
            editor->choices->text[i] = vora_strdup(text);
        }
    }
    var_item_editor_update(editor);
}

void var_item_editor_set_callback(VarItemEditor* editor, VarItemChangeCallback callback, void* context) {
    editor->callback = callback;
    editor->context = context;
}

int32_t var_item_editor_get_value(VarItemEditor* editor) {
    return editor->value;
}

void var_item_editor_set_value(VarItemEditor* editor, int32_t value) {
    // An out-of-range value is clamped, not rejected, and no callback is made.
    editor->value = clamp(value, editor->min, editor->max);
    var_item_editor_update(editor);
}

void var_item_editor_set_flags(VarItemEditor* editor, uint32_t flags) {
    editor->flags = flags;
    var_item_editor_update(editor);
}

// Moves the highlight. While edited, the editor and cursor carry the edited state and the row and
// cursor lose focus. When editing ends, focus returns to the row and cursor.
void var_item_editor_set_edited(VarItemEditor* editor, lv_obj_t* item, lv_obj_t* cursor, bool edited) {
    if(edited) {
        lv_obj_add_state(&editor->obj, LV_STATE_EDITED);
        lv_obj_add_state(cursor, LV_STATE_EDITED);
        lv_obj_remove_state(item, LV_STATE_FOCUSED);
        lv_obj_remove_state(cursor, LV_STATE_FOCUSED);
    } else {
        lv_obj_remove_state(&editor->obj, LV_STATE_EDITED);
        lv_obj_add_state(item, LV_STATE_FOCUSED);
        lv_obj_add_state(cursor, LV_STATE_FOCUSED);
        lv_obj_remove_state(cursor, LV_STATE_EDITED);
    }
}

void var_item_editor_increment(VarItemEditor* editor, VarItem* item) {
    step(editor, item, true);
}

void var_item_editor_decrement(VarItemEditor* editor, VarItem* item) {
    step(editor, item, false);
}

void var_item_editor_notify(VarItemEditor* editor, VarItem* item) {
    if(editor->callback) editor->callback(item, editor->context);
}

const char* var_item_editor_get_text(VarItemEditor* editor) {
    return lv_label_get_text(editor->text);
}
