/*
 * Decodes a heatshrink (LZSS) stream incrementally: heatshrink_decoder_sink copies compressed
 * bytes into an internal buffer, and heatshrink_decoder_poll reads them most significant bit first
 * through a state machine that emits literals and back-references into the caller's buffer while
 * mirroring every output byte into a ring window. One allocation holds the decoder, the window and
 * the input buffer. Callers alternate sink and poll until poll reports empty, then ask finish
 * whether everything sunk was consumed.
 */
#include "heatshrink/heatshrink_decoder.h"

#include <cstring>

#include "vora/core/check.h"
#include "vora/core/memmgr.h"

namespace {

enum DecoderState : uint8_t {
    DecoderStateTag, // next bit tells literal or back-reference
    DecoderStateLiteral, // 8 bits of a literal byte follow
    DecoderStateDistance, // window_sz2 bits of distance follow
    DecoderStateCount, // lookahead_sz2 bits of count follow
    DecoderStateCopy, // copying a back-reference to the output
};

} // namespace

struct HeatshrinkDecoder {
    uint8_t window_sz2;
    uint8_t lookahead_sz2;
    DecoderState state;
    uint8_t bit_count; // valid bits at the low end of bit_buffer, at most 22
    uint32_t bit_buffer;
    uint32_t window_mask;
    uint32_t head; // next write position in the window
    uint32_t copy_distance; // 1 .. window size
    uint32_t copy_remaining;
    size_t input_size;
    size_t input_length; // bytes held in input
    size_t input_position; // bytes of input already moved into bit_buffer
    uint8_t* input;
    uint8_t* window;
};

bool heatshrink_decoder_params_valid(uint8_t window_sz2, uint8_t lookahead_sz2) {
    // Count bits must be fewer than distance bits; window_sz2 8 allows lookahead values from the
    // minimum up to 7.
    return window_sz2 >= HEATSHRINK_WINDOW_SZ2_MIN && window_sz2 <= HEATSHRINK_WINDOW_SZ2_MAX &&
           lookahead_sz2 >= HEATSHRINK_LOOKAHEAD_SZ2_MIN && lookahead_sz2 < window_sz2;
}

HeatshrinkDecoder* heatshrink_decoder_alloc(size_t input_buffer_size, uint8_t window_sz2,
                                            uint8_t lookahead_sz2) {
    vora_check(input_buffer_size > 0);
    if(!heatshrink_decoder_params_valid(window_sz2, lookahead_sz2)) {
        return nullptr;
    }
    const size_t window_size = size_t{1} << window_sz2;
    // Layout is the decoder header, then 2^window_sz2 window bytes, then the input buffer; the
    // check keeps their sum from wrapping.
    const size_t fixed = sizeof(HeatshrinkDecoder) + window_size;
    vora_check(input_buffer_size <= SIZE_MAX - fixed);

    auto* block = static_cast<uint8_t*>(vora_malloc(fixed + input_buffer_size));
    auto* decoder = reinterpret_cast<HeatshrinkDecoder*>(block);
    decoder->window_sz2 = window_sz2;
    decoder->lookahead_sz2 = lookahead_sz2;
    decoder->window_mask = static_cast<uint32_t>(window_size - 1);
    decoder->input_size = input_buffer_size;
    decoder->window = block + sizeof(HeatshrinkDecoder);
    decoder->input = decoder->window + window_size;
    heatshrink_decoder_reset(decoder);
    return decoder;
}

void heatshrink_decoder_free(HeatshrinkDecoder* decoder) {
    vora_check(decoder);
    // One free releases the window and input too, since they share the block.
    vora_free(decoder);
}

void heatshrink_decoder_reset(HeatshrinkDecoder* decoder) {
    vora_check(decoder);
    decoder->state = DecoderStateTag;
    decoder->bit_count = 0;
    decoder->bit_buffer = 0;
    decoder->head = 0;
    decoder->copy_distance = 0;
    decoder->copy_remaining = 0;
    decoder->input_length = 0;
    decoder->input_position = 0;
    // Zeroing the window makes a back-reference before any output read zeros rather than stale
    // bytes.
    std::memset(decoder->window, 0, decoder->window_mask + 1);
}

size_t heatshrink_decoder_sink(HeatshrinkDecoder* decoder, const uint8_t* data, size_t size) {
    vora_check(decoder);
    vora_check(data || size == 0);
    // Consumed bytes are shifted out first so all free space sits at the end; e.g. input_size 4,
    // length 4 and position 3 keep one byte and leave room for three.
    if(decoder->input_position > 0) {
        const size_t rest = decoder->input_length - decoder->input_position;
        std::memmove(decoder->input, decoder->input + decoder->input_position, rest);
        decoder->input_length = rest;
        decoder->input_position = 0;
    }
    const size_t free_space = decoder->input_size - decoder->input_length;
    const size_t taken = size < free_space ? size : free_space;
    if(taken > 0) {
        std::memcpy(decoder->input + decoder->input_length, data, taken);
        decoder->input_length += taken;
    }
    // May take fewer bytes than offered; the caller must offer the rest again after polling.
    return taken;
}

