// Objects: classes, creation and deletion, the tree, flags, states and the
// base class's event handling and drawing.
#include "lv_internal.h"

namespace {

void lv_obj_constructor(const lv_obj_class_t*, lv_obj_t* obj);
void lv_obj_destructor(const lv_obj_class_t*, lv_obj_t* obj);
void lv_obj_event(const lv_obj_class_t*, lv_event_t* e);

} // namespace

// The root class: its null base_class ends every walk up the class chain in this file, whether for
// construction, destruction, base event handling, instance size or class tests.
const lv_obj_class_t lv_obj_class = {
    .base_class = nullptr,
    .constructor_cb = lv_obj_constructor,
    .destructor_cb = lv_obj_destructor,
    .event_cb = lv_obj_event,
    .user_data = nullptr,
    .name = "obj",
    .width_def = LV_DPX_CALC(LV_DPI_DEF, 100),
    .height_def = LV_DPX_CALC(LV_DPI_DEF, 50),
    .editable = LV_OBJ_CLASS_EDITABLE_FALSE,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_FALSE,
    .instance_size = sizeof(lv_obj_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

namespace {

// Runs first among the constructors, because lv_obj_construct calls base classes before derived
// ones, so a derived constructor can still change these default flags. Screens (no parent) do not
// get PRESS_LOCK, SCROLL_CHAIN or GESTURE_BUBBLE.
void lv_obj_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_obj_t* parent = obj->parent;
    obj->flags |= LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SNAPPABLE | LV_OBJ_FLAG_CLICK_FOCUSABLE |
                  LV_OBJ_FLAG_SCROLLABLE | LV_OBJ_FLAG_SCROLL_ELASTIC | LV_OBJ_FLAG_SCROLL_MOMENTUM |
                  LV_OBJ_FLAG_SCROLL_WITH_ARROW;
    if(parent) obj->flags |= LV_OBJ_FLAG_PRESS_LOCK | LV_OBJ_FLAG_SCROLL_CHAIN | LV_OBJ_FLAG_GESTURE_BUBBLE;
}

// As the root class, this destructor runs last in the chain, after every derived destructor, and
// takes the object out of its group before its memory is freed.
void lv_obj_destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_group_remove_obj_internal(obj);
}

// Root class handler: it does not call lv_obj_event_base, because there is no base class left to
// reach.
void lv_obj_event(const lv_obj_class_t*, lv_event_t* e) {
    lv_event_code_t code = lv_event_get_code(e);
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    switch(code) {
        case LV_EVENT_DRAW_MAIN: {
            lv_draw_rect_dsc_t dsc;
            lv_draw_rect_dsc_init(&dsc);
            lv_obj_init_draw_rect_dsc(obj, LV_PART_MAIN, &dsc);
            lv_draw_rect(lv_event_get_layer(e), &dsc, &obj->coords);
            break;
        }
        // DRAW_POST is sent by lv_obj_redraw after the children are drawn, so the scrollbar lies
        // over them.
        case LV_EVENT_DRAW_POST: lv_obj_scrollbar_draw(obj, lv_event_get_layer(e)); break;
        case LV_EVENT_SIZE_CHANGED: {
            if(lv_obj_get_style_layout(obj, LV_PART_MAIN) || lv_obj_get_style_align(obj, LV_PART_MAIN)) {
                lv_obj_mark_layout_as_dirty(obj);
            }
            // Every direct child is marked dirty, whatever its own styles, so each child's layout
            // is recomputed against the new size.
            uint32_t cnt = lv_obj_get_child_count(obj);
            for(uint32_t i = 0; i < cnt; i++) lv_obj_mark_layout_as_dirty(obj->spec_attr->children[i]);
            break;
        }
        case LV_EVENT_CHILD_CHANGED: {
            // A change to the children matters only when this object lays them out or sizes itself
            // to its content in either direction.
            int32_t w = lv_obj_get_style_width(obj, LV_PART_MAIN);
            int32_t h = lv_obj_get_style_height(obj, LV_PART_MAIN);
            if(lv_obj_get_style_layout(obj, LV_PART_MAIN) || w == LV_SIZE_CONTENT || h == LV_SIZE_CONTENT) {
                lv_obj_mark_layout_as_dirty(obj);
            }
            break;
        }
        case LV_EVENT_FOCUSED:
            if(lv_obj_has_flag(obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS)) lv_obj_scroll_to_view_recursive(obj, LV_ANIM_ON);
            break;
        default: break;
    }
}

// Recursion reaches the root first: for a class C based on lv_obj_class, lv_obj_constructor runs
// before C's constructor.
void lv_obj_construct(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    if(class_p->base_class) lv_obj_construct(class_p->base_class, obj);
    if(class_p->constructor_cb) class_p->constructor_cb(class_p, obj);
}

void lv_obj_destruct(lv_obj_t* obj) {
    // The reverse order of construction: the most derived destructor runs first, and
    // lv_obj_class's destructor runs last.
    for(const lv_obj_class_t* c = obj->class_p; c; c = c->base_class) {
        if(c->destructor_cb) c->destructor_cb(c, obj);
    }
}

// A class may leave instance_size at 0 to take the size of the nearest base that sets one. If no
// class in the chain sets one, the plain record size is used.
uint32_t get_instance_size(const lv_obj_class_t* class_p) {
    for(const lv_obj_class_t* c = class_p; c; c = c->base_class) {
        if(c->instance_size) return c->instance_size;
    }
    return sizeof(lv_obj_t);
}

void remove_child(lv_obj_t* parent, lv_obj_t* obj) {
    lv_obj_spec_attr_t* sa = parent->spec_attr;
    // A linear search. When obj is not in the list, nothing changes.
    uint32_t i = 0;
    while(i < sa->child_cnt && sa->children[i] != obj) i++;
    if(i == sa->child_cnt) return;
    // Later entries shift down, keeping their order: removing B from [A,B,C] gives [A,C] with
    // child_cnt 2. The array is freed at zero, so children is null exactly when child_cnt is 0.
    for(uint32_t j = i + 1; j < sa->child_cnt; j++) sa->children[j - 1] = sa->children[j];
    sa->child_cnt--;
    if(sa->child_cnt == 0) {
        lv_free(sa->children);
        sa->children = nullptr;
    }
}

void append_child(lv_obj_t* parent, lv_obj_t* obj) {
    // The array grows by one entry per child. The new child lands at the end, so lv_obj_redraw
    // draws it after, and over, its siblings.
    lv_obj_spec_attr_t* sa = lv_obj_allocate_spec_attr(parent);
    sa->children = (lv_obj_t**)lv_realloc(sa->children, (sa->child_cnt + 1u) * sizeof(lv_obj_t*));
    sa->children[sa->child_cnt++] = obj;
}

void obj_delete_core(lv_obj_t* obj) {
    // The flag stops re-entry when a DELETE handler, or a nested deletion, reaches this object
    // again.
    if(obj->is_deleting) return;
    obj->is_deleting = 1;
    // Handlers see the object still complete, with all its children. When the dispatch returns
    // LV_RESULT_INVALID, the flag is cleared and nothing else is done.
    if(lv_obj_send_event(obj, LV_EVENT_DELETE, nullptr) == LV_RESULT_INVALID) {
        obj->is_deleting = 0;
        return;
    }
    while(lv_obj_get_child_count(obj) > 0) obj_delete_core(obj->spec_attr->children[0]);
    // Children are gone by now. The loop above keeps deleting index 0 because each deletion
    // removes that child from this array through remove_child. Then animations are removed, and
    // in-flight events are flagged so their dispatchers stop touching obj.
    lv_anim_delete(obj, nullptr);
    lv_event_mark_deleted(obj);
    lv_obj_destruct(obj);
    // A screen has no parent, so it is taken off its display's screen list instead.
    if(obj->parent) {
        remove_child(obj->parent, obj);
    } else {
        lv_display_unregister_screen(obj);
    }
    if(obj->spec_attr) {
        lv_event_list_remove_all(&obj->spec_attr->event_list);
        lv_free(obj->spec_attr->children);
        lv_free(obj->spec_attr);
    }
    lv_obj_style_destroy_all(obj);
    lv_free(obj);
}

} // namespace

