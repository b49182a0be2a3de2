/*
 * Measures timeouts in CPU cycles. create records the cycle counter and converts microseconds to
 * cycles, is_expired compares the elapsed cycles with that count, and wait_for polls a condition
 * against the timer.
 */
#include "precise_timer.h"

#include "vora/core/check.h"
#include "vora_hal/cortex.h"

PreciseTimer precise_timer_create(uint32_t timeout_us) {
    uint32_t cycles_per_us = vora_hal_cpu_get_cycles_per_us();
    vora_check(cycles_per_us != 0);
    // Keeps timeout_us * cycles_per_us within uint32_t.
    vora_check(timeout_us < UINT32_MAX / cycles_per_us);
    PreciseTimer timer;
    timer.start = vora_hal_cpu_get_cycle_count();
    timer.timeout = timeout_us * cycles_per_us;
    return timer;
}

bool precise_timer_is_expired(PreciseTimer timer) {
    // Unsigned subtraction gives the elapsed cycles across one counter wrap: start 0xFFFFFFF0 and
    // now 0x10 give 0x20.
    return (uint32_t)(vora_hal_cpu_get_cycle_count() - timer.start) >= timer.timeout;
}

bool precise_timer_wait_for(PreciseTimer timer, bool (*condition)(void* context), void* context) {
    vora_check(condition != nullptr);
    for(;;) {
        bool reached = condition(context);
        bool expired = precise_timer_is_expired(timer);
        // The condition is sampled before the timer, so a condition met only after the deadline
        // still gives false.
        if(reached) return !expired;
        if(expired) return false;
    }
}
