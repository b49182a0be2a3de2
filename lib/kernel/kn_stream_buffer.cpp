// Stream buffers: a byte ring for one writer and one reader.
#include <cstring>

#include "kernel/kn_internal.h"
#include "kernel/kn_objects.h"
#include "kernel/kn_port.h"

using namespace kn;

KnStreamBuffer* kn_stream_buffer_create_static(
    uint32_t size,
    uint32_t trigger_level,
    uint8_t* storage,
    KnStreamBuffer* stream) {
    ensure_initialised();
    kn_assert(stream && storage && size > 0);
    memset(stream, 0, sizeof(*stream));
    stream->storage = storage;
    // One spare byte lets head == tail mean empty, so a buffer of size bytes is full at size
    // bytes.
    stream->length = size + 1;
    // The trigger is clamped to between 1 and size. Example: size 8 with trigger 0 gives 1;
    // trigger 20 gives 8.
    stream->trigger_level = trigger_level == 0 ? 1 : trigger_level;
    if(stream->trigger_level > size) stream->trigger_level = size;
    return stream;
}

static size_t available(const KnStreamBuffer* stream) {
    // Example: length 9, head 7 and tail 2 give (2 + 9 - 7) % 9 = 4 bytes.
    return (stream->tail + stream->length - stream->head) % stream->length;
}

static size_t space(const KnStreamBuffer* stream) {
    return stream->length - 1 - available(stream);
}

static size_t write_bytes(KnStreamBuffer* stream, const uint8_t* data, size_t length) {
    // Writes no more than the free space, so a partial write returns fewer than length bytes.
    size_t count = length < space(stream) ? length : space(stream);
    for(size_t i = 0; i < count; i++) {
        stream->storage[stream->tail] = data[i];
        stream->tail = (stream->tail + 1) % stream->length;
    }
    return count;
}

static size_t read_bytes(KnStreamBuffer* stream, uint8_t* data, size_t length) {
    size_t count = length < available(stream) ? length : available(stream);
    for(size_t i = 0; i < count; i++) {
        data[i] = stream->storage[stream->head];
        stream->head = (stream->head + 1) % stream->length;
    }
    return count;
}

// Wakes the blocked reader once the trigger level is reached.
static bool after_write(KnStreamBuffer* stream) {
    // The single reader slot is cleared before waking, so the reader is readied at most once.
    if(stream->receiver && available(stream) >= stream->trigger_level) {
        KnTask* reader = stream->receiver;
        stream->receiver = nullptr;
        return make_ready(reader);
    }
    return false;
}

static bool after_read(KnStreamBuffer* stream) {
    if(stream->sender) {
        KnTask* writer = stream->sender;
        stream->sender = nullptr;
        return make_ready(writer);
    }
    return false;
}

size_t kn_stream_buffer_send(KnStreamBuffer* stream, const void* data, size_t length, KnTick timeout) {
    kn_assert(stream && (data || length == 0));
    assert_can_block(timeout);
    // Capped at capacity so a block larger than the buffer waits only for an empty buffer.
    // Example: size 8 and length 20 wait for 8 free bytes, then write and return 8.
    size_t wanted = length < stream->length - 1 ? length : stream->length - 1;
    uint64_t deadline = deadline_after(timeout);
    kn_enter_critical();
    for(;;) {
        KnTick left = remaining(deadline);
        if(space(stream) >= wanted || left == 0) break;
        // Only one writer may block at a time.
        kn_assert(stream->sender == nullptr);
        stream->sender = g.current;
        block_current(nullptr, left);
        kn_exit_critical();
        kn_enter_critical();
        // Cleared whether the writer was woken by a read or by a timeout.
        stream->sender = nullptr;
    }
    // Writes even after the time ran out, so a send may store only part of the block, or none of
    // it.
    size_t written = write_bytes(stream, (const uint8_t*)data, length);
    if(written && after_write(stream)) request_yield();
    kn_exit_critical();
    return written;
}

size_t kn_stream_buffer_send_from_isr(
    KnStreamBuffer* stream,
    const void* data,
    size_t length,
    bool* switch_needed) {
    kn_assert(stream && (data || length == 0));
    uint32_t saved = kn_mask_from_isr();
    size_t written = write_bytes(stream, (const uint8_t*)data, length);
    if(written && after_write(stream) && switch_needed) *switch_needed = true;
    kn_unmask_from_isr(saved);
    return written;
}

size_t kn_stream_buffer_receive(KnStreamBuffer* stream, void* data, size_t length, KnTick timeout) {
    kn_assert(stream && (data || length == 0));
    assert_can_block(timeout);
    uint64_t deadline = deadline_after(timeout);
    kn_enter_critical();
    for(;;) {
        KnTick left = remaining(deadline);
        // Returns as soon as any byte is present. The trigger level only sets when a writer wakes
        // a blocked reader.
        if(available(stream) > 0 || left == 0) break;
        kn_assert(stream->receiver == nullptr);
        stream->receiver = g.current;
        block_current(nullptr, left);
        kn_exit_critical();
        kn_enter_critical();
        stream->receiver = nullptr;
    }
    // On a timeout with the buffer empty, this reads 0 bytes and no writer is woken.
    size_t read = read_bytes(stream, (uint8_t*)data, length);
    if(read && after_read(stream)) request_yield();
    kn_exit_critical();
    return read;
}

size_t kn_stream_buffer_receive_from_isr(
    KnStreamBuffer* stream,
    void* data,
    size_t length,
    bool* switch_needed) {
    kn_assert(stream && (data || length == 0));
    uint32_t saved = kn_mask_from_isr();
    // Never blocks. A waiting writer is readied after any successful read.
    size_t read = read_bytes(stream, (uint8_t*)data, length);
    if(read && after_read(stream) && switch_needed) *switch_needed = true;
    kn_unmask_from_isr(saved);
    return read;
}

size_t kn_stream_buffer_available(KnStreamBuffer* stream) {
    kn_assert(stream);
    return available(stream);
}

size_t kn_stream_buffer_space(KnStreamBuffer* stream) {
    kn_assert(stream);
    return space(stream);
}
