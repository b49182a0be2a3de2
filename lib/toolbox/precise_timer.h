#pragma once
// Polling timers on the processor's cycle counter. They use no kernel
// service, so they work where the scheduler cannot be used (flash
// programming, card commands), and they never yield.
#include <cstdint>

typedef struct {
    uint32_t start; // cycle count at creation
    uint32_t timeout; // in cycles
} PreciseTimer;

// timeout_us must stay below 4294967295 / cycles per microsecond.
PreciseTimer precise_timer_create(uint32_t timeout_us);
bool precise_timer_is_expired(PreciseTimer timer);
// Calls condition(context) and checks the timer until the condition holds or
// the timer expires. True only when the condition was reached and the timer
// was still running right after.
bool precise_timer_wait_for(PreciseTimer timer, bool (*condition)(void* context), void* context);
