// Queues, and the semaphores and mutexes built on them.
#include <cstring>

#include "kernel/kn_internal.h"
#include "kernel/kn_objects.h"
#include "kernel/kn_port.h"

using namespace kn;

// Zeroes the whole object first, so count, both indices, holder and recursion start at 0. Storage
// may be null only when item_size is 0, as for semaphores and mutexes, where count alone carries
// the state.
static KnQueue* queue_init(KnQueue* queue, uint32_t length, uint32_t item_size, uint8_t* storage, KnQueueKind kind) {
    ensure_initialised();
    kn_assert(queue && length > 0);
    kn_assert(item_size == 0 || storage);
    memset(queue, 0, sizeof(*queue));
    kn_list_init(&queue->senders);
    kn_list_init(&queue->receivers);
    queue->storage = storage;
    queue->length = length;
    queue->item_size = item_size;
    queue->kind = kind;
    return queue;
}

// The write index moves only when bytes are actually copied. For zero-size items only count
// changes. Example: with length 4, write_index 3 wraps to 0 after this copy.
static void copy_in(KnQueue* queue, const void* item) {
    if(queue->item_size && queue->storage && item) {
        memcpy(queue->storage + (size_t)queue->write_index * queue->item_size, item, queue->item_size);
        queue->write_index = (queue->write_index + 1) % queue->length;
    }
    queue->count++;
}

static void copy_out(KnQueue* queue, void* item) {
    if(queue->item_size && queue->storage && item) {
        memcpy(item, queue->storage + (size_t)queue->read_index * queue->item_size, queue->item_size);
        queue->read_index = (queue->read_index + 1) % queue->length;
    }
    queue->count--;
}

KnQueue* kn_queue_create_static(uint32_t length, uint32_t item_size, uint8_t* storage, KnQueue* queue) {
    return queue_init(queue, length, item_size, storage, KnQueueKindQueue);
}

// The deadline is fixed once, before the loop, so a task that is woken and then finds the queue
// full again waits only for the ticks that are left. Example: timeout 10 at tick 100 gives
// deadline 110; woken at tick 104 with no room, it blocks again for 6.
bool kn_queue_send(KnQueue* queue, const void* item, KnTick timeout) {
    kn_assert(queue && (item || queue->item_size == 0));
    kn_assert(queue->kind != KnQueueKindMutex && queue->kind != KnQueueKindRecursiveMutex);
    assert_can_block(timeout);
    uint64_t deadline = deadline_after(timeout);
    kn_enter_critical();
    for(;;) {
        if(queue->count < queue->length) {
            copy_in(queue, item);
            // Only the highest-priority waiter is readied. A reschedule is asked for only when
            // that waiter outranks the running task.
            if(wake_first(&queue->receivers)) request_yield();
            kn_exit_critical();
            return true;
        }
        KnTick left = remaining(deadline);
        if(left == 0) {
            kn_exit_critical();
            return false;
        }
        // This only files the task as blocked. After the critical section is left and re-entered,
        // the loop checks the condition again, because being woken does not reserve the slot. A
        // timed-out wake ends with left equal to 0.
        block_current(&queue->senders, left);
        kn_exit_critical();
        kn_enter_critical();
    }
}

// Never blocks. This only ever sets *switch_needed to true and never clears it, so the caller
// starts it at false and passes it to kn_yield_from_isr.
bool kn_queue_send_from_isr(KnQueue* queue, const void* item, bool* switch_needed) {
    kn_assert(queue && (item || queue->item_size == 0));
    uint32_t saved = kn_mask_from_isr();
    bool sent = false;
    if(queue->count < queue->length) {
        copy_in(queue, item);
        if(wake_first(&queue->receivers) && switch_needed) *switch_needed = true;
        sent = true;
    }
    kn_unmask_from_isr(saved);
    return sent;
}

bool kn_queue_receive(KnQueue* queue, void* item, KnTick timeout) {
    kn_assert(queue && (item || queue->item_size == 0));
    kn_assert(queue->kind != KnQueueKindMutex && queue->kind != KnQueueKindRecursiveMutex);
    assert_can_block(timeout);
    uint64_t deadline = deadline_after(timeout);
    kn_enter_critical();
    for(;;) {
        if(queue->count > 0) {
            copy_out(queue, item);
            if(wake_first(&queue->senders)) request_yield();
            kn_exit_critical();
            return true;
        }
        KnTick left = remaining(deadline);
        if(left == 0) {
            kn_exit_critical();
            return false;
        }
        block_current(&queue->receivers, left);
        kn_exit_critical();
        kn_enter_critical();
    }
}

bool kn_queue_receive_from_isr(KnQueue* queue, void* item, bool* switch_needed) {
    kn_assert(queue && (item || queue->item_size == 0));
    uint32_t saved = kn_mask_from_isr();
    bool received = false;
    if(queue->count > 0) {
        copy_out(queue, item);
        if(wake_first(&queue->senders) && switch_needed) *switch_needed = true;
        received = true;
    }
    kn_unmask_from_isr(saved);
    return received;
}

uint32_t kn_queue_count(KnQueue* queue) {
    kn_assert(queue);
    return queue->count;
}

uint32_t kn_queue_space(KnQueue* queue) {
    kn_assert(queue);
    return queue->length - queue->count;
}

// ----- Semaphores ------------------------------------------------------------

KnQueue* kn_semaphore_create_binary_static(KnQueue* queue) {
    // Length 1 with count 0, so the semaphore starts empty. The first take waits for a give.
    return queue_init(queue, 1, 0, nullptr, KnQueueKindBinarySemaphore);
}

