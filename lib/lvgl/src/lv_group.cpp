// Focus groups.
#include "lv_internal.h"

namespace {

// Handed out by lv_group_get_default; lv_group_delete clears it when that group is deleted, so it
// does not outlive the group.
lv_group_t* group_default;

void focus_index(lv_group_t* g, int32_t index) {
    // Moves focus to objs[index], or to nothing for -1. It does nothing while frozen or when the
    // object would not change. focused is updated before any event is sent, so handlers see the
    // new index. If the old object's DEFOCUSED handler returns anything but LV_RESULT_OK, the new
    // object gets neither FOCUSED state nor event, and focus_cb runs only after a successful
    // FOCUSED event.
    if(g->frozen) return;
    lv_obj_t* old = g->focused >= 0 ? g->objs[g->focused] : nullptr;
    lv_obj_t* next = index >= 0 ? g->objs[index] : nullptr;
    if(old == next) return;
    g->focused = index;
    if(old) {
        lv_obj_remove_state(old, (lv_state_t)(LV_STATE_FOCUSED | LV_STATE_EDITED));
        if(lv_obj_send_event(old, LV_EVENT_DEFOCUSED, g) != LV_RESULT_OK) return;
    }
    if(next) {
        lv_obj_add_state(next, LV_STATE_FOCUSED);
        // EDITED follows the group's editing mode onto the newly focused object.
        if(g->editing) lv_obj_add_state(next, LV_STATE_EDITED);
        if(lv_obj_send_event(next, LV_EVENT_FOCUSED, g) != LV_RESULT_OK) return;
        if(g->focus_cb) g->focus_cb(g);
    }
}

int32_t index_of(const lv_group_t* g, const lv_obj_t* obj) {
    // A linear scan that returns -1 when obj is not a member.
    for(uint32_t i = 0; i < g->obj_cnt; i++) {
        if(g->objs[i] == obj) return (int32_t)i;
    }
    return -1;
}

// Steps from the focused object to the next one that can take focus.
void focus_step(lv_group_t* g, int32_t dir) {
    // Tries each object at most once, skipping hidden or disabled ones. With nothing focused, the
    // search starts at the first object going forward or the last going back. Past an end it wraps
    // if wrap is set; otherwise it calls edge_cb with true for forward and stops. Example: three
    // objects, focus at 2, forward, wrap on: i becomes 0, and if that one is disabled, 1.
    if(g->obj_cnt == 0 || g->frozen) return;
    int32_t start = g->focused;
    int32_t i = start;
    for(uint32_t tries = 0; tries < g->obj_cnt; tries++) {
        if(i < 0) {
            i = dir > 0 ? 0 : (int32_t)g->obj_cnt - 1;
        } else {
            i += dir;
            if(i < 0 || i >= (int32_t)g->obj_cnt) {
                if(!g->wrap) {
                    if(g->edge_cb) g->edge_cb(g, dir > 0);
                    return;
                }
                i = dir > 0 ? 0 : (int32_t)g->obj_cnt - 1;
            }
        }
        // Coming back round to the focused object means no other object can take focus, so focus
        // stays where it is.
        if(i == start) return;
        if(!lv_obj_has_flag(g->objs[i], LV_OBJ_FLAG_HIDDEN) && !lv_obj_has_state(g->objs[i], LV_STATE_DISABLED)) {
            focus_index(g, i);
            return;
        }
    }
}

} // namespace

lv_group_t* lv_group_create(void) {
    // A new group starts with no focus and with wrapping on.
    lv_group_t* g = (lv_group_t*)lv_malloc(sizeof(lv_group_t));
    g->focused = -1;
    g->wrap = 1;
    return g;
}

void lv_group_delete(lv_group_t* group) {
    if(group->focused >= 0) {
        lv_obj_t* f = group->objs[group->focused];
        // The focused object gets DEFOCUSED and loses its states. Each member's group link is then
        // dropped so none refers to the freed group.
        lv_obj_send_event(f, LV_EVENT_DEFOCUSED, group);
        lv_obj_remove_state(f, (lv_state_t)(LV_STATE_FOCUSED | LV_STATE_EDITED));
    }
    for(uint32_t i = 0; i < group->obj_cnt; i++) {
        if(group->objs[i]->spec_attr) group->objs[i]->spec_attr->group_p = nullptr;
    }
    if(group_default == group) group_default = nullptr;
    lv_free(group->objs);
    lv_free(group);
}

void lv_group_set_default(lv_group_t* group) {
    group_default = group;
}
lv_group_t* lv_group_get_default(void) {
    return group_default;
}

void lv_group_add_obj(lv_group_t* group, lv_obj_t* obj) {
    if(!group || !obj) return;
    lv_group_t* old = lv_obj_get_group(obj);
    // Adding an object to its current group does nothing. Otherwise the object first leaves its
    // old group, with the defocus that lv_group_remove_obj sends.
    if(old == group) return;
    if(old) lv_group_remove_obj(obj);
    lv_obj_allocate_spec_attr(obj)->group_p = group;
    group->objs = (lv_obj_t**)lv_realloc(group->objs, (group->obj_cnt + 1u) * sizeof(lv_obj_t*));
    group->objs[group->obj_cnt++] = obj;
    // Only the first object added takes focus at once; later ones wait for focus to move.
    if(group->obj_cnt == 1) focus_index(group, 0);
}

