#pragma once
// Decompressing readers: turn a heatshrink or gzip stream, read through a
// callback, into a forward-readable byte source.
//
// The heatshrink kind fills every read completely or fails; the gzip kind
// answers fewer bytes than asked only at the end of the stream. Seeking goes
// forward by decoding and discarding, or back to 0 through reset (the caller
// also moves its source back to the start of the compressed data).
#include <cstddef>
#include <cstdint>

typedef enum : uint8_t {
    CompressTypeHeatshrink = 0,
    CompressTypeGzip = 1,
    CompressTypeMax = 2,
} CompressType;

typedef struct {
    uint16_t window_sz2;
    uint16_t lookahead_sz2;
    uint16_t input_buffer_sz;
} CompressConfigHeatshrink;

// Reads up to size compressed bytes into buffer: the count, 0 at the end of
// the input, negative on an error.
typedef int32_t (*CompressIoCallback)(void* context, uint8_t* buffer, size_t size);

typedef struct CompressStreamDecoder CompressStreamDecoder;

// Heatshrink needs a configuration; gzip takes none. Answers null when the
// decoder cannot be made: a window or lookahead the heatshrink decoder does
// not accept, or a failed inflater set-up (logged). Any other type stops the
// system ("Unimplemented").
CompressStreamDecoder* compress_stream_decoder_alloc(CompressType type, const CompressConfigHeatshrink* config,
                                                     CompressIoCallback read_cb, void* read_context);
void compress_stream_decoder_free(CompressStreamDecoder* decoder);

// Decompressed bytes into buffer: the count, or -1 on an error (a failing
// source, corrupt data, and for heatshrink also a request the stream cannot
// fill).
int32_t compress_stream_decoder_read(CompressStreamDecoder* decoder, uint8_t* buffer, size_t size);
// Moves forward to a position of the decompressed stream by decoding and
// discarding; a position behind the current one stops the system.
bool compress_stream_decoder_seek(CompressStreamDecoder* decoder, size_t position);
// Decompressed bytes delivered so far.
size_t compress_stream_decoder_tell(CompressStreamDecoder* decoder);
// Back to the state right after allocation; the caller rewinds the source.
bool compress_stream_decoder_reset(CompressStreamDecoder* decoder);
// Decodes and discards the rest of the stream and answers whether it ended as
// its format requires: for gzip, the end of the deflate data followed by a
// trailer whose check value and length match (a stream cut short or damaged
// anywhere fails here even when every byte asked for came); heatshrink has no
// end marker and no check value, so it answers true.
bool compress_stream_decoder_finish(CompressStreamDecoder* decoder);
