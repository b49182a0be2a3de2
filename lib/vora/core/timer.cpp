/*
 * Builds software timers on kernel timers, each held inside a block the runtime allocates. The
 * kernel timer's id points back to that block, so timer_trampoline can find the callback and
 * context. Start sets the period. Free stops the timer and then waits for a marker it queued to
 * the timer task, so no earlier command still refers to the block. Every call except
 * vora_timer_is_running refuses interrupt or masked context.
 */
#include "vora/core/timer.h"

#include "kernel/kn_objects.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/memmgr.h"

struct VoraTimer {
    KnTimer container;
    VoraTimerCallback callback;
    void* context;
};

// Runs in the timer task.
static void timer_trampoline(KnTimer* handle) {
    VoraTimer* timer = (VoraTimer*)kn_timer_get_id(handle);
    // Guards against a handle whose id does not lead back to a matching block.
    vora_check(timer && &timer->container == handle);
    timer->callback(timer->context);
}

VoraTimer* vora_timer_alloc(VoraTimerCallback callback, VoraTimerType type, void* context) {
    vora_check(!vora_kernel_is_irq_or_masked());
    vora_check(callback);
    VoraTimer* timer = (VoraTimer*)vora_malloc(sizeof(VoraTimer));
    timer->callback = callback;
    timer->context = context;
    // Created stopped; the period is set when it is started.
    KnTimer* handle =
        kn_timer_create_static(1, type == VoraTimerTypePeriodic, timer, timer_trampoline, &timer->container);
    vora_check(handle == &timer->container);
    return timer;
}

// The timer task runs this after all commands queued before it; the volatile write is what
// vora_timer_free polls for.
static void mark_served(void* served, uint32_t) {
    *(volatile bool*)served = true;
}

void vora_timer_free(VoraTimer* timer) {
    vora_check(!vora_kernel_is_irq_or_masked());
    vora_check(timer);
    vora_check(kn_timer_stop(&timer->container, KN_WAIT_FOREVER));
    // Commands are served in order: once the marker has run, the timer task
    // holds no reference to this timer any more.
    volatile bool served = false;
    vora_check(kn_timer_pend_function(mark_served, (void*)&served, 0, KN_WAIT_FOREVER));
    while(!served) vora_delay_tick(1);
    vora_free(timer);
}

VoraStatus vora_timer_start(VoraTimer* timer, uint32_t ticks) {
    vora_check(!vora_kernel_is_irq_or_masked());
    vora_check(timer);
    vora_check(ticks != VoraWaitForever);
    // A zero tick count becomes 1; a failed period change becomes VoraStatusErrorResource.
    if(!kn_timer_change_period(&timer->container, ticks ? ticks : 1, KN_WAIT_FOREVER)) {
        return VoraStatusErrorResource;
    }
    return VoraStatusOk;
}

VoraStatus vora_timer_stop(VoraTimer* timer) {
    vora_check(!vora_kernel_is_irq_or_masked());
    vora_check(timer);
    vora_check(kn_timer_stop(&timer->container, KN_WAIT_FOREVER));
    return VoraStatusOk;
}

bool vora_timer_is_running(VoraTimer* timer) {
    vora_check(timer);
    return kn_timer_is_active(&timer->container);
}
