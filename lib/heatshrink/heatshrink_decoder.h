#pragma once
// Streaming decoder of heatshrink (LZSS) compressed data.
//
// Bit stream, most significant bit first:
//   1 <8-bit byte>                      a literal byte
//   0 <window_sz2 bits> <lookahead_sz2 bits>
//                                       a back-reference: distance back into
//                                       the output and a byte count, each
//                                       stored minus one
// The stream has no header and no end marker; the last byte is padded with
// zero bits. The window starts out filled with zero bytes, so a back-reference
// that reaches before the first output byte copies zeros (the reference
// encoder produces such references). Every bit sequence therefore decodes to
// something: corrupt input gives wrong bytes, never an access outside the
// decoder's buffers.
//
// Use: sink compressed bytes into the decoder, poll decompressed bytes out of
// it, and call finish once the whole input has been sunk to learn whether
// everything has been delivered. The decoder is one heap block (state, input
// buffer and window); decoding allocates nothing.
#include <cstddef>
#include <cstdint>

typedef struct HeatshrinkDecoder HeatshrinkDecoder;

#define HEATSHRINK_WINDOW_SZ2_MIN 4
#define HEATSHRINK_WINDOW_SZ2_MAX 15
#define HEATSHRINK_LOOKAHEAD_SZ2_MIN 3

typedef enum : uint8_t {
    HeatshrinkPollEmpty, // stopped because the sunk input is used up: sink more
    HeatshrinkPollMore, // stopped because the output buffer is full: poll again
} HeatshrinkPollResult;

typedef enum : uint8_t {
    HeatshrinkFinishDone, // all sunk input decoded and delivered
    HeatshrinkFinishMore, // input or output still pending: poll again
} HeatshrinkFinishResult;

// True for a window of 4 to 15 bits and a lookahead of at least 3 bits and
// smaller than the window.
bool heatshrink_decoder_params_valid(uint8_t window_sz2, uint8_t lookahead_sz2);

// Null when the window or lookahead is not accepted (they usually come from a
// file header). input_buffer_size must not be 0.
HeatshrinkDecoder* heatshrink_decoder_alloc(size_t input_buffer_size, uint8_t window_sz2,
                                            uint8_t lookahead_sz2);
void heatshrink_decoder_free(HeatshrinkDecoder* decoder);

// Back to the state right after allocation: window zeroed, input dropped.
void heatshrink_decoder_reset(HeatshrinkDecoder* decoder);

// Copies as much of data as fits into the input buffer; answers the number of
// bytes taken (0 when the buffer is full: poll first).
size_t heatshrink_decoder_sink(HeatshrinkDecoder* decoder, const uint8_t* data, size_t size);

// Decodes into buffer, at most size bytes; *produced is set to the count.
HeatshrinkPollResult heatshrink_decoder_poll(HeatshrinkDecoder* decoder, uint8_t* buffer,
                                             size_t size, size_t* produced);

// Call when no more input will come. Trailing bits that do not complete a
// token are the stream's padding and are ignored.
HeatshrinkFinishResult heatshrink_decoder_finish(HeatshrinkDecoder* decoder);
