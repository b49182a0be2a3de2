/*
 * Declares queues of fixed-size messages allocated from the heap, usable from threads and from
 * interrupts with a zero timeout, together with the contract through which an event loop waits on
 * one.
 */
#pragma once
#include "vora/core/base.h"
#include "vora/core/event_loop_link.h"

typedef struct VoraMessageQueue VoraMessageQueue;

VoraMessageQueue* vora_message_queue_alloc(uint32_t msg_count, uint32_t msg_size);
void vora_message_queue_free(VoraMessageQueue* queue);
VoraStatus vora_message_queue_put(VoraMessageQueue* queue, const void* message, uint32_t timeout);
VoraStatus vora_message_queue_get(VoraMessageQueue* queue, void* message, uint32_t timeout);
uint32_t vora_message_queue_get_count(VoraMessageQueue* queue);
uint32_t vora_message_queue_get_space(VoraMessageQueue* queue);
uint32_t vora_message_queue_get_capacity(VoraMessageQueue* queue);
uint32_t vora_message_queue_get_message_size(VoraMessageQueue* queue);
extern const VoraEventLoopContract vora_message_queue_event_loop_contract;
