/*
 * Implements the file stream kind: each operation in the table forwards to one storage File owned
 * by the FileStream. The FileStream's first member is the Stream base, so a Stream* can be cast
 * back, and as_file_stream guards every such cast by checking the table pointer. Seeks are clipped
 * to the range from 0 to the size and answer false when clipped. Delete-and-insert builds the new
 * content in a scratch file under the ext root, copies it back over the original and truncates
 * what is left.
 */
#include "toolbox/stream/file_stream.h"

#include "toolbox/stream/stream_i.h"
#include "vora/core/check.h"
#include "vora/core/memmgr.h"

namespace {

// base must stay the first member: as_file_stream turns a Stream* back into a FileStream* with a
// plain cast, and file_stream_alloc hands out &base.
struct FileStream {
    Stream base;
    Storage* storage;
    // Allocated with the stream and released only in file_stream_free; open and close act on this
    // same File.
    File* file;
};

FileStream* as_file_stream(Stream* stream);

// The File is released before the object that holds the pointer to it.
void file_stream_free(Stream* stream) {
    FileStream* file_stream = as_file_stream(stream);
    storage_file_free(file_stream->file);
    vora_free(file_stream);
}

bool file_stream_eof(Stream* stream) {
    return storage_file_eof(as_file_stream(stream)->file);
}

bool file_stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    File* file = as_file_stream(stream)->file;
    // The size is widened to 64 bits so that the size or position plus a negative offset cannot
    // wrap before the range checks below.
    const int64_t size = static_cast<int64_t>(static_cast<size_t>(storage_file_size(file)));
    int64_t target = 0;
    switch(offset_type) {
    case StreamOffsetFromStart:
        target = offset;
        break;
    case StreamOffsetFromEnd:
        target = size + offset;
        break;
    case StreamOffsetFromCurrent:
        target = static_cast<int64_t>(static_cast<size_t>(storage_file_tell(file))) + offset;
        break;
    // An unknown offset type leaves the position at 0 and fails, as a target below zero does.
    default:
        storage_file_seek(file, 0, true);
        return false;
    }
    if(target < 0) {
        storage_file_seek(file, 0, true);
        return false;
    }
    // A target equal to the size is allowed, since that is the end position. Beyond it the
    // position is clipped to the end: offset 10 from the end of a 10-byte file leaves position 10
    // and answers false.
    if(target > size) {
        storage_file_seek(file, static_cast<uint32_t>(size), true);
        return false;
    }
    return storage_file_seek(file, static_cast<uint32_t>(target), true);
}

// Seeking to 0 first matters because truncation cuts the file at the current position; this leaves
// size 0 and position 0.
void file_stream_clean(Stream* stream) {
    File* file = as_file_stream(stream)->file;
    storage_file_seek(file, 0, true);
    storage_file_truncate(file);
}

size_t file_stream_tell(Stream* stream) {
    return static_cast<size_t>(storage_file_tell(as_file_stream(stream)->file));
}

size_t file_stream_size(Stream* stream) {
    return static_cast<size_t>(storage_file_size(as_file_stream(stream)->file));
}

size_t file_stream_write(Stream* stream, const uint8_t* data, size_t size) {
    return storage_file_write(as_file_stream(stream)->file, data, size);
}

size_t file_stream_read(Stream* stream, uint8_t* data, size_t size) {
    return storage_file_read(as_file_stream(stream)->file, data, size);
}

bool file_stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback, void* context);

const StreamVTable file_stream_vtable = {
    file_stream_free, file_stream_eof,   file_stream_clean, file_stream_seek,
    file_stream_tell, file_stream_size, file_stream_write, file_stream_read,
    file_stream_delete_and_insert,
};

// Stops the system for a null stream or one whose table is not the file stream table, so a
// buffered stream handed to file_stream_open is caught here.
FileStream* as_file_stream(Stream* stream) {
    vora_check(stream);
    vora_check(stream->vtable == &file_stream_vtable);
    return reinterpret_cast<FileStream*>(stream);
}

