// The toolkit's OS layer over the core runtime: threads, thread flags,
// critical sections and normal (non-recursive) mutexes.
#include "lvgl.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/mutex.h"
#include "vora/core/thread.h"

namespace {

// Indexed by lv_thread_prio_t, so the order must follow the toolkit's priorities from lowest to
// highest; lv_thread_init asserts the index is in range.
const VoraThreadPriority lv_prio_map[] = {
    VoraThreadPriorityLowest, // LV_THREAD_PRIO_LOWEST
    VoraThreadPriorityLow,    // LV_THREAD_PRIO_LOW
    VoraThreadPriorityNormal, // LV_THREAD_PRIO_MID
    VoraThreadPriorityHigh,   // LV_THREAD_PRIO_HIGH
    VoraThreadPriorityHighest, // LV_THREAD_PRIO_HIGHEST
};

// The single thread-flag bit the sync object uses to wake its waiter.
const uint32_t kSyncFlag = 0x1;

// Entry trampoline for the core thread: it reads callback and user_data from the lv_thread_t, so
// that struct must outlive the thread.
int32_t lv_thread_vora_callback(void* arg) {
    lv_thread_t* thread = (lv_thread_t*)arg;
    thread->callback(thread->user_data);
    return 0;
}

} // namespace

lv_result_t lv_thread_init(lv_thread_t* thread, const char* name, lv_thread_prio_t prio, void (*callback)(void*),
                           size_t stack_size, void* user_data) {
    vora_assert(thread);
    vora_assert(callback);
    vora_assert((uint32_t)prio < sizeof(lv_prio_map) / sizeof(lv_prio_map[0]));
    // callback and user_data are stored before vora_thread_start, so the trampoline finds them set
    // once the thread runs.
    thread->vora_thread = vora_thread_alloc_ex(name, (uint32_t)stack_size, lv_thread_vora_callback, thread);
    thread->callback = callback;
    thread->user_data = user_data;
    vora_thread_set_priority(thread->vora_thread, lv_prio_map[prio]);
    vora_thread_start(thread->vora_thread);
    return LV_RESULT_OK;
}

lv_result_t lv_thread_delete(lv_thread_t* thread) {
    vora_assert(thread);
    // Deleting always crashes, so toolkit threads have to live for the whole run.
    vora_crash("VoraOsal: Cannot delete threads");
}

lv_result_t lv_mutex_init(lv_mutex_t* mutex) {
    vora_assert(mutex);
    mutex->vora_mutex = vora_mutex_alloc(VoraMutexTypeNormal);
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_lock(lv_mutex_t* mutex) {
    vora_assert(mutex);
    // Not recursive: a second take by the owner would wait for itself forever.
    vora_check(vora_mutex_get_owner(mutex->vora_mutex) != vora_thread_get_current_id());
    return vora_mutex_acquire(mutex->vora_mutex, VoraWaitForever) == VoraStatusOk ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_result_t lv_mutex_lock_isr(lv_mutex_t* mutex) {
    vora_assert(mutex);
    // An interrupt cannot wait: only a free mutex can be taken.
    return vora_mutex_acquire(mutex->vora_mutex, 0) == VoraStatusOk ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_result_t lv_mutex_unlock(lv_mutex_t* mutex) {
    vora_assert(mutex);
    return vora_mutex_release(mutex->vora_mutex) == VoraStatusOk ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_result_t lv_mutex_delete(lv_mutex_t* mutex) {
    vora_assert(mutex);
    // A second delete finds nullptr and frees nothing.
    if(mutex->vora_mutex) vora_mutex_free(mutex->vora_mutex);
    mutex->vora_mutex = nullptr;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync) {
    vora_assert(sync);
    sync->sync_thread = nullptr;
    sync->sync_pending = false;
    return LV_RESULT_OK;
}

// A signal that came before the wait is consumed here and returns at once. Otherwise the current
// thread is recorded inside the critical section, so a concurrent signal sees it, and the flag
// wait happens outside it. The object holds one waiter at a time.
lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync) {
    vora_assert(sync);
    VORA_CRITICAL_ENTER();
    bool pending = sync->sync_pending;
    sync->sync_pending = false;
    if(!pending) sync->sync_thread = vora_thread_get_current_id();
    VORA_CRITICAL_EXIT();
    if(pending) return LV_RESULT_OK;
    uint32_t result = vora_thread_flags_wait(kSyncFlag, VoraFlagWaitAll, VoraWaitForever);
    // An error bit in the returned flags means the wait failed.
    return (result & VoraFlagError) ? LV_RESULT_INVALID : LV_RESULT_OK;
}

// Either wakes the recorded waiter or leaves a pending mark. Several signals with nobody waiting
// collapse into one mark, and the flag is set outside the critical section.
lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync) {
    vora_assert(sync);
    VORA_CRITICAL_ENTER();
    void* waiting = sync->sync_thread;
    sync->sync_thread = nullptr;
    if(!waiting) sync->sync_pending = true;
    VORA_CRITICAL_EXIT();
    if(waiting) vora_thread_flags_set(waiting, kSyncFlag);
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_signal_isr(lv_thread_sync_t* sync) {
    // Uses the same critical section and flag set as the thread version.
    return lv_thread_sync_signal(sync);
}

lv_result_t lv_thread_sync_delete(lv_thread_sync_t* sync) {
    vora_assert(sync);
    // Init allocates nothing, so there is nothing to release.
    return LV_RESULT_OK;
}
