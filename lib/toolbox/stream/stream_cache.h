#pragma once
// A 1024-byte window of a stream, used by the buffered file stream: data
// holds data_size valid bytes and position is the cursor within them. A
// position beyond data_size is a broken invariant and stops the system.
#include <cstddef>
#include <cstdint>

#include "toolbox/stream/stream.h"

#define STREAM_CACHE_SIZE 1024U

typedef struct StreamCache StreamCache;

StreamCache* stream_cache_alloc(void);
void stream_cache_free(StreamCache* cache);
// Empty: data_size and position 0.
void stream_cache_drop(StreamCache* cache);
bool stream_cache_at_end(StreamCache* cache);
size_t stream_cache_size(StreamCache* cache);
size_t stream_cache_pos(StreamCache* cache);
// Reads up to 1024 bytes of the stream into the cache, position 0; answers
// the bytes now held.
size_t stream_cache_fill(StreamCache* cache, Stream* stream);
// Writes the held bytes to the stream and drops them; true when all went.
bool stream_cache_flush(StreamCache* cache, Stream* stream);
// Copies from the position on; answers the bytes copied.
size_t stream_cache_read(StreamCache* cache, uint8_t* data, size_t size);
// Copies in at the position as far as the 1024 bytes allow; answers the
// bytes taken.
size_t stream_cache_write(StreamCache* cache, const uint8_t* data, size_t size);
// Moves the position by offset, clipped to the held bytes; answers the
// distance moved.
int32_t stream_cache_seek(StreamCache* cache, int32_t offset);
