#pragma once
// Buffered file stream: a file stream behind a 1024-byte cache, so that
// reading or writing a file in small pieces does not cost one storage request
// per piece. Written bytes stay in the cache until it fills, or until sync,
// close, free, a read past them or a seek outside the cache.
#include "services/storage/storage.h"
#include "toolbox/stream/stream.h"

Stream* buffered_file_stream_alloc(Storage* storage);
// Open, close and sync stop the system for a stream of another kind.
bool buffered_file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);
// Writes pending bytes first; when that fails the file stays open and the
// answer is false.
bool buffered_file_stream_close(Stream* stream);
// Writes pending bytes to the file.
bool buffered_file_stream_sync(Stream* stream);
