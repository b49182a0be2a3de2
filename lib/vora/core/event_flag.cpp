#include "vora/core/event_flag.h"

#include "kernel/kn.h"
#include "kernel/kn_objects.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/memmgr.h"

// Flags use the low 24 bits; the kernel keeps the rest of the group for itself.
#define VORA_EVENT_FLAG_INVALID_BITS (~KN_EVENT_BITS_MASK)

struct VoraEventFlag {
    KnEventGroup container;
    VoraEventLoopLink link;
};

namespace {

// A completion signal is taken for every request sent to a service thread
// and given back once its answer is in. A few live here, so that a request
// does not go through the heap; when all of them are out, the heap serves.
constexpr uint32_t kSignalPoolSize = 8;
VoraEventFlag signal_pool[kSignalPoolSize];
uint32_t signal_pool_taken; // one bit per entry

bool signal_pool_owns(const VoraEventFlag* flag) {
    return flag >= signal_pool && flag < signal_pool + kSignalPoolSize;
}

} // namespace

VoraEventFlag* vora_event_flag_alloc(void) {
    vora_check(!kn_in_isr());
    VoraEventFlag* flag = (VoraEventFlag*)vora_malloc(sizeof(VoraEventFlag));
    vora_check(kn_event_group_create_static(&flag->container) == &flag->container);
    return flag;
}

VoraEventFlag* vora_event_flag_alloc_signal(void) {
    vora_check(!kn_in_isr());
    VoraEventFlag* flag = nullptr;
    kn_suspend_all();
    const uint32_t free_entries = ~signal_pool_taken & ((1U << kSignalPoolSize) - 1);
    if(free_entries) {
        const uint32_t index = (uint32_t)__builtin_ctz(free_entries);
        signal_pool_taken |= 1U << index;
        flag = &signal_pool[index];
    }
    kn_resume_all();
    if(!flag) return vora_event_flag_alloc();
    // As the heap would give it: nothing set, no one waiting, no loop linked.
    flag->link = VoraEventLoopLink{};
    vora_check(kn_event_group_create_static(&flag->container) == &flag->container);
    return flag;
}

void vora_event_flag_free(VoraEventFlag* flag) {
    vora_check(!kn_in_isr());
    vora_check(flag);
    vora_check(flag->link.item_in == nullptr && flag->link.item_out == nullptr);
    if(signal_pool_owns(flag)) {
        const uint32_t bit = 1U << (uint32_t)(flag - signal_pool);
        kn_suspend_all();
        vora_check(signal_pool_taken & bit);
        signal_pool_taken &= ~bit;
        kn_resume_all();
        return;
    }
    vora_free(flag);
}

uint32_t vora_event_flag_set(VoraEventFlag* flag, uint32_t flags) {
    vora_check(flag);
    vora_check((flags & VORA_EVENT_FLAG_INVALID_BITS) == 0);
    uint32_t result;
    VORA_CRITICAL_ENTER();
    if(kn_in_isr()) {
        bool switch_needed = false;
        if(kn_event_group_set_bits_from_isr(&flag->container, flags, &switch_needed)) {
            result = flags;
            kn_yield_from_isr(switch_needed);
        } else {
            result = (uint32_t)VoraFlagErrorResource;
        }
    } else {
        result = kn_event_group_set_bits(&flag->container, flags);
    }
    // Still inside the critical section: a woken waiter of higher priority
    // runs at its end and may free the flag at once (a completion signal
    // does), so nothing here may touch the flag after it.
    if(!(result & VoraFlagError) && (result & flags)) {
        vora_event_loop_link_notify(&flag->link, VoraEventLoopEventIn);
    }
    VORA_CRITICAL_EXIT();
    return result;
}

uint32_t vora_event_flag_clear(VoraEventFlag* flag, uint32_t flags) {
    vora_check(flag);
    vora_check((flags & VORA_EVENT_FLAG_INVALID_BITS) == 0);
    uint32_t result;
    VORA_CRITICAL_ENTER();
    if(kn_in_isr()) {
        result = kn_event_group_get_bits(&flag->container);
        if(!kn_event_group_clear_bits_from_isr(&flag->container, flags)) {
            result = (uint32_t)VoraFlagErrorResource;
        }
    } else {
        result = kn_event_group_clear_bits(&flag->container, flags);
    }
    VORA_CRITICAL_EXIT();
    if(!(result & VoraFlagError) && (result & flags)) {
        vora_event_loop_link_notify(&flag->link, VoraEventLoopEventOut);
    }
    return result;
}

uint32_t vora_event_flag_get(VoraEventFlag* flag) {
    vora_check(flag);
    return kn_event_group_get_bits(&flag->container);
}

uint32_t vora_event_flag_wait(VoraEventFlag* flag, uint32_t flags, uint32_t options, uint32_t timeout) {
    vora_check(flag);
    vora_check(!kn_in_isr());
    vora_check((flags & VORA_EVENT_FLAG_INVALID_BITS) == 0);
    bool wait_all = options & VoraFlagWaitAll;
    bool clear = !(options & VoraFlagNoClear);
    uint32_t result = kn_event_group_wait_bits(&flag->container, flags, clear, wait_all, timeout);
    bool met = wait_all ? (result & flags) == flags : (result & flags) != 0;
    if(!met) return timeout ? (uint32_t)VoraFlagErrorTimeout : (uint32_t)VoraFlagErrorResource;
    vora_event_loop_link_notify(&flag->link, VoraEventLoopEventOut);
    return result;
}
