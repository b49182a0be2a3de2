/*
 * Holds a window of up to 1024 bytes of a stream, with a cursor. Only fill and flush touch the
 * stream, and they read into or write out the whole held range at the stream's current position.
 * Reads, writes and seeks act only inside the window and answer how much they managed.
 */
#include "toolbox/stream/stream_cache.h"

#include <cstring>

#include "vora/core/check.h"
#include "vora/core/memmgr.h"

struct StreamCache {
    uint8_t data[STREAM_CACHE_SIZE];
    // Count of valid bytes in data; position never exceeds it, which the calls below check.
    size_t data_size;
    size_t position;
};

StreamCache* stream_cache_alloc(void) {
    return static_cast<StreamCache*>(vora_malloc(sizeof(StreamCache)));
}

void stream_cache_free(StreamCache* cache) {
    vora_check(cache);
    vora_free(cache);
}

void stream_cache_drop(StreamCache* cache) {
    vora_check(cache);
    cache->data_size = 0;
    cache->position = 0;
}

bool stream_cache_at_end(StreamCache* cache) {
    vora_check(cache);
    vora_check(cache->position <= cache->data_size);
    return cache->position == cache->data_size;
}

size_t stream_cache_size(StreamCache* cache) {
    vora_check(cache);
    return cache->data_size;
}

size_t stream_cache_pos(StreamCache* cache) {
    vora_check(cache);
    return cache->position;
}

size_t stream_cache_fill(StreamCache* cache, Stream* stream) {
    vora_check(cache);
    cache->data_size = stream_read(stream, cache->data, STREAM_CACHE_SIZE);
    cache->position = 0;
    return cache->data_size;
}

bool stream_cache_flush(StreamCache* cache, Stream* stream) {
    vora_check(cache);
    // Writes at the stream's current position, so the caller must have the stream where the
    // cache's first byte belongs.
    const size_t written = stream_write(stream, cache->data, cache->data_size);
    const bool complete = written == cache->data_size;
    // The cache is dropped even after a short write; only the false answer reports the bytes that
    // were not written.
    stream_cache_drop(cache);
    return complete;
}

size_t stream_cache_read(StreamCache* cache, uint8_t* data, size_t size) {
    vora_check(cache);
    vora_check(cache->position <= cache->data_size);
    const size_t available = cache->data_size - cache->position;
    const size_t count = size < available ? size : available;
    if(count > 0) {
        std::memcpy(data, cache->data + cache->position, count);
        cache->position += count;
    }
    return count;
}

size_t stream_cache_write(StreamCache* cache, const uint8_t* data, size_t size) {
    vora_check(cache);
    vora_check(cache->position <= cache->data_size);
    // Room is counted from the position, not from data_size. A write inside the held bytes
    // overwrites them, and a write past them extends data_size, up to 1024.
    const size_t room = STREAM_CACHE_SIZE - cache->position;
    const size_t count = size < room ? size : room;
    if(count > 0) {
        std::memcpy(cache->data + cache->position, data, count);
        cache->position += count;
    }
    if(cache->position > cache->data_size) {
        cache->data_size = cache->position;
    }
    return count;
}

int32_t stream_cache_seek(StreamCache* cache, int32_t offset) {
    vora_check(cache);
    vora_check(cache->position <= cache->data_size);
    // Example: at position 5 with 10 bytes held, offset -8 moves -5 to position 0, and offset 20
    // moves 5 to position 10.
    const int32_t lowest = -static_cast<int32_t>(cache->position);
    const int32_t highest = static_cast<int32_t>(cache->data_size - cache->position);
    const int32_t moved = offset < lowest ? lowest : (offset > highest ? highest : offset);
    cache->position = static_cast<size_t>(static_cast<int32_t>(cache->position) + moved);
    return moved;
}
