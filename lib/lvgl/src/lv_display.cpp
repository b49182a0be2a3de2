// Displays, their screen objects, invalidation and the refresh in direct mode.
#include "lv_internal.h"

namespace {

// Head of the singly linked list of every display; lv_display_create pushes onto the front, so the
// newest display comes first.
lv_display_t* display_list;
// Display used when a function receives a null display; it is set by each lv_display_create and by
// lv_display_set_default, and falls back to the list head when the default is deleted.
lv_display_t* display_default;

// Draws one invalidated area into the display's whole-frame buffer. The layer spans the full
// resolution, but its clip area limits drawing to the given area.
void refresh_area(lv_display_t* disp, const lv_area_t* area) {
    lv_layer_t layer{};
    layer.draw_buf = &disp->buf;
    lv_area_set(&layer.buf_area, 0, 0, disp->hor_res - 1, disp->ver_res - 1);
    layer._clip_area = *area;
    layer.color_format = disp->color_format;
    layer.opa = LV_OPA_COVER;
    // A frame starts black where nothing opaque is drawn.
    lv_draw_buf_clear(&disp->buf, area);
    // Painting in this order lets the top and system layers cover the active screen, and the
    // active screen cover the bottom layer. Screens that are null (cleared by
    // lv_display_unregister_screen) are skipped.
    lv_obj_t* order[4] = {disp->bottom_layer, disp->act_scr, disp->top_layer, disp->sys_layer};
    for(lv_obj_t* scr : order) {
        if(scr) lv_obj_redraw(&layer, scr);
    }
    lv_draw_dispatch_layer(disp, &layer);
}

void layout_screens(lv_display_t* disp) {
    // Layouts must settle before the refresh uses object coordinates, so lv_display_refr_timer
    // calls this before it checks for work.
    for(uint32_t i = 0; i < disp->screen_cnt; i++) lv_obj_update_layout(disp->screens[i]);
}

} // namespace

lv_display_t* lv_display_get_list(void) {
    return display_list;
}

void lv_display_register_screen(lv_display_t* disp, lv_obj_t* scr) {
    // The screens array has a fixed size; registering past its capacity trips this assertion.
    LV_ASSERT_MSG(disp->screen_cnt < sizeof(disp->screens) / sizeof(disp->screens[0]), "too many screens");
    disp->screens[disp->screen_cnt++] = scr;
}

void lv_display_unregister_screen(lv_obj_t* scr) {
    for(lv_display_t* d = display_list; d; d = d->next) {
        for(uint32_t i = 0; i < d->screen_cnt; i++) {
            if(d->screens[i] != scr) continue;
            // Shifts the later entries down one place to keep the registration order. Only the
            // first matching entry on the first matching display is removed.
            for(uint32_t j = i + 1; j < d->screen_cnt; j++) d->screens[j - 1] = d->screens[j];
            d->screen_cnt--;
            // Any role pointer that still refers to the removed screen is cleared, so refresh_area
            // and the getters never see a screen that is gone.
            if(d->act_scr == scr) d->act_scr = nullptr;
            if(d->top_layer == scr) d->top_layer = nullptr;
            if(d->sys_layer == scr) d->sys_layer = nullptr;
            if(d->bottom_layer == scr) d->bottom_layer = nullptr;
            return;
        }
    }
}

