/*
 * Builds the settings list out of toolkit objects: the list owns a focus group, and each added
 * item is a row made of a cursor label, a text label and a value editor, joined to that group in
 * the order added. Key presses reach the list's input callback, which either moves the focus among
 * rows or, while a row is being edited, passes Up and Down to that row's editor. The list
 * remembers one editor under edit and finds that editor's row through the editor's parent, so the
 * editor must stay a direct child of its row. The public getters and setters check the item and
 * pass straight through to its editor.
 */
#include "var_item_list.h"

#include "interactive.h"
#include "var_item_editor.h"
#include "vora/core/check.h"

// obj comes first, so a list pointer and its toolkit object share one address; the casts from
// lv_obj_t* and Widget* rely on this. edited is the editor under edit, or null while Up and Down
// move the focus.
struct VarItemList {
    lv_obj_t obj;
    lv_group_t* group;
    VarItemEditor* edited;
};

// Also begins with its toolkit object; cursor, label and editor are its children, created in that
// order by var_item_constructor.
struct VarItem {
    lv_obj_t obj;
    lv_obj_t* cursor;
    lv_obj_t* label;
    VarItemEditor* editor;
};

namespace {

// Keeps list->edited in step with the editor's own editing state, so every start and end of
// editing should go through here.
void set_edited(VarItemList* list, VarItem* item, bool edited) {
    var_item_editor_set_edited(item->editor, &item->obj, item->cursor, edited);
    list->edited = edited ? item->editor : nullptr;
}

// Only short presses count. While not editing, Back and other keys return false so the owner can
// handle them, and Ok or Start with no focused item is still consumed.
bool var_item_list_input_callback(Widget* widget, const InputEvent* event) {
    VarItemList* list = (VarItemList*)widget;
    if(event->type != InputTypeShort) return false;
    VarItem* item = (VarItem*)lv_group_get_focused(list->group);
    if(!list->edited) {
        switch(event->key) {
        case InputKeyUp:
        case InputKeyDown:
            return interactive_move_focus(list->group, event);
        case InputKeyOk:
        case InputKeyStart:
            if(item) set_edited(list, item, true);
            return true;
        default:
            return false;
        }
    }
    // The editor was created as a child of its row, so its parent is the row being edited,
    // whichever row holds the focus now.
    VarItem* edited_item = (VarItem*)lv_obj_get_parent((lv_obj_t*)list->edited);
    switch(event->key) {
    case InputKeyUp:
        var_item_editor_increment(list->edited, edited_item);
        return true;
    case InputKeyDown:
        var_item_editor_decrement(list->edited, edited_item);
        return true;
    case InputKeyOk:
    case InputKeyStart:
        set_edited(list, edited_item, false);
        return true;
    // Ok ends editing quietly; Back also calls notify, so the change callback hears of the item
    // once more.
    case InputKeyBack:
        set_edited(list, edited_item, false);
        var_item_editor_notify(edited_item->editor, edited_item);
        return true;
    default:
        return false;
    }
}

const WidgetClassData var_item_list_class_data = {var_item_list_input_callback, {nullptr, nullptr}};

void var_item_list_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    ((VarItemList*)obj)->group = interactive_list_setup(obj);
}

// The group is not a child object, so it has to be released here.
void var_item_list_destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_group_delete(((VarItemList*)obj)->group);
}

void var_item_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    VarItem* item = (VarItem*)obj;
    // A row lays out the cursor, then the label stretched over the free width and clipped when too
    // long, then the editor at the right end.
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    // The row does not scroll by itself, but focusing it scrolls the list to bring it into view.
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS);
    item->cursor = interactive_create_label(&var_item_cursor_lvgl_class, obj, "\xE2\x96\xB6"); // ▶
    item->label = lv_label_create(obj);
    lv_label_set_text(item->label, "");
    lv_obj_set_flex_grow(item->label, 1);
    lv_label_set_long_mode(item->label, LV_LABEL_LONG_CLIP);
    item->editor = (VarItemEditor*)interactive_create(&var_item_editor_lvgl_class, obj);
}

void var_item_event(const lv_obj_class_t* cls, lv_event_t* event) {
    // Lets the base class handle the event first and stops unless it returned LV_RESULT_OK; only
    // focus changes then show or hide the row's cursor.
    if(lv_obj_event_base(cls, event) != LV_RESULT_OK) return;
    const lv_event_code_t code = lv_event_get_code(event);
    if(code != LV_EVENT_FOCUSED && code != LV_EVENT_DEFOCUSED) return;
    VarItem* item = (VarItem*)lv_event_get_current_target(event);
    interactive_set_focused(&item->cursor, 1, code == LV_EVENT_FOCUSED);
}

