#pragma once
// A scrolling list of settings, each a label and a value editor: spin box,
// time box (minutes), selector among texts, or on/off switch.
// Not editing, short Up and Down move the focus to the next and previous item
// and Ok or Start begin editing the focused one. Editing, Up and Down step the
// value (to the next point of the step grid, within min and max), Ok or Start
// end editing, Back ends editing and reports the item once more.
#include <cstdint>

#include "services/gui/widget.h"

typedef struct VarItemList VarItemList;
typedef struct VarItem VarItem;
typedef void (*VarItemChangeCallback)(VarItem* item, void* context);

typedef enum : uint32_t {
    VarItemFlagMinIsInf = 1, // the minimum shows as "∞"
    VarItemFlagMaxIsInf = 2, // the maximum shows as "∞"
} VarItemFlag;

typedef enum : uint8_t {
    VarItemTypeSpinbox = 0,
    VarItemTypeTimebox = 1,
    VarItemTypeSelector = 2,
    VarItemTypeSwitch = 3,
} VarItemType;

typedef struct {
    const char* key;
    int32_t value;
} VarItemKeyValue;

extern const lv_obj_class_t var_item_list_lvgl_class;
extern const lv_obj_class_t var_item_lvgl_class;
extern const lv_obj_class_t var_item_cursor_lvgl_class;
extern const lv_obj_class_t var_item_editor_lvgl_class;
extern const lv_obj_class_t var_item_arrow_lvgl_class;

VarItemList* var_item_list_alloc(Widget* parent);
void var_item_list_free(VarItemList* list);
Widget* var_item_list_get_base(VarItemList* list);

// step must be above 0 and min at most max. The value starts at min. suffix
// may be null.
VarItem* var_item_list_add_spinbox(
    VarItemList* list,
    const char* label,
    const char* suffix,
    int32_t min,
    int32_t max,
    int32_t step);
// Minutes, shown as "45 m", "2 h" or "1:30".
VarItem* var_item_list_add_timebox(VarItemList* list, const char* label, int32_t min, int32_t max, int32_t step);
// The value is the index of the chosen text (at least one text).
VarItem* var_item_list_add_selector(
    VarItemList* list,
    const char* label,
    const char* suffix,
    const char* const* choices,
    uint32_t count);
// Shows the keys; select a choice by its value with var_item_set_value_key_value.
VarItem* var_item_list_add_selector_key_value(
    VarItemList* list,
    const char* label,
    const char* suffix,
    const VarItemKeyValue* choices,
    uint32_t count);
VarItem* var_item_list_add_switch(VarItemList* list, const char* label);

// Called after every step and when editing ends with Back.
void var_item_set_change_callback(VarItem* item, VarItemChangeCallback callback, void* context);
int32_t var_item_get_value(VarItem* item);
// Clamped to min and max.
void var_item_set_value(VarItem* item, int32_t value);
// Selects the first choice whose value is `value`; false (nothing changes)
// when none has it.
bool var_item_set_value_key_value(VarItem* item, const VarItemKeyValue* choices, uint32_t count, int32_t value);
void var_item_set_flags(VarItem* item, uint32_t flags);
