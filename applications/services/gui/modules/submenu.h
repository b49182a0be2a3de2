#pragma once
// A scrolling list of text items with a cursor on the focused one. Short Up
// and Down move the focus to the next and previous item, Ok or Start call the
// focused item's callback.
#include <cstdint>

#include "services/gui/widget.h"

typedef struct Submenu Submenu;
typedef struct SubmenuItem SubmenuItem;
typedef void (*SubmenuItemCallback)(uint32_t index, void* context);

extern const lv_obj_class_t submenu_lvgl_class;
extern const lv_obj_class_t submenu_item_lvgl_class;
extern const lv_obj_class_t submenu_cursor_lvgl_class;

Submenu* submenu_alloc(Widget* parent);
void submenu_free(Submenu* submenu);
Widget* submenu_get_base(Submenu* submenu);
// The first item added gets the focus.
SubmenuItem* submenu_add_item(
    Submenu* submenu,
    const char* label,
    uint32_t index,
    SubmenuItemCallback callback,
    void* context);
void submenu_reset(Submenu* submenu);
// The index of the focused item; 0 without items.
uint32_t submenu_get_selected_item_index(Submenu* submenu);
// Focuses the first item with that index, if there is one.
void submenu_set_selected_item_index(Submenu* submenu, uint32_t index);