// Everything of delete_and_insert after the scratch file is open.
bool file_stream_rewrite(Stream* stream, Stream* scratch, size_t delete_size, StreamWriteCB write_callback,
                         void* context) {
    // Trace for 10 bytes at position 4 with delete_size 2: tail 6, deleted 2, tail left 4. At
    // position 9 of 11 bytes, delete_size 100 is clipped to 2 and leaves no tail.
    const size_t position = stream_tell(stream);
    size_t tail = stream_size(stream) - position;
    const size_t deleted = delete_size < tail ? delete_size : tail;
    tail -= deleted;

    // The head goes to scratch first, then the callback's bytes, then the tail. The original is
    // overwritten only after all three succeed, so a refusing callback leaves its content
    // unchanged.
    if(!stream_rewind(stream) || stream_copy(stream, scratch, position) != position) {
        return false;
    }
    if(write_callback && !write_callback(scratch, context)) {
        return false;
    }
    // The end of the inserted bytes in scratch is where the stream is left at the end.
    const size_t new_position = stream_tell(scratch);
    // After the head copy the stream sits at position, so a relative seek of deleted skips exactly
    // the removed bytes.
    if(!stream_seek(stream, static_cast<int32_t>(deleted), StreamOffsetFromCurrent) ||
       stream_copy(stream, scratch, tail) != tail) {
        return false;
    }
    const size_t new_size = stream_size(scratch);
    if(!stream_rewind(stream) || !stream_rewind(scratch) || stream_copy(scratch, stream, new_size) != new_size) {
        return false;
    }
    // The stream now sits at new_size; truncating drops the old bytes past it when the new content
    // is shorter.
    if(!storage_file_truncate(as_file_stream(stream)->file)) {
        return false;
    }
    return stream_seek(stream, static_cast<int32_t>(new_position), StreamOffsetFromStart);
}

bool file_stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback, void* context) {
    FileStream* file_stream = as_file_stream(stream);
    VoraString* name = vora_string_alloc();
    // The scratch name comes from storage_get_next_filename under the ext root, with base .scratch
    // and extension .pad; the test shows that an existing .scratch.pad survives.
    storage_get_next_filename(file_stream->storage, STORAGE_EXT_PATH_PREFIX, ".scratch", ".pad", name, 255);
    VoraString* path = vora_string_alloc_printf(STORAGE_EXT_PATH_PREFIX "/%s.pad", vora_string_get_cstr(name));
    vora_string_free(name);

    Stream* scratch = file_stream_alloc(file_stream->storage);
    // CREATE_NEW makes the open fail rather than reuse a file that already exists, and the rewrite
    // runs only when the open succeeded.
    bool result = file_stream_open(scratch, vora_string_get_cstr(path), FSAM_READ_WRITE, FSOM_CREATE_NEW) &&
                  file_stream_rewrite(stream, scratch, delete_size, write_callback, context);
    // Freeing the scratch stream releases its File before the path is removed; the removal runs
    // whether or not the rewrite succeeded.
    stream_free(scratch);
    storage_simply_remove(file_stream->storage, vora_string_get_cstr(path));
    vora_string_free(path);
    return result;
}

} // namespace

// The File is allocated here but not opened, so the stream starts closed.
Stream* file_stream_alloc(Storage* storage) {
    vora_check(storage);
    auto* file_stream = static_cast<FileStream*>(vora_malloc(sizeof(FileStream)));
    file_stream->base.vtable = &file_stream_vtable;
    file_stream->storage = storage;
    file_stream->file = storage_file_alloc(storage);
    return &file_stream->base;
}

bool file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    return storage_file_open(as_file_stream(stream)->file, path, access_mode, open_mode);
}

bool file_stream_close(Stream* stream) {
    return storage_file_close(as_file_stream(stream)->file);
}
