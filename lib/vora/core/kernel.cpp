/*
 * Binds the core runtime to the kernel. It supplies the memory the kernel requests for its idle
 * and timer tasks, turns kernel asserts into crashes, and builds tick reading, delays and critical
 * sections from kernel and HAL calls. Each function picks its calls by context. Inside an
 * interrupt or with interrupts masked, it uses the ISR variants. Before the scheduler starts, it
 * uses plain interrupt disabling and busy waiting instead of blocking calls.
 */
#include "vora/core/kernel.h"

#include "kernel/kn.h"
#include "vora/core/check.h"
#include "vora/core/memmgr.h"
#include "vora_hal/cortex.h"

namespace {
// Set by the idle task memory hook, so vora_delay_tick can refuse to block the idle task.
KnTask* idle_task;

constexpr uint32_t kIdleStackBytes = 512;
constexpr uint32_t kTimerStackBytes = 1024;
} // namespace

// The kernel asks for the memory of its own tasks; it is never given back.
void kn_app_get_idle_task_memory(KnTask** tcb, uint32_t** stack, uint32_t* stack_words) {
    *tcb = (KnTask*)memmgr_alloc_from_pool(sizeof(KnTask));
    *stack = (uint32_t*)memmgr_alloc_from_pool(kIdleStackBytes);
    *stack_words = kIdleStackBytes / 4;
    idle_task = *tcb;
}

void kn_app_get_timer_task_memory(KnTask** tcb, uint32_t** stack, uint32_t* stack_words) {
    *tcb = (KnTask*)memmgr_alloc_from_pool(sizeof(KnTask));
    *stack = (uint32_t*)memmgr_alloc_from_pool(kTimerStackBytes);
    *stack_words = kTimerStackBytes / 4;
}

void kn_app_assert_failed(const char*, int) {
    vora_crash("FreeRTOS Assert");
}

bool vora_kernel_is_irq_or_masked(void) {
    if(kn_in_isr()) return true;
    // Before the scheduler starts, masked interrupts do not count as interrupt context, so callers
    // keep using the task-level kernel calls.
    if(kn_scheduler_state() == KnSchedulerNotStarted) return false;
    return kn_interrupts_masked();
}

bool vora_kernel_is_running(void) {
    return kn_scheduler_state() == KnSchedulerRunning;
}

uint32_t vora_get_tick(void) {
    return vora_kernel_is_irq_or_masked() ? kn_tick_count_from_isr() : kn_tick_count();
}

void vora_delay_tick(uint32_t ticks) {
    vora_check(!vora_kernel_is_irq_or_masked());
    vora_check(kn_task_current() != idle_task);
    // Zero ticks yields to other ready tasks instead of sleeping.
    if(ticks == 0) {
        kn_task_yield();
    } else {
        kn_task_delay(ticks);
    }
}

void vora_delay_ms(uint32_t ms) {
    if(!vora_kernel_is_irq_or_masked() && vora_kernel_is_running()) {
        // The extra tick keeps the wait at least ms long, because the current tick has already
        // partly elapsed; ticks equal milliseconds, as vora_ms_to_ticks shows. Zero and the top
        // two values are left as they are, so the sum never wraps.
        if(ms > 0 && ms < 0xFFFFFFFEU) ms++;
        vora_delay_tick(ms);
        return;
    }
    // From an interrupt, or without a running scheduler, the delay is busy-waited one millisecond
    // at a time, which keeps each vora_delay_us call far below its limit.
    if(ms > 0) {
        for(uint32_t i = 0; i < ms; i++) vora_delay_us(1000);
    }
}

void vora_delay_us(uint32_t us) {
    uint32_t per_us = vora_hal_cpu_get_cycles_per_us();
    // Keeps us * per_us within 32 bits; at 64 cycles per microsecond, for example, us must stay
    // below 67108863.
    vora_check(us < 0xFFFFFFFFU / per_us);
    uint32_t start = vora_hal_cpu_get_cycle_count();
    uint32_t wanted = us * per_us;
    // Unsigned subtraction gives the elapsed cycles even when the counter wraps between start and
    // now.
    while(vora_hal_cpu_get_cycle_count() - start < wanted) {
    }
}

__VoraCriticalInfo __vora_critical_enter(void) {
    __VoraCriticalInfo info = {};
    // vora_kernel_is_irq_or_masked() and vora_kernel_is_running() with one
    // look at the scheduler: this runs at every critical section.
    const KnSchedulerState state = kn_scheduler_state();
    info.from_isr = kn_in_isr() || (state != KnSchedulerNotStarted && kn_interrupts_masked());
    info.kernel_running = state == KnSchedulerRunning;
    // The mask returned on the interrupt path is stored in info, so exit restores exactly that
    // state; the other two paths save nothing.
    if(info.from_isr) {
        info.isrm = kn_mask_from_isr();
    } else if(info.kernel_running) {
        kn_enter_critical();
    } else {
        kn_interrupts_disable();
    }
    return info;
}

void __vora_critical_exit(__VoraCriticalInfo info) {
    if(info.from_isr) {
        kn_unmask_from_isr(info.isrm);
    } else if(info.kernel_running) {
        kn_exit_critical();
    } else {
        kn_interrupts_enable();
    }
}