// Allocated lazily, on the first child, handler or other need. Until then spec_attr is null, which
// readers in this file treat as no children, no handlers, no group and no extra draw size.
lv_obj_spec_attr_t* lv_obj_allocate_spec_attr(lv_obj_t* obj) {
    if(!obj->spec_attr) {
        obj->spec_attr = (lv_obj_spec_attr_t*)lv_malloc(sizeof(lv_obj_spec_attr_t));
        obj->spec_attr->scrollbar_mode = LV_SCROLLBAR_MODE_AUTO;
        obj->spec_attr->scroll_dir = LV_DIR_ALL;
    }
    return obj->spec_attr;
}

lv_obj_t* lv_obj_create(lv_obj_t* parent) {
    // Creation of the base class uses the same two steps as any class: allocate and link, then
    // init.
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_obj_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

lv_obj_t* lv_obj_class_create_obj(const lv_obj_class_t* class_p, lv_obj_t* parent) {
    // Allocates the class's full instance size, so a derived record that begins with lv_obj_t
    // fits.
    lv_obj_t* obj = (lv_obj_t*)lv_malloc(get_instance_size(class_p));
    obj->class_p = class_p;
    obj->parent = parent;
    if(parent == nullptr) {
        lv_display_t* disp = lv_display_get_default();
        LV_ASSERT_MSG(disp != nullptr, "no display to create a screen on");
        // A screen covers the whole display: at 320x240 it gets (0,0)-(319,239).
        lv_area_set(&obj->coords, 0, 0, lv_display_get_horizontal_resolution(disp) - 1,
                    lv_display_get_vertical_resolution(disp) - 1);
        lv_display_register_screen(disp, obj);
    } else {
        append_child(parent, obj);
        // A child starts as an empty area at the parent's top-left corner. A parent at (10,20)
        // gives (10,20)-(9,19), width and height 0, until the layout computes the real
        // coordinates.
        lv_area_set(&obj->coords, parent->coords.x1, parent->coords.y1, parent->coords.x1 - 1, parent->coords.y1 - 1);
    }
    return obj;
}

void lv_obj_class_init_obj(lv_obj_t* obj) {
    lv_obj_mark_layout_as_dirty(obj);
    bool refresh_was = lv_obj_style_refresh_enabled();
    lv_obj_enable_style_refresh(false);
    lv_theme_apply(obj);
    lv_obj_construct(obj->class_p, obj);
    lv_obj_enable_style_refresh(refresh_was);
    lv_obj_refresh_style(obj, LV_PART_ANY, LV_STYLE_PROP_ANY);
    lv_obj_refresh_self_size(obj);
    // A non-OK result means a CREATE handler deleted the object, so nothing after this may touch
    // it.
    if(lv_obj_send_event(obj, LV_EVENT_CREATE, nullptr) != LV_RESULT_OK) return;
    lv_display_t* disp = lv_obj_get_display(obj);
    if(disp) lv_display_send_event(disp, LV_EVENT_CREATE, obj);
    // A display-level CREATE handler could also delete the object; the tree search confirms it
    // still exists.
    if(!lv_obj_is_valid(obj)) return;
    lv_obj_t* parent = obj->parent;
    if(parent) {
        lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, obj);
        lv_obj_send_event(parent, LV_EVENT_CHILD_CREATED, obj);
        lv_obj_invalidate(obj);
    }
}

