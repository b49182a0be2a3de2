/*
 * Builds a focusable list in which each row shows an icon, a label, a sub-label and an arrow. The
 * Menu's constructor gets an LVGL group from interactive_list_setup. menu_add_item creates each
 * MenuItem as a child of the menu and adds it to that group, so the group's focus is the
 * selection. Short key presses reach menu_input_callback, which calls the focused item's callback
 * or passes the key to interactive_move_focus. Focus changes reach menu_item_event, which restyles
 * the row and starts or pauses an animated icon.
 */
#include "menu.h"

#include <cstring>

#include "anim_player.h"
#include "interactive.h"
#include "vora/core/check.h"

// group holds the items in focus order; menu_constructor creates it and menu_destructor deletes
// it.
struct Menu {
    lv_obj_t obj;
    lv_group_t* group;
};

// Every row has both icon and icon_animated, and at most one of them is shown. index is the
// caller's own value, handed back to callback and used by the selection lookups. It need not match
// the row's position and may repeat.
struct MenuItem {
    lv_obj_t obj;
    lv_obj_t* icon;
    AnimPlayer* icon_animated;
    lv_obj_t* label;
    lv_obj_t* sub_label;
    lv_obj_t* arrow;
    uint32_t index;
    MenuItemCallback callback;
    void* context;
};

namespace {

// Returns whether the event was handled, and any press other than a short one returns false. Ok or
// Start counts as handled even when nothing is focused or the item has no callback.
bool menu_input_callback(Widget* widget, const InputEvent* event) {
    Menu* menu = (Menu*)widget;
    if(event->type != InputTypeShort) return false;
    if(event->key == InputKeyOk || event->key == InputKeyStart) {
        MenuItem* item = (MenuItem*)lv_group_get_focused(menu->group);
        if(item && item->callback) item->callback(item->index, item->context);
        return true;
    }
    return interactive_move_focus(menu->group, event);
}

const WidgetClassData menu_class_data = {menu_input_callback, {nullptr, nullptr}};

void menu_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    ((Menu*)obj)->group = interactive_list_setup(obj);
}

void menu_destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_group_delete(((Menu*)obj)->group);
}

// The children are created in display order: picture icon, animated icon (hidden until
// menu_add_item picks it), label, sub-label, arrow. The label grows to take the free width, and
// the sub-label clips instead of wrapping. Focusing the row scrolls it into view.
void menu_item_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    MenuItem* item = (MenuItem*)obj;
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS);
    item->icon = interactive_create(&menu_icon_lvgl_class, obj);
    item->icon_animated = (AnimPlayer*)interactive_create(&menu_icon_animated_lvgl_class, obj);
    lv_obj_add_flag(anim_player_get_base(item->icon_animated), LV_OBJ_FLAG_HIDDEN);
    item->label = lv_label_create(obj);
    lv_label_set_text(item->label, "");
    lv_obj_set_flex_grow(item->label, 1);
    item->sub_label = interactive_create_label(&menu_sublabel_lvgl_class, obj, "");
    lv_label_set_long_mode(item->sub_label, LV_LABEL_LONG_CLIP);
    item->arrow = interactive_create_label(&menu_arrow_lvgl_class, obj, "\xE2\x80\xBA"); // ›
}

// The base class handles the event first, and the function stops if the base reports the object
// invalid. After that only focus gains and losses matter. The icon, animated icon, sub-label and
// arrow get the focused look together, but the label does not. The animation plays only while the
// row is focused.
void menu_item_event(const lv_obj_class_t* cls, lv_event_t* event) {
    if(lv_obj_event_base(cls, event) != LV_RESULT_OK) return;
    const lv_event_code_t code = lv_event_get_code(event);
    if(code != LV_EVENT_FOCUSED && code != LV_EVENT_DEFOCUSED) return;
    MenuItem* item = (MenuItem*)lv_event_get_current_target(event);
    const bool on = code == LV_EVENT_FOCUSED;
    lv_obj_t* const parts[] = {item->icon, anim_player_get_base(item->icon_animated), item->sub_label, item->arrow};
    interactive_set_focused(parts, 4, on);
    if(on) {
        anim_player_start(item->icon_animated);
    } else {
        anim_player_pause(item->icon_animated);
    }
}

// Compares the last strlen(tail) bytes of text. For "x.anim" and ".anim", the lengths 6 and 5
// start the comparison at offset 1, which gives true. A text shorter than the tail gives false
// without reading before its start.
bool ends_with(const char* text, const char* tail) {
    const size_t length = strlen(text);
    const size_t tail_length = strlen(tail);
    return length >= tail_length && strcmp(text + length - tail_length, tail) == 0;
}

} // namespace

