/*
 * Declares tick time, delays and critical sections, with one tick equal to one millisecond.
 */
#pragma once
// Time, delays and critical sections of the core runtime.
#include <cstdint>

#include "vora/core/base.h"

bool vora_kernel_is_irq_or_masked(void);
bool vora_kernel_is_running(void);
uint32_t vora_get_tick(void);
inline uint32_t vora_ms_to_ticks(uint32_t ms) {
    return ms;
}
void vora_delay_tick(uint32_t ticks);
void vora_delay_ms(uint32_t ms);
void vora_delay_us(uint32_t us);

typedef struct {
    uint32_t isrm;
    bool from_isr;
    bool kernel_running;
} __VoraCriticalInfo;

__VoraCriticalInfo __vora_critical_enter(void);
void __vora_critical_exit(__VoraCriticalInfo info);

// Declares a local holding the entry state, so VORA_CRITICAL_EXIT must follow in the same scope,
// and each scope can hold only one such pair.
#define VORA_CRITICAL_ENTER() __VoraCriticalInfo __vora_critical_info = __vora_critical_enter()
#define VORA_CRITICAL_EXIT() __vora_critical_exit(__vora_critical_info)
