#pragma once
// The value editor of a variable item: "‹ value ›", the stepping rules and
// the value text. Used by the variable-item list.
#include <cstdint>

#include "var_item_list.h"

typedef struct VarItemEditor VarItemEditor;

typedef struct {
    VarItemType type;
    int32_t min;
    int32_t max;
    int32_t step;
    const char* suffix; // copied; may be null
    const char* const* choices; // copied texts, or
    const VarItemKeyValue* key_values; // copied keys
    uint32_t choice_count;
} VarItemEditorSetup;

void var_item_editor_setup(VarItemEditor* editor, const VarItemEditorSetup& setup, lv_obj_t* item);
void var_item_editor_set_callback(VarItemEditor* editor, VarItemChangeCallback callback, void* context);
int32_t var_item_editor_get_value(VarItemEditor* editor);
void var_item_editor_set_value(VarItemEditor* editor, int32_t value);
void var_item_editor_set_flags(VarItemEditor* editor, uint32_t flags);
// Editing state of the editor, its item and the item's cursor.
void var_item_editor_set_edited(VarItemEditor* editor, lv_obj_t* item, lv_obj_t* cursor, bool edited);
// One step up or down the grid of multiples of step, within min and max;
// reports the change to the callback.
void var_item_editor_increment(VarItemEditor* editor, VarItem* item);
void var_item_editor_decrement(VarItemEditor* editor, VarItem* item);
void var_item_editor_notify(VarItemEditor* editor, VarItem* item);
// The value text ("∞" at an infinite end).
const char* var_item_editor_get_text(VarItemEditor* editor);

// The stepping rule on its own: the next multiple of step above (up) or below
// value, clamped to [min, max]; value itself when it already sits at that end.
int32_t var_item_step_value(int32_t value, int32_t min, int32_t max, int32_t step, bool up);
