#pragma once
// Helpers shared by the interactive modules (dialog, menu, submenu,
// variable-item list): class definitions, focus-group lists and child labels.
#include "services/gui/widget.h"

// A class of this firmware: name, base, default size, instance size and hooks.
#define GUI_CLASS(base, ctor, dtor, event, data, class_name, width, height, size) \
    {                                                                        \
        .base_class = (base), .constructor_cb = (ctor), .destructor_cb = (dtor), .event_cb = (event), \
        .user_data = (void*)(data), .name = (class_name), .width_def = (width), .height_def = (height), \
        .editable = LV_OBJ_CLASS_EDITABLE_INHERIT, .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT, \
        .instance_size = (size), .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE, \
    }

// Creates and initialises an object of cls under parent.
lv_obj_t* interactive_create(const lv_obj_class_t* cls, lv_obj_t* parent);
// A toolkit label of cls with a text of its own.
lv_obj_t* interactive_create_label(const lv_obj_class_t* cls, lv_obj_t* parent, const char* text);
// A list container: column flow, instant scrolling to the focused item and a
// focus group without wrap-around.
lv_group_t* interactive_list_setup(lv_obj_t* list);
// The object a scroll-begin handler makes instant.
void interactive_scroll_instant(lv_event_t* event);
// The focused-state reactions of a list item: `on` adds the focused state to
// each object in `parts`, otherwise removes it.
void interactive_set_focused(lv_obj_t* const* parts, size_t count, bool on);
// True for a short Up (next) or Down (previous), after moving the focus.
bool interactive_move_focus(lv_group_t* group, const InputEvent* event);
