/*
 * Callbacks of these one-shot and periodic timers run in the kernel timer task; ticks 0 on start
 * behaves as 1.
 */
#pragma once
#include "vora/core/base.h"

typedef struct VoraTimer VoraTimer;
typedef void (*VoraTimerCallback)(void* context);

typedef enum {
    VoraTimerTypeOnce = 0,
    VoraTimerTypePeriodic = 1,
} VoraTimerType;

VoraTimer* vora_timer_alloc(VoraTimerCallback callback, VoraTimerType type, void* context);
void vora_timer_free(VoraTimer* timer);
VoraStatus vora_timer_start(VoraTimer* timer, uint32_t ticks);
VoraStatus vora_timer_stop(VoraTimer* timer);
bool vora_timer_is_running(VoraTimer* timer);
