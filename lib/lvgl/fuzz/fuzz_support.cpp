// What the toolkit's code under fuzzing needs beyond the shared fuzz heap:
// an OS layer that is never started (the render runs on the calling thread).
#include <cstdlib>
#include <cstring>

#include "lvgl.h"
#include "vora/core/memmgr.h"

lv_result_t lv_thread_init(lv_thread_t*, const char*, lv_thread_prio_t, void (*)(void*), size_t, void*) {
    std::abort();
}
lv_result_t lv_thread_sync_init(lv_thread_sync_t*) {
    std::abort();
}
lv_result_t lv_thread_sync_wait(lv_thread_sync_t*) {
    std::abort();
}
lv_result_t lv_thread_sync_signal(lv_thread_sync_t*) {
    std::abort();
}