lv_result_t lv_obj_event_base(const lv_obj_class_t* class_p, lv_event_t* e) {
    // With class_p null, the search starts at the target's own class, as event_send_core does.
    // Otherwise it starts at class_p's base, so a class handler calling lv_obj_event_base with its
    // own class reaches the next ancestor that has an event_cb. Classes without one are skipped.
    const lv_obj_class_t* base =
        class_p ? class_p->base_class : ((lv_obj_t*)e->current_target)->class_p;
    while(base && base->event_cb == nullptr) base = base->base_class;
    if(!base) return LV_RESULT_OK;
    // Class handlers get null user data; only handlers from the event list carry user_data.
    e->user_data = nullptr;
    base->event_cb(base, e);
    return e->deleted ? LV_RESULT_INVALID : LV_RESULT_OK;
}

void lv_obj_delete(lv_obj_t* obj) {
    if(obj->is_deleting) return;
    // The area is invalidated while the object still exists. The parent is saved because
    // obj_delete_core frees obj.
    lv_obj_invalidate(obj);
    lv_obj_t* parent = obj->parent;
    obj_delete_core(obj);
    if(parent) {
        lv_obj_mark_layout_as_dirty(parent);
        // With a child gone, the parent's content may have shrunk, so its scroll position is
        // readjusted before the parent is notified.
        lv_obj_readjust_scroll(parent, LV_ANIM_OFF);
        lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, nullptr);
        lv_obj_send_event(parent, LV_EVENT_CHILD_DELETED, nullptr);
    }
}

void lv_obj_clean(lv_obj_t* obj) {
    // Children are deleted through obj_delete_core directly, so obj receives no CHILD_CHANGED or
    // CHILD_DELETED events. Scroll is reset to 0 because no content is left.
    lv_obj_invalidate(obj);
    while(lv_obj_get_child_count(obj) > 0) obj_delete_core(obj->spec_attr->children[0]);
    lv_obj_mark_layout_as_dirty(obj);
    if(obj->spec_attr) {
        obj->spec_attr->scroll.x = 0;
        obj->spec_attr->scroll.y = 0;
    }
}

namespace {
void delete_async_cb(lv_timer_t* timer) {
    lv_obj_t* obj = (lv_obj_t*)lv_timer_get_user_data(timer);
    // The object may have been deleted before the timer fires. Only the tree search, not the
    // pointer itself, tells whether it still exists.
    if(lv_obj_is_valid(obj)) lv_obj_delete(obj);
}
} // namespace

void lv_obj_delete_async(lv_obj_t* obj) {
    // With period 0 and a repeat count of 1, the callback runs once, on a later timer pass,
    // outside the caller's current stack.
    lv_timer_t* t = lv_timer_create(delete_async_cb, 0, obj);
    lv_timer_set_repeat_count(t, 1);
}

namespace {
bool obj_valid_child(const lv_obj_t* parent, const lv_obj_t* obj) {
    // A depth-first search of the subtree, comparing pointers only. The cost grows with the number
    // of objects.
    if(parent == obj) return true;
    uint32_t cnt = lv_obj_get_child_count(parent);
    for(uint32_t i = 0; i < cnt; i++) {
        if(obj_valid_child(parent->spec_attr->children[i], obj)) return true;
    }
    return false;
}
} // namespace

bool lv_obj_is_valid(const lv_obj_t* obj) {
    // An object is valid only if it is reachable from a screen registered on some display. obj is
    // compared, never dereferenced, so a freed pointer can be checked.
    for(lv_display_t* d = lv_display_get_list(); d; d = d->next) {
        for(uint32_t i = 0; i < d->screen_cnt; i++) {
            if(obj_valid_child(d->screens[i], obj)) return true;
        }
    }
    return false;
}

const lv_obj_class_t* lv_obj_get_class(const lv_obj_t* obj) {
    return obj->class_p;
}
bool lv_obj_check_type(const lv_obj_t* obj, const lv_obj_class_t* class_p) {
    // Accepts null (false) and matches only the exact class, not classes derived from it.
    return obj && obj->class_p == class_p;
}
bool lv_obj_has_class(const lv_obj_t* obj, const lv_obj_class_t* class_p) {
    // Unlike lv_obj_check_type, obj must not be null here.
    for(const lv_obj_class_t* c = obj->class_p; c; c = c->base_class) {
        if(c == class_p) return true;
    }
    return false;
}

