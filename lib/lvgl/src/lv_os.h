#pragma once
/* The toolkit's operating-system interface. The types come from the
 * system's custom OS layer; the functions are implemented there as well. */
#include "lv_types.h"

#define LV_USE_OS LV_OS_CUSTOM
#define LV_OS_NONE 0
#define LV_OS_CUSTOM 255

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_THREAD_PRIO_LOWEST,
    LV_THREAD_PRIO_LOW,
    LV_THREAD_PRIO_MID,
    LV_THREAD_PRIO_HIGH,
    LV_THREAD_PRIO_HIGHEST,
} lv_thread_prio_t;

#ifdef __cplusplus
}
#endif

#include "lvgl_addons/osal/lv_os_custom.h"

#ifdef __cplusplus
extern "C" {
#endif

lv_result_t lv_thread_init(lv_thread_t* thread, const char* name, lv_thread_prio_t prio, void (*callback)(void*),
                           size_t stack_size, void* user_data);
lv_result_t lv_thread_delete(lv_thread_t* thread);
lv_result_t lv_mutex_init(lv_mutex_t* mutex);
lv_result_t lv_mutex_lock(lv_mutex_t* mutex);
lv_result_t lv_mutex_lock_isr(lv_mutex_t* mutex);
lv_result_t lv_mutex_unlock(lv_mutex_t* mutex);
lv_result_t lv_mutex_delete(lv_mutex_t* mutex);
lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_signal_isr(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_delete(lv_thread_sync_t* sync);

/* The toolkit's global lock (a normal, non-recursive mutex). Every toolkit
 * call from outside the toolkit's own callbacks is made under it. */
lv_result_t lv_lock(void);
lv_result_t lv_lock_isr(void);
void lv_unlock(void);

#ifdef __cplusplus
}
#endif
