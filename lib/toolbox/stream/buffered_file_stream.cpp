// While reading, the cache holds the file's bytes from the cache start on and
// the file is at the end of the cached bytes. While sync_pending, the cache
// holds bytes to be written at the cache start and the file is at the cache
// start.
#include "toolbox/stream/buffered_file_stream.h"

#include "toolbox/stream/file_stream.h"
#include "toolbox/stream/stream_cache.h"
#include "toolbox/stream/stream_i.h"
#include "vora/core/check.h"
#include "vora/core/memmgr.h"

namespace {

// base comes first so a Stream pointer can be cast back. sync_pending selects which of the two
// cache layouts described at the top holds.
struct BufferedFileStream {
    Stream base;
    Stream* file_stream;
    StreamCache* cache;
    bool sync_pending;
};

// Declared ahead because it checks against buffered_vtable, which is defined later.
BufferedFileStream* as_buffered(Stream* stream);

// Leaves read mode: the file goes back to the logical position.
bool buffered_unread(BufferedFileStream* stream) {
    bool result = true;
    const size_t size = stream_cache_size(stream->cache);
    const size_t position = stream_cache_pos(stream->cache);
    // Moves the file back over cached bytes not yet consumed. With 100 cached and position 40, the
    // file goes back 60.
    if(size > 0 && position < size) {
        result = stream_seek(stream->file_stream, -static_cast<int32_t>(size - position), StreamOffsetFromCurrent);
    }
    stream_cache_drop(stream->cache);
    return result;
}

// Leaves write mode: the cache goes to the file, and the file to the logical
// position.
bool buffered_flush(BufferedFileStream* stream) {
    const size_t size = stream_cache_size(stream->cache);
    const size_t position = stream_cache_pos(stream->cache);
    bool result = stream_cache_flush(stream->cache, stream->file_stream);
    if(result && position < size) {
        // The flush leaves the file past all cached bytes, so it is taken back over those lying
        // after the logical position.
        result = stream_seek(stream->file_stream, -static_cast<int32_t>(size - position), StreamOffsetFromCurrent);
    }
    // Cleared even on failure, so the cached bytes are not written again.
    stream->sync_pending = false;
    return result;
}

bool buffered_leave_cache(BufferedFileStream* stream) {
    return stream->sync_pending ? buffered_flush(stream) : buffered_unread(stream);
}

void buffered_free(Stream* base) {
    BufferedFileStream* stream = as_buffered(base);
    // Pending writes are flushed before the file stream is released. Its result is ignored.
    if(stream->sync_pending) {
        buffered_flush(stream);
    }
    stream_free(stream->file_stream);
    stream_cache_free(stream->cache);
    vora_free(stream);
}

bool buffered_eof(Stream* base) {
    BufferedFileStream* stream = as_buffered(base);
    if(stream->sync_pending) {
        // At the end when nothing written or stored lies after the position.
        return stream_cache_at_end(stream->cache) &&
               stream_tell(stream->file_stream) + stream_cache_size(stream->cache) >=
                   stream_size(stream->file_stream);
    }
    // In read mode, the end needs both the file at its end and every cached byte consumed.
    return stream_eof(stream->file_stream) && stream_cache_at_end(stream->cache);
}

void buffered_clean(Stream* base) {
    BufferedFileStream* stream = as_buffered(base);
    stream->sync_pending = false;
    // Cached writes are dropped unwritten.
    stream_cache_drop(stream->cache);
    stream_clean(stream->file_stream);
}

bool buffered_seek(Stream* base, int32_t offset, StreamOffset offset_type) {
    BufferedFileStream* stream = as_buffered(base);
    if(offset_type == StreamOffsetFromCurrent) {
        // The cache moves within its own bytes and returns how far it went; only the rest reaches
        // the file. Reading with 100 cached at position 90, a seek of -150 moves -90, leaving -60.
        // Subtracting 100 gives -160 from the file position, which lands 60 before the cache
        // start.
        const int32_t moved = stream_cache_seek(stream->cache, offset);
        offset -= moved;
        if(offset == 0) {
            return true;
        }
        // While reading, the file is ahead of the cache start by the cached
        // size. While writing, the flush below already puts the file at the
        // cache position, so nothing is to be subtracted.
        if(offset < 0 && !stream->sync_pending) {
            offset -= static_cast<int32_t>(stream_cache_size(stream->cache));
        }
    }
    if(stream->sync_pending) {
        if(!buffered_flush(stream)) {
            return false;
        }
    } else {
        stream_cache_drop(stream->cache);
    }
    return stream_seek(stream->file_stream, offset, offset_type);
}

size_t buffered_tell(Stream* base) {
    BufferedFileStream* stream = as_buffered(base);
    const size_t file_position = stream_tell(stream->file_stream);
    if(stream->sync_pending) {
        return file_position + stream_cache_pos(stream->cache);
    }
    // With the file at 1100, 100 bytes cached and the cache at 40, the logical position is 1040.
    return file_position - stream_cache_size(stream->cache) + stream_cache_pos(stream->cache);
}

size_t buffered_size(Stream* base) {
    BufferedFileStream* stream = as_buffered(base);
    const size_t file_size = stream_size(stream->file_stream);
    if(stream->sync_pending) {
        const size_t written_end = stream_tell(stream->file_stream) + stream_cache_size(stream->cache);
        // Pending writes past the file's end already count toward the size.
        return written_end > file_size ? written_end : file_size;
    }
    return file_size;
}

size_t buffered_write(Stream* base, const uint8_t* data, size_t size) {
    BufferedFileStream* stream = as_buffered(base);
    // Leaving read mode first puts the file at the logical position, where the cache will start.
    if(!stream->sync_pending && !buffered_unread(stream)) {
        return 0;
    }
    size_t done = 0;
    for(;;) {
        // Set again on every turn because a flush clears it.
        stream->sync_pending = true;
        done += stream_cache_write(stream->cache, data + done, size - done);
        if(done == size) {
            break;
        }
        // A full cache is flushed and the loop continues. A failed flush ends it with a short
        // count.
        if(!buffered_flush(stream)) {
            break;
        }
    }
    return done;
}

size_t buffered_read(Stream* base, uint8_t* data, size_t size) {
    BufferedFileStream* stream = as_buffered(base);
    size_t done = 0;
    for(;;) {
        done += stream_cache_read(stream->cache, data + done, size - done);
        if(done == size) {
            break;
        }
        // Pending writes go out before a refill, so the cache then holds file bytes.
        if(stream->sync_pending && !buffered_flush(stream)) {
            break;
        }
        // Nothing filled means the file's end or a failure, so the read returns short.
        if(stream_cache_fill(stream->cache, stream->file_stream) == 0) {
            break;
        }
    }
    return done;
}

bool buffered_delete_and_insert(Stream* base, size_t delete_size, StreamWriteCB write_callback, void* context) {
    BufferedFileStream* stream = as_buffered(base);
    // The file stream must be at the logical position, with no cached state, before it is edited.
    if(!buffered_leave_cache(stream)) {
        return false;
    }
    return stream_delete_and_insert(stream->file_stream, delete_size, write_callback, context);
}

const StreamVTable buffered_vtable = {
    buffered_free, buffered_eof,   buffered_clean, buffered_seek,
    buffered_tell, buffered_size, buffered_write, buffered_read,
    buffered_delete_and_insert,
};

BufferedFileStream* as_buffered(Stream* stream) {
    vora_check(stream);
    // The vtable pointer identifies buffered streams, so any other stream stops the system.
    vora_check(stream->vtable == &buffered_vtable);
    return reinterpret_cast<BufferedFileStream*>(stream);
}

} // namespace

Stream* buffered_file_stream_alloc(Storage* storage) {
    auto* stream = static_cast<BufferedFileStream*>(vora_malloc(sizeof(BufferedFileStream)));
    stream->base.vtable = &buffered_vtable;
    stream->file_stream = file_stream_alloc(storage);
    stream->cache = stream_cache_alloc();
    stream->sync_pending = false;
    return &stream->base;
}

bool buffered_file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    BufferedFileStream* buffered = as_buffered(stream);
    return file_stream_open(buffered->file_stream, path, access_mode, open_mode);
}

bool buffered_file_stream_close(Stream* stream) {
    BufferedFileStream* buffered = as_buffered(stream);
    // Unread or pending bytes are settled first. If that fails, the file is left open.
    if(!buffered_leave_cache(buffered)) {
        return false;
    }
    return file_stream_close(buffered->file_stream);
}

bool buffered_file_stream_sync(Stream* stream) {
    BufferedFileStream* buffered = as_buffered(stream);
    // Only pending writes need work. In read mode the call succeeds without touching the file.
    return buffered->sync_pending ? buffered_flush(buffered) : true;
}
