/*
 * Generic stream operations. The public calls check the stream for null and dispatch through its
 * table. The helpers for reading lines, searching for a character and copying are built only on
 * those calls, so they behave the same on every kind. Searches read in 32-byte pieces and then
 * seek back to the exact byte; copying moves 512-byte pieces through a heap buffer.
 */
#include "toolbox/stream/stream_i.h"

#include "vora/core/check.h"
#include "vora/core/memmgr.h"

namespace {

// Piece size for line reading and character search, kept small because every byte read past the
// match is undone with a seek.
constexpr size_t kSearchPiece = 32;
// Piece size for stream_copy; the buffer is allocated on the heap for each call.
constexpr size_t kCopyPiece = 512;

} // namespace

// Each public call checks for null here; any checks of the kind itself run inside the table
// function.
void stream_free(Stream* stream) {
    vora_check(stream);
    stream->vtable->free(stream);
}

bool stream_eof(Stream* stream) {
    vora_check(stream);
    return stream->vtable->eof(stream);
}

void stream_clean(Stream* stream) {
    vora_check(stream);
    stream->vtable->clean(stream);
}

bool stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    vora_check(stream);
    return stream->vtable->seek(stream, offset, offset_type);
}

size_t stream_tell(Stream* stream) {
    vora_check(stream);
    return stream->vtable->tell(stream);
}

size_t stream_size(Stream* stream) {
    vora_check(stream);
    return stream->vtable->size(stream);
}

size_t stream_write(Stream* stream, const uint8_t* data, size_t size) {
    vora_check(stream);
    vora_check(data || size == 0);
    return stream->vtable->write(stream, data, size);
}

size_t stream_read(Stream* stream, uint8_t* data, size_t size) {
    vora_check(stream);
    vora_check(data || size == 0);
    return stream->vtable->read(stream, data, size);
}

bool stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback, void* context) {
    vora_check(stream);
    return stream->vtable->delete_and_insert(stream, delete_size, write_callback, context);
}

bool stream_rewind(Stream* stream) {
    return stream_seek(stream, 0, StreamOffsetFromStart);
}

bool stream_read_line(Stream* stream, VoraString* line) {
    vora_check(line);
    // The line is reset first, so after a false answer it is left empty.
    vora_string_reset(line);
    uint8_t piece[kSearchPiece];
    for(;;) {
        const size_t count = stream_read(stream, piece, sizeof(piece));
        if(count == 0) {
            break;
        }
        for(size_t i = 0; i < count; i++) {
            if(piece[i] == '\n') {
                // Leave the stream just after the line feed.
                const int32_t back = -static_cast<int32_t>(count - i - 1);
                if(back != 0 && !stream_seek(stream, back, StreamOffsetFromCurrent)) {
                    return !vora_string_empty(line);
                }
                vora_string_push_back(line, '\n');
                return true;
            }
            // Carriage returns are dropped wherever they stand, not only before a line feed.
            if(piece[i] != '\r') {
                vora_string_push_back(line, static_cast<char>(piece[i]));
            }
        }
    }
    // At the end of the data, a final line without a line feed still counts; an empty read at the
    // end answers false.
    return !vora_string_empty(line);
}

bool stream_seek_to_char_forward(Stream* stream, char c) {
    // The current byte is skipped, so a match under the cursor is never found. From the last byte
    // the seek reaches the end, and the following read gets nothing.
    if(!stream_seek(stream, 1, StreamOffsetFromCurrent)) {
        return false;
    }
    uint8_t piece[kSearchPiece];
    for(;;) {
        const size_t count = stream_read(stream, piece, sizeof(piece));
        for(size_t i = 0; i < count; i++) {
            if(piece[i] == static_cast<uint8_t>(c)) {
                // Seeks back over the match and everything read after it, leaving the position on
                // the match. From 0 with '#' at 40, the piece covering bytes 33 to 64 gives i 7
                // and count 32, so the seek goes back 25 to position 40.
                return stream_seek(stream, -static_cast<int32_t>(count - i), StreamOffsetFromCurrent);
            }
        }
        // A short piece means the end was reached without a match.
        if(count < sizeof(piece)) {
            return false;
        }
    }
}

bool stream_seek_to_char_backward(Stream* stream, char c) {
    size_t anchor = stream_tell(stream);
    if(anchor == 0) {
        return false;
    }
    uint8_t piece[kSearchPiece];
    for(;;) {
        // Scans backward in pieces that end just before anchor, so the byte at the start position
        // is never looked at. From 100 with '#' at 99, anchor becomes 68 and i 32 gives position
        // 99.
        const size_t chunk = anchor < sizeof(piece) ? anchor : sizeof(piece);
        anchor -= chunk;
        // A failed seek inside the range already known stops the system instead of answering
        // false.
        vora_check(stream_seek(stream, static_cast<int32_t>(anchor), StreamOffsetFromStart));
        const size_t count = stream_read(stream, piece, chunk);
        for(size_t i = count; i > 0; i--) {
            if(piece[i - 1] == static_cast<uint8_t>(c)) {
                vora_check(stream_seek(stream, static_cast<int32_t>(anchor + i - 1), StreamOffsetFromStart));
                return true;
            }
        }
        // A piece shorter than 32 only happens when it reaches offset 0. When anchor hits 0 after
        // a full piece, the next chunk is 0, the read returns nothing and the search ends.
        if(count < sizeof(piece)) {
            return false;
        }
    }
}

bool stream_seek_to_char(Stream* stream, char c, StreamDirection direction) {
    const size_t start = stream_tell(stream);
    bool found = false;
    if(direction == StreamDirectionForward) {
        found = stream_seek_to_char_forward(stream, c);
    } else if(direction == StreamDirectionBackward) {
        found = stream_seek_to_char_backward(stream, c);
    }
    // Every failure, including an unknown direction, puts the position back where it started.
    if(!found) {
        stream_seek(stream, static_cast<int32_t>(start), StreamOffsetFromStart);
    }
    return found;
}

size_t stream_copy(Stream* from, Stream* to, size_t size) {
    vora_check(from);
    vora_check(to);
    auto* buffer = static_cast<uint8_t*>(vora_malloc(kCopyPiece));
    size_t copied = 0;
    while(copied < size) {
        const size_t remaining = size - copied;
        const size_t chunk = remaining < kCopyPiece ? remaining : kCopyPiece;
        // A short read ends the copy before anything from that piece is written, though its bytes
        // are already consumed from the source. With 300 bytes left, a copy of 500 answers 0.
        if(stream_read(from, buffer, chunk) != chunk) {
            break;
        }
        if(stream_write(to, buffer, chunk) != chunk) {
            break;
        }
        copied += chunk;
    }
    vora_free(buffer);
    return copied;
}