/* ---- Tree ---- */
lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj) {
    return obj ? obj->parent : nullptr;
}
lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj) {
    // Walks up to the root; a screen returns itself.
    const lv_obj_t* o = obj;
    while(o->parent) o = o->parent;
    return (lv_obj_t*)o;
}
lv_display_t* lv_obj_get_display(const lv_obj_t* obj) {
    // Returns null when the object's screen is registered on no display.
    const lv_obj_t* scr = lv_obj_get_screen(obj);
    for(lv_display_t* d = lv_display_get_list(); d; d = d->next) {
        for(uint32_t i = 0; i < d->screen_cnt; i++) {
            if(d->screens[i] == scr) return d;
        }
    }
    return nullptr;
}
lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx) {
    uint32_t cnt = lv_obj_get_child_count(obj);
    // A negative index counts from the end: with 3 children, -1 becomes 2, and -4 becomes -1,
    // which returns null.
    if(idx < 0) idx += (int32_t)cnt;
    if(idx < 0 || (uint32_t)idx >= cnt) return nullptr;
    return obj->spec_attr->children[idx];
}
uint32_t lv_obj_get_child_count(const lv_obj_t* obj) {
    return obj && obj->spec_attr ? obj->spec_attr->child_cnt : 0;
}
lv_obj_t* lv_obj_get_sibling(const lv_obj_t* obj, int32_t idx) {
    if(!obj->parent) return nullptr;
    // idx is an offset from obj's own index (-1 previous, +1 next). A sum below zero is taken from
    // the end by lv_obj_get_child, so the first child with idx -1 gives the last child.
    return lv_obj_get_child(obj->parent, lv_obj_get_index(obj) + idx);
}
int32_t lv_obj_get_index(const lv_obj_t* obj) {
    // Screens have no index.
    if(!obj->parent) return -1;
    uint32_t cnt = lv_obj_get_child_count(obj->parent);
    for(uint32_t i = 0; i < cnt; i++) {
        if(obj->parent->spec_attr->children[i] == obj) return (int32_t)i;
    }
    return -1;
}
void lv_obj_set_parent(lv_obj_t* obj, lv_obj_t* parent) {
    // Screens cannot be moved, and moving to the same parent does nothing. The two invalidations
    // mark the old place and the new one, and the object becomes the new parent's last child.
    if(!obj->parent || obj->parent == parent) return;
    lv_obj_invalidate(obj);
    lv_obj_t* old = obj->parent;
    remove_child(old, obj);
    append_child(parent, obj);
    obj->parent = parent;
    lv_obj_mark_layout_as_dirty(obj);
    lv_obj_send_event(old, LV_EVENT_CHILD_CHANGED, obj);
    lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, obj);
    lv_obj_invalidate(obj);
}
void lv_obj_move_to_index(lv_obj_t* obj, int32_t index) {
    lv_obj_t* parent = obj->parent;
    if(!parent) return;
    int32_t cnt = (int32_t)lv_obj_get_child_count(parent);
    if(index < 0) index += cnt;
    // An out-of-range index leaves the order unchanged. The entries between the old and new place
    // shift by one: moving A from 0 to 2 in [A,B,C,D] gives [B,C,A,D].
    if(index < 0 || index >= cnt) return;
    int32_t old = lv_obj_get_index(obj);
    lv_obj_t** ch = parent->spec_attr->children;
    if(old < index) {
        for(int32_t i = old; i < index; i++) ch[i] = ch[i + 1];
    } else {
        for(int32_t i = old; i > index; i--) ch[i] = ch[i - 1];
    }
    ch[index] = obj;
    lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, obj);
    lv_obj_invalidate(parent);
}
void lv_obj_move_foreground(lv_obj_t* obj) {
    lv_obj_move_to_index(obj, -1);
}
void lv_obj_move_background(lv_obj_t* obj) {
    lv_obj_move_to_index(obj, 0);
}
void lv_obj_swap(lv_obj_t* obj1, lv_obj_t* obj2) {
    if(obj1->parent != obj2->parent || !obj1->parent) return;
    // Both indexes are read before either write, so the two entries simply trade places.
    int32_t i1 = lv_obj_get_index(obj1);
    int32_t i2 = lv_obj_get_index(obj2);
    obj1->parent->spec_attr->children[i1] = obj2;
    obj1->parent->spec_attr->children[i2] = obj1;
    lv_obj_send_event(obj1->parent, LV_EVENT_CHILD_CHANGED, nullptr);
    lv_obj_invalidate(obj1->parent);
}

