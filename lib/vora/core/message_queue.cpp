/*
 * Puts a kernel queue, an event-loop link and the message storage in a single zero-filled heap
 * block, so one vora_malloc and one vora_free cover the whole object. Put and get work from
 * threads with a timeout, or from interrupt or masked context with timeout 0 only. Each successful
 * put notifies the link's In event and each get its Out event, and the contract at the end lets an
 * event loop find the link and poll the level of either event.
 */
#include "vora/core/message_queue.h"

#include "kernel/kn_objects.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/memmgr.h"

// The link's item pointers start out null because the block is zero-filled; an event loop sets
// them while it watches the queue.
struct VoraMessageQueue {
    KnQueue container;
    VoraEventLoopLink link;
    uint8_t storage[]; // msg_count * msg_size bytes
};

VoraMessageQueue* vora_message_queue_alloc(uint32_t msg_count, uint32_t msg_size) {
    vora_check(!vora_kernel_is_irq_or_masked());
    vora_check(msg_count > 0 && msg_size > 0);
    // The product is taken in 64 bits so that, for example, 70000 messages of 70000 bytes cannot
    // wrap around in 32 bits and slip past the limit.
    uint64_t storage = (uint64_t)msg_count * msg_size;
    vora_check(storage <= 0x7FFFFFFFU);
    // The message storage is the flexible array at the end of the same block.
    VoraMessageQueue* queue = (VoraMessageQueue*)vora_malloc(sizeof(VoraMessageQueue) + (size_t)storage);
    vora_check(kn_queue_create_static(msg_count, msg_size, queue->storage, &queue->container) == &queue->container);
    return queue;
}

void vora_message_queue_free(VoraMessageQueue* queue) {
    vora_check(!vora_kernel_is_irq_or_masked());
    vora_check(queue);
    // Freeing a queue that an event loop still watches fails the check.
    vora_check(queue->link.item_in == nullptr && queue->link.item_out == nullptr);
    vora_free(queue);
}

VoraStatus vora_message_queue_put(VoraMessageQueue* queue, const void* message, uint32_t timeout) {
    vora_check(queue);
    if(!message) return VoraStatusErrorParameter;
    if(vora_kernel_is_irq_or_masked()) {
        // An interrupt handler cannot block, so any nonzero timeout is rejected as a parameter
        // error.
        if(timeout != 0) return VoraStatusErrorParameter;
        bool switch_needed = false;
        if(!kn_queue_send_from_isr(&queue->container, message, &switch_needed)) return VoraStatusErrorResource;
        // Requests a context switch on exit from the interrupt when the send woke a task that
        // should run.
        kn_yield_from_isr(switch_needed);
    } else if(!kn_queue_send(&queue->container, message, timeout)) {
        // With timeout 0 a failure means the queue was full right away, which is reported as a
        // resource error instead of a timeout.
        return timeout ? VoraStatusErrorTimeout : VoraStatusErrorResource;
    }
    vora_event_loop_link_notify(&queue->link, VoraEventLoopEventIn);
    return VoraStatusOk;
}

VoraStatus vora_message_queue_get(VoraMessageQueue* queue, void* message, uint32_t timeout) {
    vora_check(queue);
    if(!message) return VoraStatusErrorParameter;
    if(vora_kernel_is_irq_or_masked()) {
        if(timeout != 0) return VoraStatusErrorParameter;
        bool switch_needed = false;
        if(!kn_queue_receive_from_isr(&queue->container, message, &switch_needed)) return VoraStatusErrorResource;
        kn_yield_from_isr(switch_needed);
    } else if(!kn_queue_receive(&queue->container, message, timeout)) {
        return timeout ? VoraStatusErrorTimeout : VoraStatusErrorResource;
    }
    vora_event_loop_link_notify(&queue->link, VoraEventLoopEventOut);
    return VoraStatusOk;
}

uint32_t vora_message_queue_get_count(VoraMessageQueue* queue) {
    vora_check(queue);
    return kn_queue_count(&queue->container);
}

uint32_t vora_message_queue_get_space(VoraMessageQueue* queue) {
    vora_check(queue);
    if(vora_kernel_is_irq_or_masked()) {
        uint32_t saved = kn_mask_from_isr();
        // In interrupt context the space is capacity minus count, read with interrupts masked so
        // that both values come from one state of the queue.
        uint32_t space = queue->container.length - kn_queue_count(&queue->container);
        kn_unmask_from_isr(saved);
        return space;
    }
    return kn_queue_space(&queue->container);
}

uint32_t vora_message_queue_get_capacity(VoraMessageQueue* queue) {
    vora_check(queue);
    return queue->container.length;
}

uint32_t vora_message_queue_get_message_size(VoraMessageQueue* queue) {
    vora_check(queue);
    return queue->container.item_size;
}

static VoraEventLoopLink* queue_get_link(void* object) {
    return &((VoraMessageQueue*)object)->link;
}

// In is ready while messages are waiting and Out while there is room; any other event crashes.
static bool queue_get_level(void* object, VoraEventLoopEvent event) {
    VoraMessageQueue* queue = (VoraMessageQueue*)object;
    if(event == VoraEventLoopEventIn) return vora_message_queue_get_count(queue) > 0;
    if(event == VoraEventLoopEventOut) return vora_message_queue_get_space(queue) > 0;
    vora_crash();
}

const VoraEventLoopContract vora_message_queue_event_loop_contract = {queue_get_link, queue_get_level};
