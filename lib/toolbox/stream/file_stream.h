#pragma once
// File stream: a stream over one storage File it owns. Created closed,
// opened once, closed, freed (freeing an open stream closes it). The File's
// error_id tells the storage error of a failed operation.
#include "services/storage/storage.h"
#include "toolbox/stream/stream.h"

Stream* file_stream_alloc(Storage* storage);
// Open and close stop the system for a stream of another kind.
bool file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);
bool file_stream_close(Stream* stream);
