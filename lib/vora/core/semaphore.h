/*
 * Declares binary and counting semaphores that an event loop can watch through
 * vora_semaphore_event_loop_contract. Acquire takes a timeout, and from an interrupt it accepts
 * only zero.
 */
#pragma once
#include "vora/core/base.h"
#include "vora/core/event_loop_link.h"

typedef struct VoraSemaphore VoraSemaphore;

VoraSemaphore* vora_semaphore_alloc(uint32_t max_count, uint32_t initial_count);
void vora_semaphore_free(VoraSemaphore* semaphore);
VoraStatus vora_semaphore_acquire(VoraSemaphore* semaphore, uint32_t timeout);
VoraStatus vora_semaphore_release(VoraSemaphore* semaphore);
uint32_t vora_semaphore_get_count(VoraSemaphore* semaphore);
uint32_t vora_semaphore_get_space(VoraSemaphore* semaphore);
extern const VoraEventLoopContract vora_semaphore_event_loop_contract;