// Takes the next `count` (1..15) bits of the stream; false when the sunk input
// runs out first (the bits gathered so far stay for the next call).
static inline bool decoder_take_bits(HeatshrinkDecoder* decoder, uint8_t count, uint32_t* value) {
    while(decoder->bit_count < count) {
        if(decoder->input_position == decoder->input_length) {
            return false;
        }
        // Bits enter at the bottom and leave from the top of the valid part: with count 4 and an
        // empty buffer, byte 0xA5 gives value 0xA and leaves 4 bits for later.
        decoder->bit_buffer = (decoder->bit_buffer << 8) | decoder->input[decoder->input_position++];
        decoder->bit_count = static_cast<uint8_t>(decoder->bit_count + 8);
    }
    decoder->bit_count = static_cast<uint8_t>(decoder->bit_count - count);
    *value = (decoder->bit_buffer >> decoder->bit_count) & ((uint32_t{1} << count) - 1);
    return true;
}

// Copies the pending back-reference into buffer[*out ..size).
static inline void decoder_copy(HeatshrinkDecoder* decoder, uint8_t* buffer, size_t size, size_t* out) {
    const uint32_t mask = decoder->window_mask;
    uint8_t* window = decoder->window;
    uint32_t head = decoder->head;
    const uint32_t distance = decoder->copy_distance;
    size_t room = size - *out;
    uint32_t count = decoder->copy_remaining;
    if(count > room) {
        count = static_cast<uint32_t>(room);
    }
    uint8_t* destination = buffer + *out;
    for(uint32_t i = 0; i < count; i++) {
        // Read and write positions advance together, so a distance shorter than the count repeats
        // recent bytes; distance 1 repeats the last byte.
        const uint8_t byte = window[(head - distance) & mask];
        window[head] = byte;
        head = (head + 1) & mask;
        destination[i] = byte;
    }
    decoder->head = head;
    decoder->copy_remaining -= count;
    *out += count;
}

HeatshrinkPollResult heatshrink_decoder_poll(HeatshrinkDecoder* decoder, uint8_t* buffer,
                                             size_t size, size_t* produced) {
    vora_check(decoder);
    vora_check(produced);
    vora_check(buffer || size == 0);
    size_t out = 0;
    uint32_t value = 0;
    for(;;) {
        switch(decoder->state) {
        case DecoderStateTag:
            // Tag and literal states stop on a full buffer before taking bits, so a literal is
            // never consumed without room for it.
            if(out == size) {
                *produced = out;
                return HeatshrinkPollMore;
            }
            // Empty returns keep the partial bits and the state, so decoding resumes mid-token
            // after the next sink.
            if(!decoder_take_bits(decoder, 1, &value)) {
                *produced = out;
                return HeatshrinkPollEmpty;
            }
            decoder->state = value ? DecoderStateLiteral : DecoderStateDistance;
            break;
        case DecoderStateLiteral:
            if(out == size) {
                *produced = out;
                return HeatshrinkPollMore;
            }
            if(!decoder_take_bits(decoder, 8, &value)) {
                *produced = out;
                return HeatshrinkPollEmpty;
            }
            decoder->window[decoder->head] = static_cast<uint8_t>(value);
            decoder->head = (decoder->head + 1) & decoder->window_mask;
            buffer[out++] = static_cast<uint8_t>(value);
            decoder->state = DecoderStateTag;
            break;
        case DecoderStateDistance:
            // Distance and count need no output room, so they are read even with a full buffer.
            if(!decoder_take_bits(decoder, decoder->window_sz2, &value)) {
                *produced = out;
                return HeatshrinkPollEmpty;
            }
            // Stored minus one: with window_sz2 8, bits 0x00 mean distance 1 and 0xFF mean 256.
            decoder->copy_distance = value + 1;
            decoder->state = DecoderStateCount;
            break;
        case DecoderStateCount:
            if(!decoder_take_bits(decoder, decoder->lookahead_sz2, &value)) {
                *produced = out;
                return HeatshrinkPollEmpty;
            }
            decoder->copy_remaining = value + 1;
            decoder->state = DecoderStateCopy;
            break;
        case DecoderStateCopy:
            decoder_copy(decoder, buffer, size, &out);
            // A full buffer with copy bytes left returns More; the copy continues on the next
            // poll.
            if(decoder->copy_remaining > 0) {
                *produced = out;
                return HeatshrinkPollMore;
            }
            decoder->state = DecoderStateTag;
            break;
        }
    }
}

HeatshrinkFinishResult heatshrink_decoder_finish(HeatshrinkDecoder* decoder) {
    vora_check(decoder);
    // Done needs every sunk byte moved into bit_buffer and no copy pending; leftover padding bits
    // are not checked.
    if(decoder->input_position < decoder->input_length) {
        return HeatshrinkFinishMore;
    }
    if(decoder->state == DecoderStateCopy && decoder->copy_remaining > 0) {
        return HeatshrinkFinishMore;
    }
    return HeatshrinkFinishDone;
}