void lv_group_swap_obj(lv_obj_t* obj1, lv_obj_t* obj2) {
    lv_group_t* g = lv_obj_get_group(obj1);
    if(!g || g != lv_obj_get_group(obj2)) return;
    int32_t a = index_of(g, obj1);
    int32_t b = index_of(g, obj2);
    g->objs[a] = obj2;
    g->objs[b] = obj1;
    // focused is an index, so it is swapped too in order to stay on the object that had focus.
    if(g->focused == a) g->focused = b;
    else if(g->focused == b) g->focused = a;
}

void lv_group_remove_obj_internal(lv_obj_t* obj) {
    lv_group_t* g = lv_obj_get_group(obj);
    if(!g) return;
    int32_t i = index_of(g, obj);
    if(i < 0) return;
    bool was_focused = g->focused == i;
    for(uint32_t j = (uint32_t)i + 1; j < g->obj_cnt; j++) g->objs[j - 1] = g->objs[j];
    g->obj_cnt--;
    obj->spec_attr->group_p = nullptr;
    // An index past the removed slot shifts down by one along with the objects.
    if(g->focused > i) g->focused--;
    if(was_focused) {
        g->focused = -1; // the removed object gets no defocus event here
        // Setting -1 first keeps focus_index from treating the object shifted into slot i as the
        // old focus. Focus goes to that slot, or to the last object when the end was removed:
        // focus at 2 of 3, remove 2, focus moves to 1.
        if(g->obj_cnt > 0) focus_index(g, LV_MIN(i, (int32_t)g->obj_cnt - 1));
    }
}

void lv_group_remove_obj(lv_obj_t* obj) {
    lv_group_t* g = lv_obj_get_group(obj);
    if(!g) return;
    // Unlike the internal variant, this removes a focused object's states and sends it DEFOCUSED
    // before it leaves.
    if(g->focused >= 0 && g->objs[g->focused] == obj) {
        lv_obj_remove_state(obj, (lv_state_t)(LV_STATE_FOCUSED | LV_STATE_EDITED));
        lv_obj_send_event(obj, LV_EVENT_DEFOCUSED, g);
    }
    lv_group_remove_obj_internal(obj);
}

// Removing from the end means no objects need shifting, but each removal of the focused object
// moves focus to the new last one, so members may see FOCUSED and DEFOCUSED as the list shrinks.
void lv_group_remove_all_objs(lv_group_t* group) {
    while(group->obj_cnt) lv_group_remove_obj(group->objs[group->obj_cnt - 1]);
}

void lv_group_focus_obj(lv_obj_t* obj) {
    lv_group_t* g = obj ? lv_obj_get_group(obj) : nullptr;
    if(!g) return;
    // Explicit focus always leaves edit mode first.
    lv_group_set_editing(g, false);
    focus_index(g, index_of(g, obj));
}

void lv_group_focus_next(lv_group_t* group) {
    focus_step(group, 1);
}
void lv_group_focus_prev(lv_group_t* group) {
    focus_step(group, -1);
}
void lv_group_focus_freeze(lv_group_t* group, bool en) {
    group->frozen = en;
}
void lv_group_set_focus_cb(lv_group_t* group, lv_group_focus_cb_t focus_cb) {
    group->focus_cb = focus_cb;
}
void lv_group_set_edge_cb(lv_group_t* group, lv_group_edge_cb_t edge_cb) {
    group->edge_cb = edge_cb;
}
void lv_group_set_refocus_policy(lv_group_t* group, lv_group_refocus_policy_t policy) {
    group->refocus_policy = policy;
}
void lv_group_set_editing(lv_group_t* group, bool edit) {
    // Nothing happens when the mode is unchanged. Otherwise the focused object's EDITED state
    // follows the new mode, and it is sent LV_EVENT_FOCUSED again.
    if(group->editing == (edit ? 1 : 0)) return;
    group->editing = edit;
    lv_obj_t* f = lv_group_get_focused(group);
    if(f) {
        lv_obj_set_state(f, LV_STATE_EDITED, edit);
        lv_obj_send_event(f, LV_EVENT_FOCUSED, group);
    }
}
void lv_group_set_wrap(lv_group_t* group, bool en) {
    group->wrap = en;
}
lv_obj_t* lv_group_get_focused(const lv_group_t* group) {
    // Accepts a null group and returns null for it.
    return group && group->focused >= 0 ? group->objs[group->focused] : nullptr;
}
bool lv_group_get_editing(const lv_group_t* group) {
    return group->editing;
}
bool lv_group_get_wrap(lv_group_t* group) {
    return group->wrap;
}
uint32_t lv_group_get_obj_count(lv_group_t* group) {
    return group->obj_cnt;
}
lv_obj_t* lv_group_get_obj_by_index(lv_group_t* group, uint32_t index) {
    // An index out of range gives null.
    return index < group->obj_cnt ? group->objs[index] : nullptr;
}
void lv_group_set_user_data(lv_group_t* group, void* user_data) {
    group->user_data = user_data;
}
void* lv_group_get_user_data(lv_group_t* group) {
    return group->user_data;
}
