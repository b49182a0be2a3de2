/*
 * Builds a focusable text list in which the focused row shows a cursor mark. The Submenu's
 * constructor gets an LVGL group from interactive_list_setup. submenu_add_item adds each
 * SubmenuItem as both a child and a group member, so the group's focus is the selection. Short Ok
 * or Start calls the focused item's callback with its index and context. Other short keys go to
 * interactive_move_focus, and focus changes reach submenu_item_event.
 */
#include "submenu.h"

#include "interactive.h"
#include "vora/core/check.h"

struct Submenu {
    lv_obj_t obj;
    lv_group_t* group;
};

// index is the caller's value, passed back to callback and used by the selection lookups. It may
// repeat, and the setter then picks the first row that has it.
struct SubmenuItem {
    lv_obj_t obj;
    lv_obj_t* cursor;
    lv_obj_t* label;
    uint32_t index;
    SubmenuItemCallback callback;
    void* context;
};

namespace {

// Any press other than a short one returns false. Ok or Start counts as handled even with no
// focused item or no callback.
bool submenu_input_callback(Widget* widget, const InputEvent* event) {
    Submenu* submenu = (Submenu*)widget;
    if(event->type != InputTypeShort) return false;
    if(event->key == InputKeyOk || event->key == InputKeyStart) {
        SubmenuItem* item = (SubmenuItem*)lv_group_get_focused(submenu->group);
        if(item && item->callback) item->callback(item->index, item->context);
        return true;
    }
    return interactive_move_focus(submenu->group, event);
}

const WidgetClassData submenu_class_data = {submenu_input_callback, {nullptr, nullptr}};

void submenu_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    ((Submenu*)obj)->group = interactive_list_setup(obj);
}

void submenu_destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_group_delete(((Submenu*)obj)->group);
}

// The cursor is created first so it sits left of the label. The label takes the remaining width
// and clips long text instead of wrapping.
void submenu_item_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    SubmenuItem* item = (SubmenuItem*)obj;
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS);
    item->cursor = interactive_create_label(&submenu_cursor_lvgl_class, obj, "\xE2\x96\xB6"); // ▶
    item->label = lv_label_create(obj);
    lv_label_set_text(item->label, "");
    lv_label_set_long_mode(item->label, LV_LABEL_LONG_CLIP);
    lv_obj_set_flex_grow(item->label, 1);
}

void submenu_item_event(const lv_obj_class_t* cls, lv_event_t* event) {
    // The base class runs first; if it reports the object invalid, nothing else is touched.
    if(lv_obj_event_base(cls, event) != LV_RESULT_OK) return;
    const lv_event_code_t code = lv_event_get_code(event);
    if(code != LV_EVENT_FOCUSED && code != LV_EVENT_DEFOCUSED) return;
    SubmenuItem* item = (SubmenuItem*)lv_event_get_current_target(event);
    // Only the cursor is restyled: a gain of focus switches it on and a loss switches it off.
    interactive_set_focused(&item->cursor, 1, code == LV_EVENT_FOCUSED);
}

} // namespace

const lv_obj_class_t submenu_lvgl_class = GUI_CLASS(
    &widget_lvgl_class, submenu_constructor, submenu_destructor, nullptr, &submenu_class_data, "widget-submenu",
    LV_PCT(100), LV_PCT(100), sizeof(Submenu));
const lv_obj_class_t submenu_item_lvgl_class = GUI_CLASS(
    &lv_obj_class, submenu_item_constructor, nullptr, submenu_item_event, nullptr, "submenu-item", LV_PCT(100),
    LV_SIZE_CONTENT, sizeof(SubmenuItem));
const lv_obj_class_t submenu_cursor_lvgl_class = GUI_CLASS(
    &lv_label_class, nullptr, nullptr, nullptr, nullptr, "submenu-cursor", LV_SIZE_CONTENT, LV_SIZE_CONTENT, 0);

Submenu* submenu_alloc(Widget* parent) {
    vora_assert(parent);
    return (Submenu*)interactive_create(&submenu_lvgl_class, parent);
}

void submenu_free(Submenu* submenu) {
    vora_assert(submenu);
    lv_obj_delete(&submenu->obj);
}

Widget* submenu_get_base(Submenu* submenu) {
    vora_assert(submenu);
    return &submenu->obj;
}

SubmenuItem* submenu_add_item(
    Submenu* submenu,
    const char* label,
    uint32_t index,
    SubmenuItemCallback callback,
    void* context) {
    vora_assert(submenu);
    vora_assert(label);
    SubmenuItem* item = (SubmenuItem*)interactive_create(&submenu_item_lvgl_class, &submenu->obj);
    item->index = index;
    item->callback = callback;
    item->context = context;
    lv_label_set_text(item->label, label);
    lv_group_add_obj(submenu->group, &item->obj);
    return item;
}

void submenu_reset(Submenu* submenu) {
    vora_assert(submenu);
    lv_group_remove_all_objs(submenu->group);
    lv_obj_clean(&submenu->obj);
}

uint32_t submenu_get_selected_item_index(Submenu* submenu) {
    vora_assert(submenu);
    SubmenuItem* item = (SubmenuItem*)lv_group_get_focused(submenu->group);
    // An item whose index is 0 also gives 0, so the two cases look the same.
    return item ? item->index : 0;
}

void submenu_set_selected_item_index(Submenu* submenu, uint32_t index) {
    vora_assert(submenu);
    const uint32_t count = lv_obj_get_child_count(&submenu->obj);
    // Checking the class before the cast skips any child that is not an item. An index with no
    // match changes nothing.
    for(uint32_t i = 0; i < count; i++) {
        lv_obj_t* child = lv_obj_get_child(&submenu->obj, (int32_t)i);
        if(lv_obj_check_type(child, &submenu_item_lvgl_class) && ((SubmenuItem*)child)->index == index) {
            lv_group_focus_obj(child);
            return;
        }
    }
}