const lv_obj_class_t menu_lvgl_class = GUI_CLASS(
    &widget_lvgl_class, menu_constructor, menu_destructor, nullptr, &menu_class_data, "widget-menu", LV_PCT(100),
    LV_PCT(100), sizeof(Menu));
const lv_obj_class_t menu_item_lvgl_class = GUI_CLASS(
    &lv_obj_class, menu_item_constructor, nullptr, menu_item_event, nullptr, "menu-item", LV_PCT(100),
    LV_SIZE_CONTENT, sizeof(MenuItem));
const lv_obj_class_t menu_icon_lvgl_class =
    GUI_CLASS(&lv_image_class, nullptr, nullptr, nullptr, nullptr, "menu-icon", LV_SIZE_CONTENT, LV_SIZE_CONTENT, 0);
const lv_obj_class_t menu_icon_animated_lvgl_class = GUI_CLASS(
    &anim_player_lvgl_class, nullptr, nullptr, nullptr, nullptr, "menu-icon-animated", LV_SIZE_CONTENT,
    LV_SIZE_CONTENT, 0);
const lv_obj_class_t menu_sublabel_lvgl_class = GUI_CLASS(
    &lv_label_class, nullptr, nullptr, nullptr, nullptr, "menu-sublabel", LV_SIZE_CONTENT, LV_SIZE_CONTENT, 0);
const lv_obj_class_t menu_arrow_lvgl_class =
    GUI_CLASS(&lv_label_class, nullptr, nullptr, nullptr, nullptr, "menu-arrow", LV_SIZE_CONTENT, LV_SIZE_CONTENT, 0);

Menu* menu_alloc(Widget* parent) {
    vora_assert(parent);
    return (Menu*)interactive_create(&menu_lvgl_class, parent);
}

void menu_free(Menu* menu) {
    vora_assert(menu);
    lv_obj_delete(&menu->obj);
}

Widget* menu_get_base(Menu* menu) {
    vora_assert(menu);
    return &menu->obj;
}

MenuItem* menu_add_item(
    Menu* menu,
    const char* label,
    const char* sub_label,
    const void* icon,
    uint32_t index,
    MenuItemCallback callback,
    void* context) {
    vora_assert(menu);
    vora_assert(label);
    MenuItem* item = (MenuItem*)interactive_create(&menu_item_lvgl_class, &menu->obj);
    item->index = index;
    item->callback = callback;
    item->context = context;
    lv_label_set_text(item->label, label);
    lv_label_set_text(item->sub_label, sub_label ? sub_label : "");
    if(!sub_label) lv_obj_add_flag(item->sub_label, LV_OBJ_FLAG_HIDDEN);
    if(!icon) {
        lv_obj_add_flag(item->icon, LV_OBJ_FLAG_HIDDEN);
    } else if(lv_image_src_get_type(icon) == LV_IMAGE_SRC_FILE && ends_with((const char*)icon, ".anim")) {
        lv_obj_add_flag(item->icon, LV_OBJ_FLAG_HIDDEN);
        lv_obj_remove_flag(anim_player_get_base(item->icon_animated), LV_OBJ_FLAG_HIDDEN);
        anim_player_set_source(item->icon_animated, (const char*)icon);
        anim_player_pause(item->icon_animated);
    } else {
        lv_image_set_src(item->icon, icon);
    }
    lv_group_add_obj(menu->group, &item->obj);
    return item;
}

void menu_reset(Menu* menu) {
    vora_assert(menu);
    lv_group_remove_all_objs(menu->group);
    lv_obj_clean(&menu->obj);
}

uint32_t menu_get_selected_item_index(Menu* menu) {
    vora_assert(menu);
    MenuItem* item = (MenuItem*)lv_group_get_focused(menu->group);
    // An item whose index is 0 also gives 0, so it cannot be told apart from an empty menu.
    return item ? item->index : 0;
}

// Scans the children in order. The type check skips any child that is not a menu item before its
// fields are read. An index with no match leaves the focus unchanged.
void menu_set_selected_item_index(Menu* menu, uint32_t index) {
    vora_assert(menu);
    const uint32_t count = lv_obj_get_child_count(&menu->obj);
    for(uint32_t i = 0; i < count; i++) {
        lv_obj_t* child = lv_obj_get_child(&menu->obj, (int32_t)i);
        if(lv_obj_check_type(child, &menu_item_lvgl_class) && ((MenuItem*)child)->index == index) {
            lv_group_focus_obj(child);
            return;
        }
    }
}
