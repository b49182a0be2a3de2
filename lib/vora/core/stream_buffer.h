/*
 * Declares a byte stream buffer with a trigger level. Send and receive return how many bytes they
 * moved within the timeout, and an event loop can watch the buffer through
 * vora_stream_buffer_event_loop_contract.
 */
#pragma once
#include <cstddef>

#include "vora/core/base.h"
#include "vora/core/event_loop_link.h"

typedef struct VoraStreamBuffer VoraStreamBuffer;

VoraStreamBuffer* vora_stream_buffer_alloc(size_t size, size_t trigger_level);
void vora_stream_buffer_free(VoraStreamBuffer* stream);
size_t vora_stream_buffer_send(VoraStreamBuffer* stream, const void* data, size_t length, uint32_t timeout);
size_t vora_stream_buffer_receive(VoraStreamBuffer* stream, void* data, size_t length, uint32_t timeout);
size_t vora_stream_buffer_bytes_available(VoraStreamBuffer* stream);
extern const VoraEventLoopContract vora_stream_buffer_event_loop_contract;