VarItem* add_item(VarItemList* list, const char* label, const VarItemEditorSetup& setup) {
    vora_assert(list);
    vora_assert(label);
    // The item becomes the last child of the list and joins the focus group last, so Up and Down
    // visit items in the order they were added.
    VarItem* item = (VarItem*)interactive_create(&var_item_lvgl_class, &list->obj);
    lv_label_set_text(item->label, label);
    var_item_editor_setup(item->editor, setup, &item->obj);
    lv_group_add_obj(list->group, &item->obj);
    return item;
}

} // namespace

const lv_obj_class_t var_item_list_lvgl_class = GUI_CLASS(
    &widget_lvgl_class, var_item_list_constructor, var_item_list_destructor, nullptr, &var_item_list_class_data,
    "widget-var-item-list", LV_PCT(100), LV_PCT(100), sizeof(VarItemList));
const lv_obj_class_t var_item_lvgl_class = GUI_CLASS(
    &lv_obj_class, var_item_constructor, nullptr, var_item_event, nullptr, "var-item", LV_PCT(100),
    LV_SIZE_CONTENT, sizeof(VarItem));
const lv_obj_class_t var_item_cursor_lvgl_class = GUI_CLASS(
    &lv_label_class, nullptr, nullptr, nullptr, nullptr, "var-item-cursor", LV_SIZE_CONTENT, LV_SIZE_CONTENT, 0);

VarItemList* var_item_list_alloc(Widget* parent) {
    vora_assert(parent);
    return (VarItemList*)interactive_create(&var_item_list_lvgl_class, parent);
}

void var_item_list_free(VarItemList* list) {
    vora_assert(list);
    lv_obj_delete(&list->obj);
}

Widget* var_item_list_get_base(VarItemList* list) {
    vora_assert(list);
    return &list->obj;
}

VarItem* var_item_list_add_spinbox(
    VarItemList* list,
    const char* label,
    const char* suffix,
    int32_t min,
    int32_t max,
    int32_t step) {
    return add_item(list, label, {VarItemTypeSpinbox, min, max, step, suffix, nullptr, nullptr, 0});
}

VarItem* var_item_list_add_timebox(VarItemList* list, const char* label, int32_t min, int32_t max, int32_t step) {
    return add_item(list, label, {VarItemTypeTimebox, min, max, step, nullptr, nullptr, nullptr, 0});
}

VarItem* var_item_list_add_selector(
    VarItemList* list,
    const char* label,
    const char* suffix,
    const char* const* choices,
    uint32_t count) {
    vora_assert(choices && count > 0);
    // A selector's value is an index: min 0, max count - 1, step 1; with 3 choices it runs 0, 1,
    // 2. The count > 0 check keeps max from becoming -1.
    return add_item(list, label, {VarItemTypeSelector, 0, (int32_t)count - 1, 1, suffix, choices, nullptr, count});
}

VarItem* var_item_list_add_selector_key_value(
    VarItemList* list,
    const char* label,
    const char* suffix,
    const VarItemKeyValue* choices,
    uint32_t count) {
    vora_assert(choices && count > 0);
    return add_item(list, label, {VarItemTypeSelector, 0, (int32_t)count - 1, 1, suffix, nullptr, choices, count});
}

VarItem* var_item_list_add_switch(VarItemList* list, const char* label) {
    // A switch is a value from 0 to 1 stepped by 1.
    return add_item(list, label, {VarItemTypeSwitch, 0, 1, 1, nullptr, nullptr, nullptr, 0});
}

void var_item_set_change_callback(VarItem* item, VarItemChangeCallback callback, void* context) {
    vora_assert(item);
    var_item_editor_set_callback(item->editor, callback, context);
}

int32_t var_item_get_value(VarItem* item) {
    vora_assert(item);
    return var_item_editor_get_value(item->editor);
}

void var_item_set_value(VarItem* item, int32_t value) {
    vora_assert(item);
    var_item_editor_set_value(item->editor, value);
}

bool var_item_set_value_key_value(VarItem* item, const VarItemKeyValue* choices, uint32_t count, int32_t value) {
    vora_assert(item);
    vora_assert(choices);
    // Linear search that stops at the first match and stores its index, not the value: with
    // choices {"a", 10}, {"b", 20} and value 20 the item's value becomes 1.
    for(uint32_t i = 0; i < count; i++) {
        if(choices[i].value == value) {
            var_item_editor_set_value(item->editor, (int32_t)i);
            return true;
        }
    }
    return false;
}

void var_item_set_flags(VarItem* item, uint32_t flags) {
    vora_assert(item);
    var_item_editor_set_flags(item->editor, flags);
}
