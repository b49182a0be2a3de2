#pragma once
// Streams: a seekable byte sequence behind one table of operations, so that
// text and record readers are written once for any backing. Kinds: the file
// stream (file_stream.h) and the buffered file stream
// (buffered_file_stream.h). Positions and sizes are 32-bit here.
//
// A stream belongs to one thread. A null stream stops the system.
#include <cstddef>
#include <cstdint>

#include "vora/core/vora_string.h"

typedef struct Stream Stream;

typedef enum : uint8_t {
    StreamOffsetFromCurrent = 0,
    StreamOffsetFromStart = 1,
    StreamOffsetFromEnd = 2,
} StreamOffset;

typedef enum : uint8_t {
    StreamDirectionForward = 0,
    StreamDirectionBackward = 1,
} StreamDirection;

// Writes the inserted content into the stream it is given; false aborts.
typedef bool (*StreamWriteCB)(Stream* stream, void* context);

// Releases the stream and everything it owns (an open file is closed).
void stream_free(Stream* stream);
bool stream_eof(Stream* stream);
// Empties the stream: size 0, position 0.
void stream_clean(Stream* stream);
// False when the target lies outside the stream (the position is then
// clipped to its start or end) or the move failed.
bool stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type);
size_t stream_tell(Stream* stream);
size_t stream_size(Stream* stream);
size_t stream_write(Stream* stream, const uint8_t* data, size_t size);
size_t stream_read(Stream* stream, uint8_t* data, size_t size);
// Replaces delete_size bytes at the position (fewer at the end) by what
// write_callback writes (nothing when it is null); the stream is left after
// the inserted bytes. Rewrites the whole file: meant for small files.
bool stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback, void* context);

// Seeks to 0 from the start.
bool stream_rewind(Stream* stream);
// The next line into line: its line feed kept, every carriage return
// dropped; the stream is left after the line feed. The last line of a
// file comes without a line feed. False when nothing was left.
bool stream_read_line(Stream* stream, VoraString* line);
// Moves onto the next occurrence of c after the current byte, or the nearest
// one before it; when there is none, the position stays and the answer is
// false.
bool stream_seek_to_char(Stream* stream, char c, StreamDirection direction);
bool stream_seek_to_char_forward(Stream* stream, char c);
bool stream_seek_to_char_backward(Stream* stream, char c);
// Copies size bytes in 512-byte pieces; answers the bytes copied (whole
// pieces only: a short piece ends the copy and is not written).
size_t stream_copy(Stream* from, Stream* to, size_t size);
