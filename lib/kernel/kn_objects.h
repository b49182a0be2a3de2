#pragma once
// Blocking objects of the kernel: queues (and the semaphores and mutexes built
// on them), event groups, stream buffers and software timers.
#include "kernel/kn.h"

// ----- Queues, semaphores, mutexes -----------------------------------------

typedef enum : uint8_t {
    KnQueueKindQueue = 0,
    KnQueueKindBinarySemaphore = 1,
    KnQueueKindCountingSemaphore = 2,
    KnQueueKindMutex = 3,
    KnQueueKindRecursiveMutex = 4,
} KnQueueKind;

struct KnQueue {
    KnList senders; // tasks waiting for space
    KnList receivers; // tasks waiting for an item
    uint8_t* storage;
    uint32_t length;
    uint32_t item_size;
    uint32_t count;
    uint32_t read_index;
    uint32_t write_index;
    KnQueueKind kind;
    KnTask* holder; // mutexes
    uint32_t recursion; // recursive mutexes
};

// storage holds length * item_size bytes.
KnQueue* kn_queue_create_static(uint32_t length, uint32_t item_size, uint8_t* storage, KnQueue* queue);
bool kn_queue_send(KnQueue* queue, const void* item, KnTick timeout);
bool kn_queue_send_from_isr(KnQueue* queue, const void* item, bool* switch_needed);
bool kn_queue_receive(KnQueue* queue, void* item, KnTick timeout);
bool kn_queue_receive_from_isr(KnQueue* queue, void* item, bool* switch_needed);
uint32_t kn_queue_count(KnQueue* queue);
uint32_t kn_queue_space(KnQueue* queue);

KnQueue* kn_semaphore_create_binary_static(KnQueue* queue);
KnQueue* kn_semaphore_create_counting_static(uint32_t max_count, uint32_t initial, KnQueue* queue);
bool kn_semaphore_give(KnQueue* semaphore);
bool kn_semaphore_give_from_isr(KnQueue* semaphore, bool* switch_needed);
bool kn_semaphore_take(KnQueue* semaphore, KnTick timeout);
bool kn_semaphore_take_from_isr(KnQueue* semaphore, bool* switch_needed);

// Mutexes lend the priority of a waiting task to the holder until the holder
// has given back every mutex it holds.
KnQueue* kn_mutex_create_static(KnQueue* queue);
KnQueue* kn_mutex_create_recursive_static(KnQueue* queue);
bool kn_mutex_take(KnQueue* mutex, KnTick timeout);
// False when the caller does not hold the mutex.
bool kn_mutex_give(KnQueue* mutex);
KnTask* kn_mutex_holder(KnQueue* mutex);

// ----- Event groups ----------------------------------------------------------

// The top 8 bits of an event group are reserved by the kernel.
#define KN_EVENT_BITS_MASK 0x00FFFFFFU

struct KnEventGroup {
    KnList waiters;
    uint32_t bits;
};

KnEventGroup* kn_event_group_create_static(KnEventGroup* group);
// Returns the bits right after setting (bits consumed by woken waiters gone).
uint32_t kn_event_group_set_bits(KnEventGroup* group, uint32_t bits);
// Returns the bits before clearing.
uint32_t kn_event_group_clear_bits(KnEventGroup* group, uint32_t bits);
uint32_t kn_event_group_get_bits(KnEventGroup* group);
// Waits until all (wait_all) or any of `bits` are set. Returns the group's
// bits when the condition was met (before clearing) or when the time ran out.
uint32_t kn_event_group_wait_bits(
    KnEventGroup* group,
    uint32_t bits,
    bool clear_on_exit,
    bool wait_all,
    KnTick timeout);
// From an interrupt the change is handed to the timer task; false when its
// command queue is full.
bool kn_event_group_set_bits_from_isr(KnEventGroup* group, uint32_t bits, bool* switch_needed);
bool kn_event_group_clear_bits_from_isr(KnEventGroup* group, uint32_t bits);

// ----- Stream buffers ------------------------------------------------------

struct KnStreamBuffer {
    uint8_t* storage; // size + 1 bytes
    uint32_t length; // size + 1
    uint32_t head; // next byte to read
    uint32_t tail; // next byte to write
    uint32_t trigger_level;
    KnTask* receiver; // blocked reader
    KnTask* sender; // blocked writer
};

KnStreamBuffer* kn_stream_buffer_create_static(
    uint32_t size,
    uint32_t trigger_level,
    uint8_t* storage,
    KnStreamBuffer* stream);
// Waits up to timeout for room for the whole block, then stores what fits.
size_t kn_stream_buffer_send(KnStreamBuffer* stream, const void* data, size_t length, KnTick timeout);
size_t kn_stream_buffer_send_from_isr(
    KnStreamBuffer* stream,
    const void* data,
    size_t length,
    bool* switch_needed);
// Waits up to timeout while the buffer is empty; a blocked reader is woken
// once the trigger level is reached. Returns the bytes read.
size_t kn_stream_buffer_receive(KnStreamBuffer* stream, void* data, size_t length, KnTick timeout);
size_t kn_stream_buffer_receive_from_isr(
    KnStreamBuffer* stream,
    void* data,
    size_t length,
    bool* switch_needed);
size_t kn_stream_buffer_available(KnStreamBuffer* stream);
size_t kn_stream_buffer_space(KnStreamBuffer* stream);

// ----- Software timers -----------------------------------------------------

struct KnTimer;
typedef void (*KnTimerCallback)(KnTimer* timer);

struct KnTimer {
    KnListNode node; // in the timer task's active list, keyed by expiry
    KnTick period;
    bool auto_reload;
    bool active;
    void* id;
    KnTimerCallback callback;
};

KnTimer* kn_timer_create_static(
    KnTick period,
    bool auto_reload,
    void* id,
    KnTimerCallback callback,
    KnTimer* timer);
// Commands go through the timer task's queue; `wait` bounds the wait for room.
bool kn_timer_start(KnTimer* timer, KnTick wait);
bool kn_timer_stop(KnTimer* timer, KnTick wait);
// Sets the period and (re)starts the timer.
bool kn_timer_change_period(KnTimer* timer, KnTick period, KnTick wait);
bool kn_timer_is_active(KnTimer* timer);
void* kn_timer_get_id(KnTimer* timer);

typedef void (*KnPendedFunction)(void* parameter1, uint32_t parameter2);
// Runs a function in the timer task.
bool kn_timer_pend_function(KnPendedFunction function, void* p1, uint32_t p2, KnTick wait);
bool kn_timer_pend_function_from_isr(KnPendedFunction function, void* p1, uint32_t p2, bool* switch_needed);
KnTask* kn_timer_task(void);
