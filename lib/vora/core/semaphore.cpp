/*
 * Wraps a kernel semaphore whose control block lives inside the object, next to an event loop
 * link, so one allocation holds both and the kernel must hand back the embedded container. Acquire
 * and release choose the interrupt or task kernel call from kn_in_isr. Each successful take
 * notifies the link with an Out event and each give with an In event. The contract at the end lets
 * an event loop reach the link and poll the levels: In means a count is available and Out means
 * there is room for a release.
 */
#include "vora/core/semaphore.h"

#include "kernel/kn_objects.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/memmgr.h"

struct VoraSemaphore {
    KnQueue container;
    VoraEventLoopLink link;
};

VoraSemaphore* vora_semaphore_alloc(uint32_t max_count, uint32_t initial_count) {
    vora_check(!kn_in_isr());
    // A max_count of 1 selects a binary semaphore. The initial count may not exceed the maximum,
    // so (3, 4) stops the system.
    vora_check(max_count >= 1 && initial_count <= max_count);
    VoraSemaphore* semaphore = (VoraSemaphore*)vora_malloc(sizeof(VoraSemaphore));
    KnQueue* handle;
    if(max_count == 1) {
        handle = kn_semaphore_create_binary_static(&semaphore->container);
        // The binary variant is given once here to reach an initial count of 1, while the counting
        // variant takes the initial count directly.
        if(initial_count == 1) vora_check(kn_semaphore_give(handle));
    } else {
        handle = kn_semaphore_create_counting_static(max_count, initial_count, &semaphore->container);
    }
    vora_check(handle == &semaphore->container);
    return semaphore;
}

void vora_semaphore_free(VoraSemaphore* semaphore) {
    vora_check(!kn_in_isr());
    vora_check(semaphore);
    // Both directions of the link must be detached from any event loop before the memory is
    // released.
    vora_check(semaphore->link.item_in == nullptr && semaphore->link.item_out == nullptr);
    vora_free(semaphore);
}

VoraStatus vora_semaphore_acquire(VoraSemaphore* semaphore, uint32_t timeout) {
    vora_check(semaphore);
    if(kn_in_isr()) {
        // From an interrupt only a non-blocking take is allowed, so any nonzero timeout is refused
        // without touching the semaphore.
        if(timeout != 0) return VoraStatusErrorParameter;
        bool switch_needed = false;
        if(!kn_semaphore_take_from_isr(&semaphore->container, &switch_needed)) return VoraStatusErrorResource;
        kn_yield_from_isr(switch_needed);
    } else if(!kn_semaphore_take(&semaphore->container, timeout)) {
        // A failed attempt with zero timeout means nothing was available. With a nonzero timeout
        // it means the wait expired.
        return timeout ? VoraStatusErrorTimeout : VoraStatusErrorResource;
    }
    // A take frees room for one more release, so watchers of Out are told.
    vora_event_loop_link_notify(&semaphore->link, VoraEventLoopEventOut);
    return VoraStatusOk;
}

VoraStatus vora_semaphore_release(VoraSemaphore* semaphore) {
    vora_check(semaphore);
    // The give and the notification form one critical section: a waiter of
    // higher priority woken by the give may free the semaphore as soon as it
    // runs.
    VoraStatus status = VoraStatusOk;
    VORA_CRITICAL_ENTER();
    if(kn_in_isr()) {
        bool switch_needed = false;
        if(kn_semaphore_give_from_isr(&semaphore->container, &switch_needed)) {
            vora_event_loop_link_notify(&semaphore->link, VoraEventLoopEventIn);
            kn_yield_from_isr(switch_needed);
        } else {
            status = VoraStatusErrorResource;
        }
    } else if(kn_semaphore_give(&semaphore->container)) {
        vora_event_loop_link_notify(&semaphore->link, VoraEventLoopEventIn);
    } else {
        status = VoraStatusErrorResource;
    }
    VORA_CRITICAL_EXIT();
    return status;
}

uint32_t vora_semaphore_get_count(VoraSemaphore* semaphore) {
    vora_check(semaphore);
    return kn_queue_count(&semaphore->container);
}

uint32_t vora_semaphore_get_space(VoraSemaphore* semaphore) {
    vora_check(semaphore);
    return kn_queue_space(&semaphore->container);
}

static VoraEventLoopLink* semaphore_get_link(void* object) {
    return &((VoraSemaphore*)object)->link;
}

static bool semaphore_get_level(void* object, VoraEventLoopEvent event) {
    VoraSemaphore* semaphore = (VoraSemaphore*)object;
    if(event == VoraEventLoopEventIn) return vora_semaphore_get_count(semaphore) > 0;
    if(event == VoraEventLoopEventOut) return vora_semaphore_get_space(semaphore) > 0;
    // Only In and Out are valid; any other event stops the system.
    vora_crash();
}

const VoraEventLoopContract vora_semaphore_event_loop_contract = {semaphore_get_link, semaphore_get_level};