KnQueue* kn_semaphore_create_counting_static(uint32_t max_count, uint32_t initial, KnQueue* queue) {
    kn_assert(max_count > 0 && initial <= max_count);
    queue_init(queue, max_count, 0, nullptr, KnQueueKindCountingSemaphore);
    // Count is set after queue_init because queue_init zeroes it. Example: max 5, initial 2 lets
    // two takes succeed at once, and gives succeed until count reaches 5.
    queue->count = initial;
    return queue;
}

bool kn_semaphore_give(KnQueue* semaphore) {
    // Timeout 0 never blocks: a give on a full semaphore returns false at once.
    return kn_queue_send(semaphore, nullptr, 0);
}

bool kn_semaphore_give_from_isr(KnQueue* semaphore, bool* switch_needed) {
    return kn_queue_send_from_isr(semaphore, nullptr, switch_needed);
}

bool kn_semaphore_take(KnQueue* semaphore, KnTick timeout) {
    return kn_queue_receive(semaphore, nullptr, timeout);
}

bool kn_semaphore_take_from_isr(KnQueue* semaphore, bool* switch_needed) {
    return kn_queue_receive_from_isr(semaphore, nullptr, switch_needed);
}

// ----- Mutexes ---------------------------------------------------------------

KnQueue* kn_mutex_create_static(KnQueue* queue) {
    // A count of 1 marks the mutex as free; taking it sets count to 0.
    queue_init(queue, 1, 0, nullptr, KnQueueKindMutex);
    queue->count = 1;
    return queue;
}

KnQueue* kn_mutex_create_recursive_static(KnQueue* queue) {
    queue_init(queue, 1, 0, nullptr, KnQueueKindRecursiveMutex);
    queue->count = 1;
    return queue;
}

// Before the scheduler runs, the start-up code owns what it takes.
static KnTask boot_owner;

// Before the scheduler runs, g.current is null, so boot_owner stands in as holder and keeps
// mutexes_held balanced.
static KnTask* mutex_caller() {
    return g.current ? g.current : &boot_owner;
}

static bool is_mutex(KnQueue* queue) {
    return queue->kind == KnQueueKindMutex || queue->kind == KnQueueKindRecursiveMutex;
}

// After a waiter gave up, the holder keeps only the priority still owed to
// the remaining waiters (when this is the only mutex it holds).
static void disinherit_after_timeout(KnQueue* mutex) {
    // Works only when the holder holds just this mutex, since otherwise part of its boost may be
    // owed to waiters on another mutex. The waiters list is sorted so the first waiter has the
    // highest priority. Example: base 2, boosted to 5 by a waiter that gave up, remaining top
    // waiter 3, so the holder drops to 3.
    KnTask* holder = mutex->holder;
    if(!holder || holder->mutexes_held != 1) return;
    uint8_t wanted = holder->base_priority;
    KnListNode* first = kn_list_first(&mutex->receivers);
    if(first) {
        uint8_t waiter = ((KnTask*)first->owner)->priority;
        if(waiter > wanted) wanted = waiter;
    }
    if(wanted != holder->priority) {
        set_effective_priority(holder, wanted);
        request_yield();
    }
}

bool kn_mutex_take(KnQueue* mutex, KnTick timeout) {
    kn_assert(mutex && is_mutex(mutex));
    assert_can_block(timeout);
    uint64_t deadline = deadline_after(timeout);
    bool waited = false;
    kn_enter_critical();
    KnTask* self = mutex_caller();
    for(;;) {
        // Checked before count, because the holder of a recursive mutex sees count 0 and would
        // otherwise block on itself.
        if(mutex->kind == KnQueueKindRecursiveMutex && mutex->holder == self) {
            mutex->recursion++;
            kn_exit_critical();
            return true;
        }
        if(mutex->count > 0) {
            mutex->count = 0;
            mutex->holder = self;
            mutex->recursion = 1;
            // mutexes_held decides in kn_mutex_give and disinherit_after_timeout whether the
            // holder may return to its base priority.
            self->mutexes_held++;
            kn_exit_critical();
            return true;
        }
        KnTick left = remaining(deadline);
        if(left == 0) {
            // Only a pass that boosted the holder and blocked has anything to undo. A timeout of 0
            // fails on the first pass with waited still false.
            if(waited) disinherit_after_timeout(mutex);
            kn_exit_critical();
            return false;
        }
        KnTask* holder = mutex->holder;
        // Priority inheritance: the holder is raised to the caller's priority.
        // set_effective_priority moves it in its ready list or waiters list.
        if(holder && holder->priority < self->priority) {
            set_effective_priority(holder, self->priority);
        }
        waited = true;
        block_current(&mutex->receivers, left);
        kn_exit_critical();
        kn_enter_critical();
    }
}

// A caller that is not the holder gets false and changes nothing. The woken waiter is not given
// ownership; it takes the mutex on its next pass through the loop in kn_mutex_take, where count is
// now 1.
bool kn_mutex_give(KnQueue* mutex) {
    kn_assert(mutex && is_mutex(mutex));
    kn_enter_critical();
    KnTask* self = mutex_caller();
    if(mutex->holder != self) {
        kn_exit_critical();
        return false;
    }
    // For a plain mutex recursion is always 1 here, so this falls through to the release.
    if(--mutex->recursion > 0) {
        kn_exit_critical();
        return true;
    }
    mutex->holder = nullptr;
    mutex->count = 1;
    self->mutexes_held--;
    // The base priority comes back only after the last held mutex is given, so a boost owed
    // through another mutex is kept.
    if(self->mutexes_held == 0 && self->priority != self->base_priority) {
        set_effective_priority(self, self->base_priority);
        request_yield();
    }
    if(wake_first(&mutex->receivers)) request_yield();
    kn_exit_critical();
    return true;
}

KnTask* kn_mutex_holder(KnQueue* mutex) {
    kn_assert(mutex && is_mutex(mutex));
    return mutex->holder;
}
