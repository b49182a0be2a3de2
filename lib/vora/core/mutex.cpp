/*
 * Puts a kernel mutex, normal or recursive, and an event-loop link in one heap block. Allocating
 * and freeing in an interrupt fail the check, while acquire and release return VoraStatusErrorISR
 * there. A successful acquire notifies the link's Out event and a release its In event, and
 * freeing requires that no event loop still watches the mutex.
 */
#include "vora/core/mutex.h"

#include "kernel/kn_objects.h"
#include "vora/core/check.h"
#include "vora/core/memmgr.h"

struct VoraMutex {
    KnQueue container;
    VoraEventLoopLink link;
};

VoraMutex* vora_mutex_alloc(VoraMutexType type) {
    vora_check(!kn_in_isr());
    VoraMutex* mutex = (VoraMutex*)vora_malloc(sizeof(VoraMutex));
    KnQueue* handle = nullptr;
    if(type == VoraMutexTypeNormal) {
        handle = kn_mutex_create_static(&mutex->container);
    } else if(type == VoraMutexTypeRecursive) {
        handle = kn_mutex_create_recursive_static(&mutex->container);
    } else {
        vora_crash();
    }
    vora_check(handle == &mutex->container);
    return mutex;
}

void vora_mutex_free(VoraMutex* mutex) {
    vora_check(!kn_in_isr());
    vora_check(mutex);
    vora_check(mutex->link.item_in == nullptr && mutex->link.item_out == nullptr);
    vora_free(mutex);
}

VoraStatus vora_mutex_acquire(VoraMutex* mutex, uint32_t timeout) {
    vora_check(mutex);
    if(kn_in_isr()) return VoraStatusErrorISR;
    if(!kn_mutex_take(&mutex->container, timeout)) {
        // With timeout 0 a mutex that is already taken is a resource error rather than a timeout.
        return timeout ? VoraStatusErrorTimeout : VoraStatusErrorResource;
    }
    vora_event_loop_link_notify(&mutex->link, VoraEventLoopEventOut);
    return VoraStatusOk;
}

VoraStatus vora_mutex_release(VoraMutex* mutex) {
    vora_check(mutex);
    if(kn_in_isr()) return VoraStatusErrorISR;
    if(!kn_mutex_give(&mutex->container)) return VoraStatusErrorResource;
    vora_event_loop_link_notify(&mutex->link, VoraEventLoopEventIn);
    return VoraStatusOk;
}

VoraThreadId vora_mutex_get_owner(VoraMutex* mutex) {
    vora_check(mutex);
    return kn_mutex_holder(&mutex->container);
}
