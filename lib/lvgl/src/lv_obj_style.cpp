// Styles on objects: the style list, local styles and property lookup.
#include "lv_internal.h"

namespace {

// Global switch read by lv_obj_refresh_style. While false, style list changes still happen but no
// invalidation, layout marking or events follow.
bool style_refresh = true;

// Depth-first over all descendants: each is invalidated, sent STYLE_CHANGED, resized and marked
// for layout, then its own children follow.
void refresh_children_style(lv_obj_t* obj) {
    uint32_t cnt = lv_obj_get_child_count(obj);
    for(uint32_t i = 0; i < cnt; i++) {
        lv_obj_t* child = obj->spec_attr->children[i];
        lv_obj_invalidate(child);
        lv_obj_send_event(child, LV_EVENT_STYLE_CHANGED, nullptr);
        lv_obj_refresh_self_size(child);
        lv_obj_mark_layout_as_dirty(child);
        refresh_children_style(child);
    }
}

// Finds prop in the object's own styles for part in its state.
bool get_prop_core(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop, lv_style_value_t* v) {
    lv_state_t state = obj->state;
    lv_state_t state_inv = (lv_state_t)~state;
    // weight holds the state of the best match so far (-1 means none). A style matches when its
    // part equals part and its state bits are a subset of obj's state. The largest matching state
    // wins, and an exact state match returns at once. Equal weights keep the first hit, so list
    // order breaks ties. Example: obj PRESSED with styles for state 0 and PRESSED both setting
    // prop returns the PRESSED value immediately.
    int32_t weight = -1;
    for(uint32_t i = 0; i < obj->style_cnt; i++) {
        const lv_obj_style_t* os = &obj->styles[i];
        lv_part_t part_act = lv_obj_style_get_selector_part(os->selector);
        lv_state_t state_act = lv_obj_style_get_selector_state(os->selector);
        if(part_act != part) continue;
        if(state_act & state_inv) continue; // asks for a state the object is not in
        if((int32_t)state_act <= weight) continue;
        lv_style_value_t tmp;
        if(lv_style_get_prop(os->style, prop, &tmp) == LV_RESULT_OK) {
            *v = tmp;
            if(state_act == state) return true;
            weight = state_act;
        }
    }
    return weight >= 0;
}

// Returns the local style for this exact selector, creating it on first use. A new one is
// malloc'd, owned by obj, and put at index 0 so it is found before added styles of equal weight.
lv_style_t* get_local_style(lv_obj_t* obj, lv_style_selector_t selector) {
    for(uint32_t i = 0; i < obj->style_cnt; i++) {
        if(obj->styles[i].is_local && obj->styles[i].selector == selector) return (lv_style_t*)obj->styles[i].style;
    }
    // Local styles come first, before every added style.
    obj->styles = (lv_obj_style_t*)lv_realloc(obj->styles, (obj->style_cnt + 1u) * sizeof(lv_obj_style_t));
    for(uint32_t i = obj->style_cnt; i > 0; i--) obj->styles[i] = obj->styles[i - 1];
    lv_style_t* style = (lv_style_t*)lv_malloc(sizeof(lv_style_t));
    lv_style_init(style);
    obj->styles[0].style = style;
    obj->styles[0].selector = selector;
    obj->styles[0].is_local = 1;
    obj->style_cnt++;
    return style;
}

// Frees the style only when it is local; added styles belong to the caller. The entry array itself
// is freed once it becomes empty.
void remove_style_at(lv_obj_t* obj, uint32_t index) {
    if(obj->styles[index].is_local) {
        lv_style_t* style = (lv_style_t*)obj->styles[index].style;
        lv_style_reset(style);
        lv_free(style);
    }
    for(uint32_t j = index + 1; j < obj->style_cnt; j++) obj->styles[j - 1] = obj->styles[j];
    obj->style_cnt--;
    if(obj->style_cnt == 0) {
        lv_free(obj->styles);
        obj->styles = nullptr;
    }
}

// Refreshes obj if it uses style, or if it has any style at all when style is null. It then
// recurses into every child whether or not obj matched.
void report_style_change_core(lv_style_t* style, lv_obj_t* obj) {
    for(uint32_t i = 0; i < obj->style_cnt; i++) {
        if(style == nullptr || obj->styles[i].style == style) {
            lv_obj_refresh_style(obj, LV_PART_ANY, LV_STYLE_PROP_ANY);
            break;
        }
    }
    uint32_t cnt = lv_obj_get_child_count(obj);
    for(uint32_t i = 0; i < cnt; i++) report_style_change_core(style, obj->spec_attr->children[i]);
}

} // namespace

bool lv_obj_style_refresh_enabled(void) {
    return style_refresh;
}

void lv_obj_enable_style_refresh(bool en) {
    style_refresh = en;
}

