/*
 * Provides small helpers that the dialog and list modules share. These cover two-step object
 * creation, list setup with instant scrolling and a non-wrapping focus group, copying the focused
 * state to an item's parts, and mapping short Up and Down to focus moves. None of them keeps
 * state. A group returned by the list setup is new and belongs to the caller, who must delete it.
 */
#include "interactive.h"

lv_obj_t* interactive_create(const lv_obj_class_t* cls, lv_obj_t* parent) {
    // Creation and initialisation are separate steps in LVGL; init runs the class constructors
    // from base to derived.
    lv_obj_t* obj = lv_obj_class_create_obj(cls, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

lv_obj_t* interactive_create_label(const lv_obj_class_t* cls, lv_obj_t* parent, const char* text) {
    lv_obj_t* label = interactive_create(cls, parent);
    lv_label_set_text(label, text);
    return label;
}

void interactive_scroll_instant(lv_event_t* event) {
    lv_anim_t* anim = lv_event_get_scroll_anim(event);
    // A zero duration makes the scroll to a newly focused item jump instead of animating.
    if(anim) lv_anim_set_duration(anim, 0);
}

lv_group_t* interactive_list_setup(lv_obj_t* list) {
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    lv_obj_add_event_cb(list, interactive_scroll_instant, LV_EVENT_SCROLL_BEGIN, nullptr);
    lv_group_t* group = lv_group_create();
    lv_group_set_wrap(group, false);
    return group;
}

void interactive_set_focused(lv_obj_t* const* parts, size_t count, bool on) {
    for(size_t i = 0; i < count; i++) {
        // Null parts are skipped, so an item that lacks one of its parts can pass null.
        if(!parts[i]) continue;
        if(on) {
            lv_obj_add_state(parts[i], LV_STATE_FOCUSED);
        } else {
            lv_obj_remove_state(parts[i], LV_STATE_FOCUSED);
        }
    }
}

bool interactive_move_focus(lv_group_t* group, const InputEvent* event) {
    if(event->type != InputTypeShort) return false;
    if(event->key == InputKeyUp) {
        lv_group_focus_next(group);
        return true;
    }
    if(event->key == InputKeyDown) {
        lv_group_focus_prev(group);
        return true;
    }
    // Returning false leaves the event to the caller for any other key.
    return false;
}
