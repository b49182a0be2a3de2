/*
 * Moves bytes through a kernel stream buffer whose control block, event loop link and storage
 * share one allocation. Send and receive choose the interrupt or task kernel call, then notify the
 * link. They send In after a send that leaves at least the trigger level available, and Out after
 * any receive that moved bytes. The contract lets an event loop poll the levels. Its In level is
 * true for any available byte, whatever the trigger level.
 */
#include "vora/core/stream_buffer.h"

#include "kernel/kn_objects.h"
#include "vora/core/check.h"
#include "vora/core/memmgr.h"

struct VoraStreamBuffer {
    KnStreamBuffer container;
    VoraEventLoopLink link;
    uint8_t storage[]; // size + 1 bytes
};

VoraStreamBuffer* vora_stream_buffer_alloc(size_t size, size_t trigger_level) {
    // Size and trigger level are passed to the kernel as uint32_t; the upper bound keeps size + 1
    // within that range.
    vora_check(size != 0 && size < 0x7FFFFFFFU);
    // The storage array follows the struct in the same block, sized to match its field comment.
    VoraStreamBuffer* stream = (VoraStreamBuffer*)vora_malloc(sizeof(VoraStreamBuffer) + size + 1);
    KnStreamBuffer* handle =
        kn_stream_buffer_create_static((uint32_t)size, (uint32_t)trigger_level, stream->storage, &stream->container);
    vora_check(handle == &stream->container);
    return stream;
}

void vora_stream_buffer_free(VoraStreamBuffer* stream) {
    vora_check(stream);
    // Both directions of the link must be detached from any event loop before freeing.
    vora_check(stream->link.item_in == nullptr && stream->link.item_out == nullptr);
    vora_free(stream);
}

size_t vora_stream_buffer_send(VoraStreamBuffer* stream, const void* data, size_t length, uint32_t timeout) {
    vora_check(stream);
    size_t sent;
    if(kn_in_isr()) {
        bool switch_needed = false;
        sent = kn_stream_buffer_send_from_isr(&stream->container, data, length, &switch_needed);
        kn_yield_from_isr(switch_needed);
    } else {
        sent = kn_stream_buffer_send(&stream->container, data, length, timeout);
    }
    // For example, with trigger level 4 and 1 byte held, sending 2 leaves 3 and gives no
    // notification. A later send of 1 reaches 4 and notifies In.
    if(sent && kn_stream_buffer_available(&stream->container) >= stream->container.trigger_level) {
        vora_event_loop_link_notify(&stream->link, VoraEventLoopEventIn);
    }
    return sent;
}

size_t vora_stream_buffer_receive(VoraStreamBuffer* stream, void* data, size_t length, uint32_t timeout) {
    vora_check(stream);
    size_t received;
    if(kn_in_isr()) {
        bool switch_needed = false;
        received = kn_stream_buffer_receive_from_isr(&stream->container, data, length, &switch_needed);
        kn_yield_from_isr(switch_needed);
    } else {
        received = kn_stream_buffer_receive(&stream->container, data, length, timeout);
    }
    // Any received byte frees space, so watchers of Out are told. A receive that got nothing
    // notifies no one.
    if(received) vora_event_loop_link_notify(&stream->link, VoraEventLoopEventOut);
    return received;
}

size_t vora_stream_buffer_bytes_available(VoraStreamBuffer* stream) {
    vora_check(stream);
    return kn_stream_buffer_available(&stream->container);
}

static VoraEventLoopLink* stream_get_link(void* object) {
    return &((VoraStreamBuffer*)object)->link;
}

static bool stream_get_level(void* object, VoraEventLoopEvent event) {
    VoraStreamBuffer* stream = (VoraStreamBuffer*)object;
    if(event == VoraEventLoopEventIn) return kn_stream_buffer_available(&stream->container) > 0;
    if(event == VoraEventLoopEventOut) return kn_stream_buffer_space(&stream->container) > 0;
    // Only In and Out are valid; any other event stops the system.
    vora_crash();
}

const VoraEventLoopContract vora_stream_buffer_event_loop_contract = {stream_get_link, stream_get_level};
