#pragma once
// VoraApiLock: the completion signal of one synchronous request to a service
// thread. The requester allocates it, sends it with the request, waits for
// bit 0 and frees it; the serving thread sets bit 0 once the result is written.
#include "vora/core/check.h"
#include "vora/core/event_flag.h"
#include "vora/core/kernel.h"

typedef VoraEventFlag* VoraApiLock;

#define API_LOCK_EVENT (1U << 0)

static inline VoraApiLock api_lock_alloc_locked(void) {
    return vora_event_flag_alloc_signal();
}

static inline void api_lock_wait_unlock(VoraApiLock lock) {
    const uint32_t result = vora_event_flag_wait(lock, API_LOCK_EVENT, VoraFlagWaitAny, VoraWaitForever);
    vora_check((result & VoraFlagError) == 0);
}

static inline void api_lock_free(VoraApiLock lock) {
    vora_event_flag_free(lock);
}

static inline void api_lock_wait_unlock_and_free(VoraApiLock lock) {
    api_lock_wait_unlock(lock);
    api_lock_free(lock);
}

// The requester may free the lock as soon as it sees bit 0, and a requester
// of higher priority runs the moment the bit is set: the whole set happens in
// a critical section so the server is done with the flag before the switch.
static inline void api_lock_unlock(VoraApiLock lock) {
    VORA_CRITICAL_ENTER();
    vora_event_flag_set(lock, API_LOCK_EVENT);
    VORA_CRITICAL_EXIT();
}
