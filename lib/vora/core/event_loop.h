/*
 * Declares the event loop API. A loop is allocated, run until stopped, and freed. While it exists,
 * message queues, stream buffers and semaphores can be subscribed with one callback per event,
 * timers and a periodic tick can be attached, and custom event bits can be raised. Unsubscribing
 * takes only the object pointer, so a subscription is identified by the object it watches.
 */
#pragma once
// The event loop: the single-threaded dispatcher every service runs on. All
// callbacks of a loop run in its owner thread, one at a time.
#include <cstdint>

#include "vora/core/event_loop_link.h"
#include "vora/core/message_queue.h"
#include "vora/core/semaphore.h"
#include "vora/core/stream_buffer.h"

typedef struct VoraEventLoop VoraEventLoop;
typedef struct VoraEventLoopTimer VoraEventLoopTimer;

// Receives the subscribed queue, stream buffer or semaphore as object, followed by the context
// given when subscribing.
typedef void (*VoraEventLoopEventCallback)(void* object, void* context);
typedef void (*VoraEventLoopTimerCallback)(void* context);
typedef void (*VoraEventLoopTickCallback)(void* context);
// Receives the event bits passed to vora_event_loop_set_custom_event, together with the context
// registered by vora_event_loop_set_custom_event_callback.
typedef void (*VoraEventLoopCustomCallback)(uint32_t events, void* context);

// The timer type is fixed at allocation; vora_event_loop_timer_start later supplies only the
// interval.
typedef enum {
    VoraEventLoopTimerTypeOnce = 0,
    VoraEventLoopTimerTypePeriodic = 1,
} VoraEventLoopTimerType;

VoraEventLoop* vora_event_loop_alloc(void);
void vora_event_loop_free(VoraEventLoop* loop);
void vora_event_loop_run(VoraEventLoop* loop);
void vora_event_loop_stop(VoraEventLoop* loop);

void vora_event_loop_subscribe_message_queue(
    VoraEventLoop* loop,
    VoraMessageQueue* queue,
    VoraEventLoopEvent event,
    VoraEventLoopEventCallback callback,
    void* context);
void vora_event_loop_subscribe_stream_buffer(
    VoraEventLoop* loop,
    VoraStreamBuffer* stream,
    VoraEventLoopEvent event,
    VoraEventLoopEventCallback callback,
    void* context);
void vora_event_loop_subscribe_semaphore(
    VoraEventLoop* loop,
    VoraSemaphore* semaphore,
    VoraEventLoopEvent event,
    VoraEventLoopEventCallback callback,
    void* context);
// No event argument is taken, so the call addresses whatever was subscribed for that object
// pointer.
void vora_event_loop_unsubscribe(VoraEventLoop* loop, void* object);

VoraEventLoopTimer* vora_event_loop_timer_alloc(
    VoraEventLoop* loop,
    VoraEventLoopTimerCallback callback,
    VoraEventLoopTimerType type,
    void* context);
void vora_event_loop_timer_free(VoraEventLoopTimer* timer);
void vora_event_loop_timer_start(VoraEventLoopTimer* timer, uint32_t interval);
void vora_event_loop_timer_restart(VoraEventLoopTimer* timer);
void vora_event_loop_timer_stop(VoraEventLoopTimer* timer);
uint32_t vora_event_loop_timer_get_remaining_time(const VoraEventLoopTimer* timer);
uint32_t vora_event_loop_timer_get_interval(const VoraEventLoopTimer* timer);
bool vora_event_loop_timer_is_running(const VoraEventLoopTimer* timer);

void vora_event_loop_tick_set(
    VoraEventLoop* loop,
    uint32_t interval,
    VoraEventLoopTickCallback callback,
    void* context);
void vora_event_loop_set_custom_event_callback(
    VoraEventLoop* loop,
    VoraEventLoopCustomCallback callback,
    void* context);
void vora_event_loop_set_custom_event(VoraEventLoop* loop, uint32_t events);