// Added styles go just after the local ones and ahead of earlier additions, so on equal state
// weight the newest addition wins. Only the selector's part bits are passed to the refresh.
void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector) {
    obj->styles = (lv_obj_style_t*)lv_realloc(obj->styles, (obj->style_cnt + 1u) * sizeof(lv_obj_style_t));
    // After the local styles, before the styles added earlier.
    uint32_t at = 0;
    while(at < obj->style_cnt && obj->styles[at].is_local) at++;
    for(uint32_t i = obj->style_cnt; i > at; i--) obj->styles[i] = obj->styles[i - 1];
    obj->styles[at].style = style;
    obj->styles[at].selector = selector;
    obj->styles[at].is_local = 0;
    obj->style_cnt++;
    lv_obj_refresh_style(obj, selector & LV_PART_ANY, LV_STYLE_PROP_ANY);
}

// Removes every entry whose state, part and style all match. LV_STATE_ANY, LV_PART_ANY and a null
// style act as wildcards, and local styles are removed and freed too. i is not advanced after a
// removal because the next entry has slid into slot i.
void lv_obj_remove_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector) {
    lv_state_t state = lv_obj_style_get_selector_state(selector);
    lv_part_t part = lv_obj_style_get_selector_part(selector);
    bool removed = false;
    uint32_t i = 0;
    while(i < obj->style_cnt) {
        lv_state_t state_act = lv_obj_style_get_selector_state(obj->styles[i].selector);
        lv_part_t part_act = lv_obj_style_get_selector_part(obj->styles[i].selector);
        if((state != LV_STATE_ANY && state_act != state) || (part != LV_PART_ANY && part_act != part) ||
           (style && style != obj->styles[i].style)) {
            i++;
            continue;
        }
        remove_style_at(obj, i);
        removed = true;
    }
    // One refresh covers the whole batch, and only if something was removed.
    if(removed) lv_obj_refresh_style(obj, part, LV_STYLE_PROP_ANY);
}

void lv_obj_remove_style_all(lv_obj_t* obj) {
    // Wildcards on all three fields empty the list, local styles included.
    lv_obj_remove_style(obj, nullptr, LV_PART_ANY | LV_STATE_ANY);
}

// Pops entries from the end without any refresh, so no invalidation or events are produced.
void lv_obj_style_destroy_all(lv_obj_t* obj) {
    while(obj->style_cnt) remove_style_at(obj, obj->style_cnt - 1);
}

// A null style refreshes every styled object on every screen of every display.
void lv_obj_report_style_change(lv_style_t* style) {
    for(lv_display_t* d = lv_display_get_list(); d; d = d->next) {
        for(uint32_t i = 0; i < d->screen_cnt; i++) report_style_change_core(style, d->screens[i]);
    }
}

// part is not used; the whole object is refreshed.
void lv_obj_refresh_style(lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop) {
    LV_UNUSED(part);
    if(!style_refresh) return;
    // The object is invalidated before and after the size updates so both the old and the new
    // extent get redrawn. The parent's layout is marked too because obj's size may change.
    lv_obj_invalidate(obj);
    lv_obj_mark_layout_as_dirty(obj);
    if(obj->parent) lv_obj_mark_layout_as_dirty(obj->parent);
    lv_obj_send_event(obj, LV_EVENT_STYLE_CHANGED, nullptr);
    lv_obj_refresh_self_size(obj);
    lv_obj_refresh_ext_draw_size(obj);
    lv_obj_invalidate(obj);
    // Children only need refreshing on a full refresh or for inheritable props.
    if(prop == LV_STYLE_PROP_ANY || lv_style_prop_is_inheritable(prop)) refresh_children_style(obj);
}

// Looks in obj's own styles first, then, for inheritable props, in each ancestor's MAIN part. If
// nothing sets width or height, the MAIN part takes the first nonzero class default in obj's class
// chain and other parts get 0. Any other unset prop gets lv_style_prop_get_default; for example,
// an unset text color with no ancestor setting it ends as black.
lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop) {
    lv_style_value_t v;
    const lv_obj_t* o = obj;
    bool inherit = lv_style_prop_is_inheritable(prop);
    while(o) {
        if(get_prop_core(o, part, prop, &v)) return v;
        if(!inherit) break;
        part = LV_PART_MAIN;
        o = o->parent;
    }
    // part is still the caller's here, since width and height are not inheritable and the loop
    // never replaced it.
    if(part == LV_PART_MAIN && (prop == LV_STYLE_WIDTH || prop == LV_STYLE_HEIGHT)) {
        // The class default: the first class in the chain that sets one.
        for(const lv_obj_class_t* c = obj->class_p; c; c = c->base_class) {
            int32_t def = prop == LV_STYLE_WIDTH ? c->width_def : c->height_def;
            if(def != 0) {
                v.num = def;
                return v;
            }
        }
        v.num = 0;
        return v;
    }
    if(prop == LV_STYLE_WIDTH || prop == LV_STYLE_HEIGHT) {
        v.num = 0;
        return v;
    }
    return lv_style_prop_get_default(prop);
}