/* ---- Flags and states ---- */
void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t f) {
    // The layout state is recorded before the change, so a flag that takes obj in or out of the
    // parent's layout marks the parent dirty.
    bool was_on_layout = lv_obj_is_layout_positioned(obj);
    // Invalidated before the flag is set, while the object is not yet hidden.
    if(f & LV_OBJ_FLAG_HIDDEN) lv_obj_invalidate(obj);
    obj->flags |= f;
    if(f & LV_OBJ_FLAG_HIDDEN) {
        // Hiding a focused object moves its group's focus to the next object.
        if(lv_obj_has_state(obj, LV_STATE_FOCUSED)) {
            lv_group_t* g = lv_obj_get_group(obj);
            if(g) lv_group_focus_next(g);
        }
    }
    if(was_on_layout != lv_obj_is_layout_positioned(obj) || (f & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING))) {
        if(obj->parent) lv_obj_mark_layout_as_dirty(obj->parent);
        lv_obj_mark_layout_as_dirty(obj);
    }
    if(f & LV_OBJ_FLAG_SCROLLABLE) lv_obj_invalidate(obj);
}
void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f) {
    bool was_on_layout = lv_obj_is_layout_positioned(obj);
    // Invalidation happens before the flag is cleared, mirroring lv_obj_add_flag, which
    // invalidates after setting it, so both do it while SCROLLABLE is set.
    if(f & LV_OBJ_FLAG_SCROLLABLE) lv_obj_invalidate(obj);
    obj->flags &= ~f;
    if(f & LV_OBJ_FLAG_HIDDEN) {
        lv_obj_invalidate(obj);
        lv_obj_mark_layout_as_dirty(obj);
    }
    if(was_on_layout != lv_obj_is_layout_positioned(obj) || (f & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING))) {
        if(obj->parent) lv_obj_mark_layout_as_dirty(obj->parent);
        lv_obj_mark_layout_as_dirty(obj);
    }
}
void lv_obj_update_flag(lv_obj_t* obj, lv_obj_flag_t f, bool v) {
    if(v) lv_obj_add_flag(obj, f);
    else lv_obj_remove_flag(obj, f);
}
bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t f) {
    // Every bit of f must be set; lv_obj_has_flag_any below needs only one.
    return (obj->flags & f) == f;
}
bool lv_obj_has_flag_any(const lv_obj_t* obj, lv_obj_flag_t f) {
    return (obj->flags & f) != 0;
}
void lv_obj_set_state(lv_obj_t* obj, lv_state_t state, bool v) {
    // Setting state bits already set, or clearing bits already clear, returns early and skips the
    // style refresh.
    lv_state_t new_state = v ? (lv_state_t)(obj->state | state) : (lv_state_t)(obj->state & ~state);
    if(new_state == obj->state) return;
    obj->state = new_state;
    lv_obj_refresh_style(obj, LV_PART_ANY, LV_STYLE_PROP_ANY);
}
void lv_obj_add_state(lv_obj_t* obj, lv_state_t state) {
    lv_obj_set_state(obj, state, true);
}
void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state) {
    lv_obj_set_state(obj, state, false);
}
lv_state_t lv_obj_get_state(const lv_obj_t* obj) {
    return obj->state;
}
bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state) {
    // True when any of the given bits is set.
    return (obj->state & state) != 0;
}
void lv_obj_set_user_data(lv_obj_t* obj, void* user_data) {
    obj->user_data = user_data;
}
void* lv_obj_get_user_data(lv_obj_t* obj) {
    return obj->user_data;
}
lv_group_t* lv_obj_get_group(const lv_obj_t* obj) {
    return obj->spec_attr ? obj->spec_attr->group_p : nullptr;
}

/* ---- Drawing ---- */
void lv_obj_init_draw_rect_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_rect_dsc_t* dsc) {
    // The opacity multiplied along the parents scales the background and border opacities, but not
    // the gradient stops.
    lv_opa_t opa = lv_obj_get_style_opa_recursive(obj, part);
    dsc->base.obj = obj;
    dsc->base.part = part;
    dsc->radius = lv_obj_get_style_radius(obj, part);
    dsc->bg_opa = lv_opa_mul(lv_obj_get_style_bg_opa(obj, part), opa);
    dsc->bg_color = lv_obj_get_style_bg_color(obj, part);
    const lv_grad_dsc_t* grad = lv_obj_get_style_bg_grad(obj, part);
    // A full gradient descriptor in the style wins. Otherwise a two-stop gradient is built from
    // the simple properties, and with LV_GRAD_DIR_NONE the stops are left untouched.
    if(grad) {
        dsc->bg_grad = *grad;
    } else {
        lv_grad_dir_t dir = lv_obj_get_style_bg_grad_dir(obj, part);
        dsc->bg_grad.dir = dir;
        if(dir != LV_GRAD_DIR_NONE) {
            dsc->bg_grad.stops_count = 2;
            dsc->bg_grad.stops[0].color = dsc->bg_color;
            dsc->bg_grad.stops[0].opa = lv_obj_get_style_bg_main_opa(obj, part);
            dsc->bg_grad.stops[0].frac = (uint8_t)lv_obj_get_style_bg_main_stop(obj, part);
            dsc->bg_grad.stops[1].color = lv_obj_get_style_bg_grad_color(obj, part);
            dsc->bg_grad.stops[1].opa = lv_obj_get_style_bg_grad_opa(obj, part);
            dsc->bg_grad.stops[1].frac = (uint8_t)lv_obj_get_style_bg_grad_stop(obj, part);
        }
    }
    dsc->border_width = lv_obj_get_style_border_width(obj, part);
    dsc->border_color = lv_obj_get_style_border_color(obj, part);
    dsc->border_opa = lv_opa_mul(lv_obj_get_style_border_opa(obj, part), opa);
    dsc->border_side = lv_obj_get_style_border_side(obj, part);
    dsc->blend_mode = lv_obj_get_style_blend_mode(obj, part);
}