lv_display_t* lv_display_create(int32_t hor_res, int32_t ver_res) {
    lv_display_t* disp = (lv_display_t*)lv_malloc(sizeof(lv_display_t));
    disp->hor_res = hor_res;
    disp->ver_res = ver_res;
    disp->dpi = LV_DPI_DEF;
    disp->color_format = LV_COLOR_FORMAT_NATIVE;
    disp->render_mode = LV_DISPLAY_RENDER_MODE_DIRECT;
    // Pushes the new display onto the front of the list and makes it the default. This must happen
    // before the screens are created, since lv_obj_create with a null parent is expected to attach
    // to the default display.
    disp->next = display_list;
    display_list = disp;
    disp->refr_timer = lv_timer_create(lv_display_refr_timer, LV_DEF_REFR_PERIOD, disp);
    lv_display_t* prev_default = display_default;
    display_default = disp;
    // The four screen objects, in this order: bottom, active, top, system.
    disp->bottom_layer = lv_obj_create(nullptr);
    disp->act_scr = lv_obj_create(nullptr);
    disp->top_layer = lv_obj_create(nullptr);
    disp->sys_layer = lv_obj_create(nullptr);
    // The top and system layers sit above the active screen, so they must not catch clicks or show
    // scrollbars that would block it.
    lv_obj_remove_flag(disp->top_layer, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_remove_flag(disp->sys_layer, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_set_scrollbar_mode(disp->top_layer, LV_SCROLLBAR_MODE_OFF);
    lv_obj_set_scrollbar_mode(disp->sys_layer, LV_SCROLLBAR_MODE_OFF);
    LV_UNUSED(prev_default);
    // A null area marks the whole screen dirty, so the first refresh paints a full frame.
    lv_display_invalidate_area(disp, nullptr);
    return disp;
}

void lv_display_delete(lv_display_t* disp) {
    // Listeners get the delete event while the display and its screens still exist.
    lv_display_send_event(disp, LV_EVENT_DELETE, nullptr);
    while(disp->screen_cnt) lv_obj_delete(disp->screens[disp->screen_cnt - 1]);
    // Walks pointers to the links rather than the nodes, so removing the head needs no special
    // case.
    for(lv_display_t** p = &display_list; *p; p = &(*p)->next) {
        if(*p == disp) {
            *p = disp->next;
            break;
        }
    }
    if(display_default == disp) display_default = display_list;
    if(disp->refr_timer) lv_timer_delete(disp->refr_timer);
    lv_event_list_remove_all(&disp->event_list);
    lv_free(disp);
}

void lv_display_set_default(lv_display_t* disp) {
    display_default = disp;
}
lv_display_t* lv_display_get_default(void) {
    return display_default;
}
lv_display_t* lv_display_get_next(lv_display_t* disp) {
    // A null argument starts the iteration at the list head; the last display returns null.
    return disp ? disp->next : display_list;
}
void lv_display_set_resolution(lv_display_t* disp, int32_t hor_res, int32_t ver_res) {
    disp->hor_res = hor_res;
    disp->ver_res = ver_res;
    for(uint32_t i = 0; i < disp->screen_cnt; i++) {
        // Each screen is resized to the full new resolution, for example 0..799 by 0..479 for
        // 800x480. Its direct children get their layout marked dirty so the next refresh
        // recomputes them.
        lv_area_set(&disp->screens[i]->coords, 0, 0, hor_res - 1, ver_res - 1);
        lv_obj_mark_layout_as_dirty(disp->screens[i]);
        uint32_t cnt = lv_obj_get_child_count(disp->screens[i]);
        for(uint32_t c = 0; c < cnt; c++) lv_obj_mark_layout_as_dirty(disp->screens[i]->spec_attr->children[c]);
    }
    lv_display_send_event(disp, LV_EVENT_RESOLUTION_CHANGED, nullptr);
    lv_display_invalidate_area(disp, nullptr);
}
int32_t lv_display_get_horizontal_resolution(const lv_display_t* disp) {
    if(!disp) disp = display_default;
    return disp ? disp->hor_res : 0;
}
int32_t lv_display_get_vertical_resolution(const lv_display_t* disp) {
    if(!disp) disp = display_default;
    return disp ? disp->ver_res : 0;
}
void lv_display_set_dpi(lv_display_t* disp, int32_t dpi) {
    disp->dpi = dpi;
}
int32_t lv_display_get_dpi(const lv_display_t* disp) {
    if(!disp) disp = display_default;
    return disp ? disp->dpi : LV_DPI_DEF;
}

void lv_display_set_buffers(lv_display_t* disp, void* buf1, void* buf2, uint32_t buf_size,
                            lv_display_render_mode_t render_mode) {
    // Only one whole-frame buffer in direct mode is supported, so double buffering and the partial
    // modes are rejected here.
    LV_ASSERT_MSG(buf2 == nullptr, "one buffer only");
    LV_ASSERT_MSG(render_mode == LV_DISPLAY_RENDER_MODE_DIRECT, "direct render mode only");
    uint32_t stride = lv_draw_buf_width_to_stride((uint32_t)disp->hor_res, disp->color_format);
    // The buffer must hold ver_res rows of stride bytes. The stride comes from the width and the
    // colour format and may include row padding.
    LV_ASSERT_MSG(buf_size >= stride * (uint32_t)disp->ver_res, "the buffer is smaller than a frame");
    lv_draw_buf_init(&disp->buf, (uint32_t)disp->hor_res, (uint32_t)disp->ver_res, disp->color_format, stride, buf1,
                     buf_size);
    disp->has_buf = true;
    disp->render_mode = render_mode;
    lv_display_invalidate_area(disp, nullptr);
}
void lv_display_set_flush_cb(lv_display_t* disp, lv_display_flush_cb_t flush_cb) {
    disp->flush_cb = flush_cb;
}
void lv_display_set_flush_wait_cb(lv_display_t* disp, lv_display_flush_wait_cb_t wait_cb) {
    disp->flush_wait_cb = wait_cb;
}
void lv_display_flush_ready(lv_display_t* disp) {
    disp->flushing = false;
}
// In direct mode each refresh makes exactly one flush, so every flush is the last one.
bool lv_display_flush_is_last(lv_display_t* disp) {
    LV_UNUSED(disp);
    return true;
}
void lv_display_set_color_format(lv_display_t* disp, lv_color_format_t color_format) {
    // Only these two formats are accepted. If a buffer is already set, it is reinitialised over
    // the same memory with the stride for the new format.
    LV_ASSERT_MSG(color_format == LV_COLOR_FORMAT_RGB888 || color_format == LV_COLOR_FORMAT_L8,
                  "RGB888 or L8 displays only");
    disp->color_format = color_format;
    if(disp->has_buf) {
        uint32_t stride = lv_draw_buf_width_to_stride((uint32_t)disp->hor_res, color_format);
        lv_draw_buf_init(&disp->buf, (uint32_t)disp->hor_res, (uint32_t)disp->ver_res, color_format, stride,
                         disp->buf.data, disp->buf.data_size);
    }
    lv_display_send_event(disp, LV_EVENT_COLOR_FORMAT_CHANGED, nullptr);
    lv_display_invalidate_area(disp, nullptr);
}
lv_color_format_t lv_display_get_color_format(lv_display_t* disp) {
    if(!disp) disp = display_default;
    // Unlike the other getters, this reads through the default display without checking for null.
    return disp->color_format;
}
lv_draw_buf_t* lv_display_get_buf_active(lv_display_t* disp) {
    if(!disp) disp = display_default;
    return disp && disp->has_buf ? &disp->buf : nullptr;
}
void lv_display_set_user_data(lv_display_t* disp, void* user_data) {
    disp->user_data = user_data;
}
void* lv_display_get_user_data(lv_display_t* disp) {
    return disp->user_data;
}
void lv_display_set_driver_data(lv_display_t* disp, void* driver_data) {
    disp->driver_data = driver_data;
}
void* lv_display_get_driver_data(lv_display_t* disp) {
    return disp->driver_data;
}

lv_obj_t* lv_display_get_screen_active(lv_display_t* disp) {
    if(!disp) disp = display_default;
    return disp ? disp->act_scr : nullptr;
}
lv_obj_t* lv_display_get_layer_top(lv_display_t* disp) {
    if(!disp) disp = display_default;
    return disp ? disp->top_layer : nullptr;
}
lv_obj_t* lv_display_get_layer_sys(lv_display_t* disp) {
    if(!disp) disp = display_default;
    return disp ? disp->sys_layer : nullptr;
}
lv_obj_t* lv_display_get_layer_bottom(lv_display_t* disp) {
    if(!disp) disp = display_default;
    return disp ? disp->bottom_layer : nullptr;
}
void lv_screen_load(lv_obj_t* scr) {
    lv_display_t* disp = lv_obj_get_display(scr);
    if(!disp || disp->act_scr == scr) return;
    lv_obj_t* old = disp->act_scr;
    if(old) lv_obj_send_event(old, LV_EVENT_SCREEN_UNLOAD_START, nullptr);
    lv_obj_send_event(scr, LV_EVENT_SCREEN_LOAD_START, nullptr);
    disp->act_scr = scr;
    lv_obj_send_event(scr, LV_EVENT_SCREEN_LOADED, nullptr);
    if(old) lv_obj_send_event(old, LV_EVENT_SCREEN_UNLOADED, nullptr);
    lv_display_invalidate_area(disp, nullptr);
}
lv_obj_t* lv_screen_active(void) {
    return lv_display_get_screen_active(nullptr);
}
lv_obj_t* lv_layer_top(void) {
    return lv_display_get_layer_top(nullptr);
}
lv_obj_t* lv_layer_sys(void) {
    return lv_display_get_layer_sys(nullptr);
}
lv_obj_t* lv_layer_bottom(void) {
    return lv_display_get_layer_bottom(nullptr);
}

void lv_display_set_theme(lv_display_t* disp, lv_theme_t* th) {
    if(!disp) disp = display_default;
    disp->theme = th;
    // The theme is applied only when exactly four screens are registered and the first three have
    // no children, which is the state a freshly created display is in.
    if(disp->screen_cnt == 4 && lv_obj_get_child_count(disp->screens[0]) == 0 &&
       lv_obj_get_child_count(disp->screens[1]) == 0 && lv_obj_get_child_count(disp->screens[2]) == 0) {
        lv_theme_apply(disp->screens[0]);
    }
}
lv_theme_t* lv_display_get_theme(lv_display_t* disp) {
    if(!disp) disp = display_default;
    return disp ? disp->theme : nullptr;
}

void lv_display_add_event_cb(lv_display_t* disp, lv_event_cb_t event_cb, lv_event_code_t filter, void* user_data) {
    lv_event_list_add(&disp->event_list, event_cb, filter, user_data);
}
uint32_t lv_display_get_event_count(lv_display_t* disp) {
    return disp->event_list.cnt;
}
bool lv_display_remove_event_cb_with_user_data(lv_display_t* disp, lv_event_cb_t event_cb, void* user_data) {
    // A null callback always reports false. Otherwise the result is true when at least one
    // matching entry was removed.
    return event_cb && lv_event_list_remove_cb_with_user_data(&disp->event_list, event_cb, user_data) > 0;
}
// Sends an event to the display's own callbacks. The push and pop bracket the dispatch, so the
// event is tracked while its handlers run.
lv_result_t lv_display_send_event(lv_display_t* disp, lv_event_code_t code, void* param) {
    lv_event_t e{};
    e.code = code;
    e.current_target = disp;
    e.original_target = disp;
    e.param = param;
    lv_event_push(&e);
    lv_result_t res = lv_event_send_list(&disp->event_list, &e);
    lv_event_pop(&e);
    return res;
}

lv_timer_t* lv_display_get_refr_timer(lv_display_t* disp) {
    return disp->refr_timer;
}
void lv_display_delete_refr_timer(lv_display_t* disp) {
    if(disp->refr_timer) lv_timer_delete(disp->refr_timer);
    disp->refr_timer = nullptr;
}
bool lv_display_is_invalidation_enabled(lv_display_t* disp) {
    // This works as a counter rather than a flag. Each disable subtracts one and each enable adds
    // one, so invalidation works while the count is not negative; two disables therefore need two
    // enables.
    return disp->inv_en_cnt >= 0;
}
void lv_display_enable_invalidation(lv_display_t* disp, bool en) {
    disp->inv_en_cnt += en ? 1 : -1;
}

// Queues an area for the next refresh. It is clipped to the screen, offered to listeners, dropped
// if already covered, and the refresh timer is then resumed.
void lv_display_invalidate_area(lv_display_t* disp, const lv_area_t* area) {
    if(!disp) disp = display_default;
    if(!disp || !lv_display_is_invalidation_enabled(disp)) return;
    lv_area_t scr = {0, 0, disp->hor_res - 1, disp->ver_res - 1};
    lv_area_t a;
    if(area == nullptr) {
        // A null area means the whole screen, which covers every queued area, so the queue is
        // emptied first.
        disp->inv_p = 0;
        a = scr;
    } else if(!lv_area_intersect(&a, area, &scr)) {
        return;
    }
    // A listener can reject the area by returning a result other than LV_RESULT_OK. The clipped
    // area is passed, so a listener can read it.
    if(lv_display_send_event(disp, LV_EVENT_INVALIDATE_AREA, &a) != LV_RESULT_OK) return;
    for(uint32_t i = 0; i < disp->inv_p; i++) {
        // An area already inside a queued one adds nothing. The reverse case, a new area covering
        // old ones, is left for join_areas.
        if(lv_area_is_in(&a, &disp->inv_areas[i], 0)) return;
    }
    if(disp->inv_p < LV_INV_BUF_SIZE) {
        disp->inv_areas[disp->inv_p++] = a;
    } else {
        // When the queue is full it collapses to one full-screen area, trading extra drawing for a
        // bounded queue.
        disp->inv_p = 1;
        disp->inv_areas[0] = scr;
    }
    if(disp->refr_timer) lv_timer_resume(disp->refr_timer);
}

namespace {
// Joins overlapping areas where the union is not bigger than the two.
void join_areas(lv_display_t* disp) {
    lv_memzero(disp->inv_area_joined, sizeof(disp->inv_area_joined));
    for(uint32_t i = 0; i < disp->inv_p; i++) {
        // Area i, once merged, is marked so the refresh loop skips it. The merged result lives in
        // j, so j can absorb more areas later in the loop.
        if(disp->inv_area_joined[i]) continue;
        for(uint32_t j = 0; j < disp->inv_p; j++) {
            if(i == j || disp->inv_area_joined[j]) continue;
            if(!lv_area_is_on(&disp->inv_areas[i], &disp->inv_areas[j])) continue;
            lv_area_t joined;
            lv_area_join(&joined, &disp->inv_areas[i], &disp->inv_areas[j]);
            // Merging is done only when it saves pixels. For 0..9 by 0..9 and 5..14 by 0..9, each
            // of 100, the union is 15 by 10 = 150, which is less than 200, so they merge.
            if(lv_area_get_size(&joined) <
               lv_area_get_size(&disp->inv_areas[i]) + lv_area_get_size(&disp->inv_areas[j])) {
                disp->inv_areas[j] = joined;
                disp->inv_area_joined[i] = 1;
                break;
            }
        }
    }
}
} // namespace

void lv_display_refr_timer(lv_timer_t* timer) {
    lv_display_t* disp = (lv_display_t*)lv_timer_get_user_data(timer);
    // Guards against re-entry, for example lv_refr_now called from a render or flush event handler
    // while a refresh is running.
    if(disp->rendering) return;
    lv_display_send_event(disp, LV_EVENT_REFR_START, nullptr);
    layout_screens(disp);
    // With nothing queued or no buffer, layouts still run and listeners still get a matching
    // REFR_READY, but nothing is drawn.
    if(disp->inv_p == 0 || !disp->has_buf) {
        lv_display_send_event(disp, LV_EVENT_REFR_READY, nullptr);
        return;
    }
    disp->rendering = true;
    join_areas(disp);
    lv_display_send_event(disp, LV_EVENT_RENDER_START, nullptr);
    // Starts as an empty area; the first drawn area replaces it and later ones grow it to their
    // bounding box.
    lv_area_t flush_area = {0, 0, -1, -1};
    bool any = false;
    for(uint32_t i = 0; i < disp->inv_p; i++) {
        if(disp->inv_area_joined[i]) continue;
        refresh_area(disp, &disp->inv_areas[i]);
        if(any) lv_area_join(&flush_area, &flush_area, &disp->inv_areas[i]);
        else flush_area = disp->inv_areas[i];
        any = true;
    }
    // The queue is emptied after drawing, so areas invalidated by handlers during this refresh are
    // lost.
    disp->inv_p = 0;
    lv_display_send_event(disp, LV_EVENT_RENDER_READY, nullptr);
    // Direct mode: the buffer holds the whole frame; one flush per refresh.
    if(any && disp->flush_cb) {
        // The flag must be set before the callback, because the driver may call
        // lv_display_flush_ready from inside it, and that call must not be overwritten.
        disp->flushing = true;
        lv_display_send_event(disp, LV_EVENT_FLUSH_START, &flush_area);
        // The whole frame buffer is passed with the bounding box of the changed areas. In direct
        // mode the driver copies that region from the full-size buffer.
        disp->flush_cb(disp, &flush_area, disp->buf.data);
        lv_display_send_event(disp, LV_EVENT_FLUSH_FINISH, &flush_area);
        lv_display_send_event(disp, LV_EVENT_FLUSH_WAIT_START, nullptr);
        // A wait callback is taken to block until the transfer is done, so the flag is cleared
        // after it returns.
        if(disp->flush_wait_cb) {
            disp->flush_wait_cb(disp);
            disp->flushing = false;
        }
        while(disp->flushing) lv_delay_ms(1);
        lv_display_send_event(disp, LV_EVENT_FLUSH_WAIT_FINISH, nullptr);
    }
    disp->rendering = false;
    lv_display_send_event(disp, LV_EVENT_REFR_READY, nullptr);
}

void lv_refr_now(lv_display_t* disp) {
    // A given display is refreshed at once, bypassing its timer period. A null argument refreshes
    // every display. Displays whose timer was removed with lv_display_delete_refr_timer are
    // skipped, since the refresh reads the display from the timer.
    if(disp) {
        if(disp->refr_timer) lv_display_refr_timer(disp->refr_timer);
        return;
    }
    for(lv_display_t* d = display_list; d; d = d->next) {
        if(d->refr_timer) lv_display_refr_timer(d->refr_timer);
    }
}

/* ---- Themes ---- */
namespace {
void apply_theme(lv_theme_t* th, lv_obj_t* obj) {
    // The parent theme is applied first, so the child theme's callback can override its styles.
    if(th->parent) apply_theme(th->parent, obj);
    if(th->apply_cb) th->apply_cb(th, obj);
}
// Applies the theme once per class level, base class first, by temporarily pointing the object at
// each base class. The walk stops at a class with no base or one not marked theme-inheritable.
void apply_theme_recursion(lv_theme_t* th, lv_obj_t* obj) {
    const lv_obj_class_t* original = obj->class_p;
    if(obj->class_p->base_class && obj->class_p->theme_inheritable == LV_OBJ_CLASS_THEME_INHERITABLE_TRUE) {
        obj->class_p = obj->class_p->base_class;
        apply_theme_recursion(th, obj);
    }
    // Restores the real class at each level, so the object's own class is used again once the
    // recursion unwinds.
    obj->class_p = original;
    apply_theme(th, obj);
}
} // namespace

lv_theme_t* lv_theme_get_from_obj(lv_obj_t* obj) {
    // A null object falls back to the default display.
    lv_display_t* disp = obj ? lv_obj_get_display(obj) : lv_display_get_default();
    return disp ? disp->theme : nullptr;
}
void lv_theme_apply(lv_obj_t* obj) {
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    if(!th) return;
    // Existing styles are removed first, so reapplying a theme replaces styles rather than
    // stacking them.
    lv_obj_remove_style_all(obj);
    apply_theme_recursion(th, obj);
}
void lv_theme_set_parent(lv_theme_t* new_theme, lv_theme_t* parent) {
    new_theme->parent = parent;
}
void lv_theme_set_apply_cb(lv_theme_t* theme, lv_theme_apply_cb_t apply_cb) {
    theme->apply_cb = apply_cb;
}
const lv_font_t* lv_theme_get_font_small(lv_obj_t* obj) {
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    // The built-in default font is used when there is no theme or the theme leaves this size
    // unset; the same fallback holds for the normal and large sizes.
    return th && th->font_small ? th->font_small : LV_FONT_DEFAULT;
}
const lv_font_t* lv_theme_get_font_normal(lv_obj_t* obj) {
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    return th && th->font_normal ? th->font_normal : LV_FONT_DEFAULT;
}
const lv_font_t* lv_theme_get_font_large(lv_obj_t* obj) {
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    return th && th->font_large ? th->font_large : LV_FONT_DEFAULT;
}
lv_color_t lv_theme_get_color_primary(lv_obj_t* obj) {
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    // Without a theme, a fixed colour is returned; a theme's own colour is returned as stored.
    return th ? th->color_primary : lv_color_hex(0x29548);
}
lv_color_t lv_theme_get_color_secondary(lv_obj_t* obj) {
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    return th ? th->color_secondary : lv_color_hex(0x808080);
}