void lv_obj_set_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value,
                                 lv_style_selector_t selector) {
    lv_style_t* style = get_local_style(obj, selector);
    lv_style_set_prop(style, prop, value);
    lv_obj_refresh_style(obj, selector & LV_PART_ANY, prop);
}

bool lv_obj_remove_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_selector_t selector) {
    for(uint32_t i = 0; i < obj->style_cnt; i++) {
        if(obj->styles[i].is_local && obj->styles[i].selector == selector) {
            bool removed = lv_style_remove_prop((lv_style_t*)obj->styles[i].style, prop);
            if(removed) lv_obj_refresh_style(obj, selector & LV_PART_ANY, prop);
            return removed;
        }
    }
    return false;
}

// Multiplies the part's opacity by each ancestor's MAIN opacity, stopping once it reaches 0. Two
// ancestors at half opacity leave about a quarter.
lv_opa_t lv_obj_get_style_opa_recursive(const lv_obj_t* obj, lv_part_t part) {
    lv_opa_t opa = lv_obj_get_style_opa(obj, part);
    for(const lv_obj_t* p = obj->parent; p && opa > 0; p = p->parent) {
        opa = lv_opa_mul(opa, lv_obj_get_style_opa(p, LV_PART_MAIN));
    }
    return opa;
}

// Getters read the union member matching the property kind: num for N, color for C, ptr for P.
#define LV_OBJ_STYLE_GET_N_(type) (type) lv_obj_get_style_prop(obj, part, prop).num
#define LV_OBJ_STYLE_GET_C_(type) lv_obj_get_style_prop(obj, part, prop).color
#define LV_OBJ_STYLE_GET_P_(type) (type) lv_obj_get_style_prop(obj, part, prop).ptr
// LV_STYLE_PROPERTIES expands this once per property. Each expansion gives a setter that stores a
// local style value and a getter that resolves through lv_obj_get_style_prop.
#define LV_OBJ_STYLE_DEF_(name, NAME, type, kind)                                            \
    void lv_obj_set_style_##name(lv_obj_t* obj, type value, lv_style_selector_t selector) { \
        LV_STYLE_VALUE_##kind##_(value);                                                     \
        lv_obj_set_local_style_prop(obj, LV_STYLE_##NAME, sv, selector);                     \
    }                                                                                        \
    type lv_obj_get_style_##name(const lv_obj_t* obj, lv_part_t part) {                      \
        const lv_style_prop_t prop = LV_STYLE_##NAME;                                        \
        return LV_OBJ_STYLE_GET_##kind##_(type);                                             \
    }
#define LV_STYLE_VALUE_N_(v) lv_style_value_t sv; sv.num = (int32_t)(v)
#define LV_STYLE_VALUE_C_(v) lv_style_value_t sv; sv.color = (v)
#define LV_STYLE_VALUE_P_(v) lv_style_value_t sv; sv.ptr = (const void*)(v)
LV_STYLE_PROPERTIES(LV_OBJ_STYLE_DEF_)

void lv_obj_set_style_size(lv_obj_t* obj, int32_t width, int32_t height, lv_style_selector_t selector) {
    // Width and height are set as two local properties, each with its own refresh.
    lv_obj_set_style_width(obj, width, selector);
    lv_obj_set_style_height(obj, height, selector);
}
// Each side becomes its own local property, so this triggers four refreshes.
void lv_obj_set_style_pad_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_pad_left(obj, value, selector);
    lv_obj_set_style_pad_right(obj, value, selector);
    lv_obj_set_style_pad_top(obj, value, selector);
    lv_obj_set_style_pad_bottom(obj, value, selector);
}
void lv_obj_set_style_pad_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_pad_left(obj, value, selector);
    lv_obj_set_style_pad_right(obj, value, selector);
}
void lv_obj_set_style_pad_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_pad_top(obj, value, selector);
    lv_obj_set_style_pad_bottom(obj, value, selector);
}
void lv_obj_set_style_pad_gap(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_pad_row(obj, value, selector);
    lv_obj_set_style_pad_column(obj, value, selector);
}
void lv_obj_set_style_margin_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_margin_left(obj, value, selector);
    lv_obj_set_style_margin_right(obj, value, selector);
    lv_obj_set_style_margin_top(obj, value, selector);
    lv_obj_set_style_margin_bottom(obj, value, selector);
}
void lv_obj_set_style_margin_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_margin_left(obj, value, selector);
    lv_obj_set_style_margin_right(obj, value, selector);
}
void lv_obj_set_style_margin_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_margin_top(obj, value, selector);
    lv_obj_set_style_margin_bottom(obj, value, selector);
}