void lv_obj_init_draw_label_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_label_dsc_t* dsc) {
    dsc->base.obj = obj;
    dsc->base.part = part;
    dsc->opa = lv_opa_mul(lv_obj_get_style_text_opa(obj, part), lv_obj_get_style_opa_recursive(obj, part));
    dsc->color = lv_obj_get_style_text_color(obj, part);
    dsc->font = lv_obj_get_style_text_font(obj, part);
    dsc->letter_space = lv_obj_get_style_text_letter_space(obj, part);
    dsc->line_space = lv_obj_get_style_text_line_space(obj, part);
    dsc->align = lv_obj_get_style_text_align(obj, part);
    dsc->blend_mode = lv_obj_get_style_blend_mode(obj, part);
}

void lv_obj_init_draw_image_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_image_dsc_t* dsc) {
    dsc->base.obj = obj;
    dsc->base.part = part;
    dsc->opa = lv_opa_mul(lv_obj_get_style_image_opa(obj, part), lv_obj_get_style_opa_recursive(obj, part));
    dsc->recolor = lv_obj_get_style_image_recolor(obj, part);
    dsc->recolor_opa = lv_obj_get_style_image_recolor_opa(obj, part);
    dsc->blend_mode = lv_obj_get_style_blend_mode(obj, part);
}

void lv_obj_redraw(lv_layer_t* layer, lv_obj_t* obj) {
    // A hidden object skips its whole subtree, its children included.
    if(lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN)) return;
    lv_area_t clip_orig = layer->_clip_area;
    lv_area_t coords = obj->coords;
    int32_t ext = obj->spec_attr ? obj->spec_attr->ext_draw_size : 0;
    // ext_draw_size widens the drawing area on every side: coords (0,0)-(99,49) with 5 become
    // (-5,-5)-(104,54).
    lv_area_increase(&coords, ext, ext);
    lv_area_t clip;
    bool visible = lv_area_intersect(&clip, &clip_orig, &coords);
    if(visible) {
        layer->_clip_area = clip;
        lv_obj_send_event(obj, LV_EVENT_DRAW_MAIN_BEGIN, layer);
        lv_obj_send_event(obj, LV_EVENT_DRAW_MAIN, layer);
        lv_obj_send_event(obj, LV_EVENT_DRAW_MAIN_END, layer);
    }
    lv_area_t child_clip;
    bool overflow = lv_obj_has_flag(obj, LV_OBJ_FLAG_OVERFLOW_VISIBLE);
    // Children are clipped to obj's own coords, not the widened area, intersected with the
    // incoming clip. OVERFLOW_VISIBLE hands them the incoming clip instead, and then they are
    // drawn even when obj itself is not visible.
    if(overflow || lv_area_intersect(&child_clip, &clip_orig, &obj->coords)) {
        if(overflow) child_clip = clip_orig;
        uint32_t cnt = lv_obj_get_child_count(obj);
        for(uint32_t i = 0; i < cnt; i++) {
            // The clip is set again before each child, because each child's redraw leaves its own
            // value behind.
            layer->_clip_area = child_clip;
            lv_obj_redraw(layer, obj->spec_attr->children[i]);
        }
    }
    // The post stage runs after the children, so whatever it draws covers them.
    if(visible) {
        layer->_clip_area = clip;
        lv_obj_send_event(obj, LV_EVENT_DRAW_POST_BEGIN, layer);
        lv_obj_send_event(obj, LV_EVENT_DRAW_POST, layer);
        lv_obj_send_event(obj, LV_EVENT_DRAW_POST_END, layer);
    }
    // Restored, so the caller's next sibling starts from the caller's clip.
    layer->_clip_area = clip_orig;
}

void lv_obj_refresh_ext_draw_size(lv_obj_t* obj) {
    int32_t size = 0;
    // Handlers raise size through lv_event_set_ext_draw_size. A result of 0 on an object without
    // spec_attr allocates nothing.
    lv_obj_send_event(obj, LV_EVENT_REFR_EXT_DRAW_SIZE, &size);
    if(size || obj->spec_attr) {
        lv_obj_allocate_spec_attr(obj)->ext_draw_size = size;
    }
}

/* ---- Events ---- */
namespace {
// The events being dispatched, newest first, linked through prev, so lv_event_mark_deleted can
// reach every one of them.
lv_event_t* event_head;

// Class handlers run first, then the object's event list, then the parent with the same event
// object when EVENT_BUBBLE is set. Each stage runs only while the result is still OK.
lv_result_t event_send_core(lv_event_t* e) {
    lv_obj_t* target = (lv_obj_t*)e->current_target;
    lv_result_t res = lv_obj_event_base(nullptr, e);
    if(res == LV_RESULT_OK && !e->stop_processing && target->spec_attr) {
        res = lv_event_send_list(&target->spec_attr->event_list, e);
    }
    if(res == LV_RESULT_OK && !e->stop_bubbling && target->parent &&
       lv_obj_has_flag(target, LV_OBJ_FLAG_EVENT_BUBBLE)) {
        // current_target moves up the tree while original_target stays the object the event was
        // sent to.
        e->current_target = target->parent;
        res = event_send_core(e);
    }
    return res;
}
} // namespace

