// Start-up of the toolkit and its global lock.
#include "lv_internal.h"

namespace {
// Set by lv_init and cleared by lv_deinit. Repeated calls to either return at once, and the lock
// functions below do nothing while it is false.
bool initialized;
lv_mutex_t global_lock;
} // namespace

void lv_init(void) {
    if(initialized) return;
    lv_timer_core_init();
    lv_anim_core_init();
    lv_fs_core_init();
    lv_mutex_init(&global_lock);
    lv_image_decoder_core_init();
    lv_draw_sw_init();
    initialized = true;
}

void lv_deinit(void) {
    // Returns when not initialized. Otherwise the default display is deleted repeatedly until
    // lv_display_get_default returns null, and only then are the subsystems torn down.
    if(!initialized) return;
    while(lv_display_get_default()) lv_display_delete(lv_display_get_default());
    lv_anim_delete_all();
    lv_image_decoder_core_deinit();
    lv_timer_core_deinit();
    lv_draw_sw_deinit();
    lv_mutex_delete(&global_lock);
    initialized = false;
}

bool lv_is_initialized(void) {
    return initialized;
}

lv_result_t lv_lock(void) {
    // Before lv_init, or after lv_deinit, it reports success without locking.
    if(!initialized) return LV_RESULT_OK;
    return lv_mutex_lock(&global_lock);
}

lv_result_t lv_lock_isr(void) {
    if(!initialized) return LV_RESULT_OK;
    return lv_mutex_lock_isr(&global_lock);
}

void lv_unlock(void) {
    if(!initialized) return;
    lv_mutex_unlock(&global_lock);
}
