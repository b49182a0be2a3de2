/*
 * Declares heap-allocated normal and recursive mutexes with a timed acquire, release and an owner
 * query, for thread context only.
 */
#pragma once
#include "vora/core/base.h"
#include "vora/core/event_loop_link.h"

typedef struct VoraMutex VoraMutex;
typedef void* VoraThreadId;

typedef enum {
    VoraMutexTypeNormal = 0,
    VoraMutexTypeRecursive = 1,
} VoraMutexType;

VoraMutex* vora_mutex_alloc(VoraMutexType type);
void vora_mutex_free(VoraMutex* mutex);
VoraStatus vora_mutex_acquire(VoraMutex* mutex, uint32_t timeout);
VoraStatus vora_mutex_release(VoraMutex* mutex);
VoraThreadId vora_mutex_get_owner(VoraMutex* mutex);