void lv_event_push(lv_event_t* e) {
    e->prev = event_head;
    event_head = e;
}
void lv_event_pop(lv_event_t* e) {
    // Assumes e is on top of the stack; lv_obj_send_event always pairs push with pop.
    event_head = e->prev;
}
void lv_event_mark_deleted(void* target) {
    for(lv_event_t* e = event_head; e; e = e->prev) {
        // deleted marks the event when either target goes. current_deleted tells
        // lv_event_send_list that the list it walks was freed along with its object.
        if(e->current_target == target || e->original_target == target) e->deleted = 1;
        if(e->current_target == target) e->current_deleted = 1;
    }
}

namespace {
void event_list_drop_removed(lv_event_list_t* list) {
    // Compacts in place, keeping order, and frees the descriptors whose cb was cleared.
    uint32_t kept = 0;
    for(uint32_t i = 0; i < list->cnt; i++) {
        if(list->dsc[i]->cb) {
            list->dsc[kept++] = list->dsc[i];
        } else {
            lv_free(list->dsc[i]);
        }
    }
    list->cnt = kept;
    list->has_removed = 0;
    if(list->cnt == 0) {
        lv_free(list->dsc);
        list->dsc = nullptr;
    }
}

void event_list_leave(lv_event_list_t* list) {
    list->traversing--;
    // Compaction waits until the outermost dispatch of this list ends, because a nested dispatch
    // would otherwise find its indexes shifted.
    if(list->traversing == 0 && list->has_removed) event_list_drop_removed(list);
}
} // namespace

lv_result_t lv_event_send_list(lv_event_list_t* list, lv_event_t* e) {
    // traversing counts the dispatches of this list now running, nested ones included. Removals
    // check it.
    list->traversing++;
    /* The count is read on every step: handlers added meanwhile run too. */
    for(uint32_t i = 0; i < list->cnt; i++) {
        lv_event_dsc_t* dsc = list->dsc[i];
        if(!dsc->cb) continue; /* removed during this dispatch */
        // LV_EVENT_ALL matches every code. The PREPROCESS bit of a filter is ignored when
        // matching.
        if(dsc->filter != LV_EVENT_ALL && (dsc->filter & ~LV_EVENT_PREPROCESS) != (uint32_t)e->code) continue;
        // Each handler sees its own user_data from the moment it is called.
        e->user_data = dsc->user_data;
        dsc->cb(e);
        if(e->deleted) {
            /* When the list's own object went, the list went with it. */
            if(!e->current_deleted) event_list_leave(list);
            return LV_RESULT_INVALID;
        }
        if(e->stop_processing) break;
    }
    event_list_leave(list);
    return LV_RESULT_OK;
}

lv_event_dsc_t* lv_event_list_add(lv_event_list_t* list, lv_event_cb_t cb, lv_event_code_t filter, void* user_data) {
    // Appended at the end, so it runs after the handlers added earlier. The returned descriptor is
    // the handle for lv_event_list_remove_dsc.
    lv_event_dsc_t* dsc = (lv_event_dsc_t*)lv_malloc(sizeof(lv_event_dsc_t));
    dsc->cb = cb;
    dsc->filter = filter;
    dsc->user_data = user_data;
    list->dsc = (lv_event_dsc_t**)lv_realloc(list->dsc, (list->cnt + 1u) * sizeof(lv_event_dsc_t*));
    list->dsc[list->cnt++] = dsc;
    return dsc;
}

bool lv_event_list_remove_dsc(lv_event_list_t* list, lv_event_dsc_t* dsc) {
    for(uint32_t i = 0; i < list->cnt; i++) {
        if(list->dsc[i] != dsc || !dsc->cb) continue;
        // During a dispatch the entry is only marked, so indexes stay stable. An entry already
        // marked is not found again, so removing it a second time returns false.
        if(list->traversing) {
            dsc->cb = nullptr;
            list->has_removed = 1;
            return true;
        }
        lv_free(dsc);
        for(uint32_t j = i + 1; j < list->cnt; j++) list->dsc[j - 1] = list->dsc[j];
        list->cnt--;
        if(list->cnt == 0) {
            lv_free(list->dsc);
            list->dsc = nullptr;
        }
        return true;
    }
    return false;
}

uint32_t lv_event_list_remove_cb_with_user_data(lv_event_list_t* list, lv_event_cb_t cb, void* user_data) {
    // A null cb matches any callback with this user_data. After [X,Y] with X removed at once, Y
    // moves to index 0 and i stays; after a mark, i advances.
    uint32_t removed = 0;
    uint32_t i = 0;
    while(i < list->cnt) {
        lv_event_dsc_t* dsc = list->dsc[i];
        if(dsc->cb && (cb == nullptr || dsc->cb == cb) && dsc->user_data == user_data) {
            const uint32_t cnt = list->cnt;
            lv_event_list_remove_dsc(list, dsc);
            removed++;
            if(list->cnt == cnt) i++; /* only marked: it keeps its place */
        } else {
            i++;
        }
    }
    return removed;
}

