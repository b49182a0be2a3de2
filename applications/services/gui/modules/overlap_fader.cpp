/*
 * Draws a black gradient strip just outside one side of a target and keeps it there.
 * overlap_fader_align_to records the target, sets the gradient and places the strip. It then hooks
 * the target's deletion and the nearest ancestor that has a layout. That ancestor's next layout
 * pass triggers one realign, after which its hook is removed. Each of target and layout_parent is
 * non-null exactly while its hook is registered, and the forget helpers and the destructor undo
 * both.
 */
#include "overlap_fader.h"

#include "vora/core/check.h"

struct OverlapFader {
    lv_obj_t obj;
    lv_obj_t* target;
    lv_obj_t* layout_parent;
    lv_grad_dsc_t gradient_dscriptor;
    lv_align_t alignment;
};

namespace {

struct SideConfig {
    lv_align_t alignment;
    lv_grad_dir_t direction;
    lv_opa_t start;
    lv_opa_t end;
};

// Indexed by OverlapFaderSide, 0 to 3. The opaque end always faces the target. For Left, the strip
// sits left of the target, so opacity rises from 0 at its outer edge to 255 at the edge that
// touches the target.
constexpr SideConfig kSides[] = {
    {LV_ALIGN_OUT_LEFT_MID, LV_GRAD_DIR_HOR, 0, 255},
    {LV_ALIGN_OUT_RIGHT_MID, LV_GRAD_DIR_HOR, 255, 0},
    {LV_ALIGN_OUT_TOP_MID, LV_GRAD_DIR_VER, 0, 255},
    {LV_ALIGN_OUT_BOTTOM_MID, LV_GRAD_DIR_VER, 255, 0},
};

// Declared ahead because this function and layout_parent_event each refer to the other.
void forget_layout_parent(OverlapFader* fader);

// On the layout parent: the first layout pass after the placement corrects
// it once; if the parent goes away first, the fader just forgets it.
void layout_parent_event(lv_event_t* event) {
    OverlapFader* fader = (OverlapFader*)lv_event_get_user_data(event);
    const lv_event_code_t code = lv_event_get_code(event);
    if(code == LV_EVENT_LAYOUT_CHANGED) {
        forget_layout_parent(fader);
        overlap_fader_realign(fader);
    } else if(code == LV_EVENT_DELETE) {
        // The parent's callbacks go away with it, so only the pointer is cleared.
        fader->layout_parent = nullptr;
    }
}

// On the target: a deleted target is forgotten, and with it the pending
// correction, which would have nothing to align to.
void target_event(lv_event_t* event) {
    // This callback is registered for LV_EVENT_DELETE only, so the event code needs no check.
    // Clearing the layout hook as well keeps overlap_fader_realign, which asserts a target, from
    // being called later.
    OverlapFader* fader = (OverlapFader*)lv_event_get_user_data(event);
    fader->target = nullptr;
    forget_layout_parent(fader);
}

void forget_layout_parent(OverlapFader* fader) {
    if(!fader->layout_parent) return;
    lv_obj_remove_event_cb_with_user_data(fader->layout_parent, layout_parent_event, fader);
    fader->layout_parent = nullptr;
}

void forget_target(OverlapFader* fader) {
    if(!fader->target) return;
    lv_obj_remove_event_cb_with_user_data(fader->target, target_event, fader);
    fader->target = nullptr;
}

void overlap_fader_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_obj_add_flag(obj, LV_OBJ_FLAG_FLOATING);
    // Full background opacity is needed for the gradient set by align_to to be drawn.
    lv_obj_set_style_bg_opa(obj, LV_OPA_COVER, LV_PART_MAIN);
}

// Removes both hooks so that neither object calls back into the freed fader.
void overlap_fader_destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    forget_layout_parent((OverlapFader*)obj);
    forget_target((OverlapFader*)obj);
}

} // namespace

const lv_obj_class_t overlap_fader_lvgl_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = overlap_fader_constructor,
    .destructor_cb = overlap_fader_destructor,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "overlap-fader",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(OverlapFader),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

OverlapFader* overlap_fader_alloc(Widget* parent) {
    vora_assert(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(&overlap_fader_lvgl_class, parent);
    lv_obj_class_init_obj(obj);
    return (OverlapFader*)obj;
}

void overlap_fader_free(OverlapFader* fader) {
    vora_assert(fader);
    lv_obj_delete(&fader->obj);
}

Widget* overlap_fader_get_base(OverlapFader* fader) {
    vora_assert(fader);
    return &fader->obj;
}

void overlap_fader_align_to(OverlapFader* fader, Widget* target, OverlapFaderSide side) {
    vora_assert(fader);
    vora_assert(target);
    vora_assert(side <= OverlapFaderSideBottom);
    // Removes the hooks from any earlier alignment first, so aligning again never leaves two
    // callbacks registered.
    forget_layout_parent(fader);
    forget_target(fader);
    fader->target = target;
    lv_obj_add_event_cb(target, target_event, LV_EVENT_DELETE, fader);
    const SideConfig& config = kSides[side];
    fader->alignment = config.alignment;

    // Kept in the fader and not on the stack because the style is given its address.
    lv_grad_dsc_t* gradient = &fader->gradient_dscriptor;
    gradient->dir = config.direction;
    gradient->stops_count = 2;
    gradient->stops[0].color = lv_color_black();
    gradient->stops[0].opa = config.start;
    gradient->stops[0].frac = 0;
    gradient->stops[1].color = lv_color_black();
    gradient->stops[1].opa = config.end;
    gradient->stops[1].frac = 255;
    lv_obj_set_style_bg_grad(&fader->obj, gradient, LV_PART_MAIN);

    lv_obj_align_to(&fader->obj, target, fader->alignment, 0, 0);

    // Only the nearest ancestor with a layout is watched; if there is none, no later correction
    // happens. LV_EVENT_ALL lets one hook see both that ancestor's layout pass and its deletion.
    for(lv_obj_t* ancestor = lv_obj_get_parent(target); ancestor; ancestor = lv_obj_get_parent(ancestor)) {
        if(lv_obj_get_style_layout(ancestor, LV_PART_MAIN) != LV_LAYOUT_NONE) {
            fader->layout_parent = ancestor;
            lv_obj_add_event_cb(ancestor, layout_parent_event, LV_EVENT_ALL, fader);
            break;
        }
    }
}

void overlap_fader_realign(OverlapFader* fader) {
    vora_assert(fader);
    vora_assert(fader->target);
    lv_obj_align_to(&fader->obj, fader->target, fader->alignment, 0, 0);
}
