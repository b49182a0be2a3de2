#pragma once
// A scrolling list of items with an icon (a picture or an ".anim" file), a
// label, a sub-label and an arrow. Short Up and Down move the focus to the
// next and previous item, Ok or Start call the focused item's callback.
#include <cstdint>

#include "services/gui/widget.h"

typedef struct Menu Menu;
typedef struct MenuItem MenuItem;
typedef void (*MenuItemCallback)(uint32_t index, void* context);

extern const lv_obj_class_t menu_lvgl_class;
extern const lv_obj_class_t menu_item_lvgl_class;
extern const lv_obj_class_t menu_icon_lvgl_class;
extern const lv_obj_class_t menu_icon_animated_lvgl_class;
extern const lv_obj_class_t menu_sublabel_lvgl_class;
extern const lv_obj_class_t menu_arrow_lvgl_class;

Menu* menu_alloc(Widget* parent);
void menu_free(Menu* menu);
Widget* menu_get_base(Menu* menu);
// sub_label and icon may be null. An icon path ending in ".anim" plays while
// the item is focused; any other source is shown as a picture. The first
// item added gets the focus.
MenuItem* menu_add_item(
    Menu* menu,
    const char* label,
    const char* sub_label,
    const void* icon,
    uint32_t index,
    MenuItemCallback callback,
    void* context);
// Removes every item.
void menu_reset(Menu* menu);
// The index of the focused item; 0 without items.
uint32_t menu_get_selected_item_index(Menu* menu);
// Focuses the first item with that index, if there is one.
void menu_set_selected_item_index(Menu* menu, uint32_t index);