void lv_event_list_remove_all(lv_event_list_t* list) {
    // Frees every descriptor regardless of traversing; obj_delete_core calls it after the
    // in-flight events have been flagged.
    for(uint32_t i = 0; i < list->cnt; i++) lv_free(list->dsc[i]);
    lv_free(list->dsc);
    list->dsc = nullptr;
    list->cnt = 0;
}

lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t event_code, void* param) {
    // A null object is accepted and counts as handled.
    if(obj == nullptr) return LV_RESULT_OK;
    lv_event_t e{};
    e.current_target = obj;
    e.original_target = obj;
    e.code = event_code;
    e.param = param;
    // The event stays on the stack for the whole dispatch, so a deletion during it can flag it.
    lv_event_push(&e);
    lv_result_t res = event_send_core(&e);
    lv_event_pop(&e);
    return res;
}

lv_event_dsc_t* lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb, lv_event_code_t filter, void* user_data) {
    // Adding a handler allocates spec_attr if needed.
    return lv_event_list_add(&lv_obj_allocate_spec_attr(obj)->event_list, event_cb, filter, user_data);
}
uint32_t lv_obj_get_event_count(lv_obj_t* obj) {
    return obj->spec_attr ? obj->spec_attr->event_list.cnt : 0;
}
lv_event_dsc_t* lv_obj_get_event_dsc(lv_obj_t* obj, uint32_t index) {
    return index < lv_obj_get_event_count(obj) ? obj->spec_attr->event_list.dsc[index] : nullptr;
}
bool lv_obj_remove_event(lv_obj_t* obj, uint32_t index) {
    lv_event_dsc_t* dsc = lv_obj_get_event_dsc(obj, index);
    return dsc && lv_event_list_remove_dsc(&obj->spec_attr->event_list, dsc);
}
bool lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb) {
    uint32_t cnt = lv_obj_get_event_count(obj);
    for(uint32_t i = 0; i < cnt; i++) {
        // The first live match wins; handlers already marked for removal are skipped.
        lv_event_cb_t cb = obj->spec_attr->event_list.dsc[i]->cb;
        if(cb && cb == event_cb) return lv_obj_remove_event(obj, i);
    }
    return false;
}
bool lv_obj_remove_event_dsc(lv_obj_t* obj, lv_event_dsc_t* dsc) {
    return obj->spec_attr && lv_event_list_remove_dsc(&obj->spec_attr->event_list, dsc);
}
uint32_t lv_obj_remove_event_cb_with_user_data(lv_obj_t* obj, lv_event_cb_t event_cb, void* user_data) {
    return obj->spec_attr ? lv_event_list_remove_cb_with_user_data(&obj->spec_attr->event_list, event_cb, user_data) : 0;
}

void* lv_event_get_target(lv_event_t* e) {
    return e->original_target;
}
void* lv_event_get_current_target(lv_event_t* e) {
    return e->current_target;
}
lv_event_code_t lv_event_get_code(lv_event_t* e) {
    // The PREPROCESS bit is stripped, so handlers see the plain code.
    return (lv_event_code_t)(e->code & ~LV_EVENT_PREPROCESS);
}
void* lv_event_get_param(lv_event_t* e) {
    return e->param;
}
void* lv_event_get_user_data(lv_event_t* e) {
    return e->user_data;
}
void lv_event_stop_bubbling(lv_event_t* e) {
    e->stop_bubbling = 1;
}
void lv_event_stop_processing(lv_event_t* e) {
    e->stop_processing = 1;
}
lv_obj_t* lv_event_get_target_obj(lv_event_t* e) {
    return (lv_obj_t*)e->original_target;
}
lv_obj_t* lv_event_get_current_target_obj(lv_event_t* e) {
    return (lv_obj_t*)e->current_target;
}
lv_layer_t* lv_event_get_layer(lv_event_t* e) {
    // Only the six draw events carry a layer in param; every other code returns null.
    switch(e->code) {
        case LV_EVENT_DRAW_MAIN_BEGIN:
        case LV_EVENT_DRAW_MAIN:
        case LV_EVENT_DRAW_MAIN_END:
        case LV_EVENT_DRAW_POST_BEGIN:
        case LV_EVENT_DRAW_POST:
        case LV_EVENT_DRAW_POST_END: return (lv_layer_t*)e->param;
        default: return nullptr;
    }
}
void lv_event_set_ext_draw_size(lv_event_t* e, int32_t size) {
    int32_t* cur = (int32_t*)e->param;
    // The largest request wins: with 5 stored, 3 keeps 5 and 8 makes 8.
    if(cur && size > *cur) *cur = size;
}
lv_point_t* lv_event_get_self_size_info(lv_event_t* e) {
    // param holds the size point only for LV_EVENT_GET_SELF_SIZE; for other codes this returns
    // null.
    return e->code == LV_EVENT_GET_SELF_SIZE ? (lv_point_t*)e->param : nullptr;
}
lv_anim_t* lv_event_get_scroll_anim(lv_event_t* e) {
    return e->code == LV_EVENT_SCROLL_BEGIN ? (lv_anim_t*)e->param : nullptr;
}
