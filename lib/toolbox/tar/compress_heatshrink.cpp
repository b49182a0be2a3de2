// Heatshrink kind of the decompressing reader: every read is filled
// completely or fails.
#include <cstring>

#include "heatshrink/heatshrink_decoder.h"
#include "toolbox/tar/compress_stream_decoder_i.h"
#include "vora/core/check.h"
#include "vora/core/memmgr.h"

namespace {

// Begins with the shared base, so as_heatshrink can cast back. decode_buffer holds compressed
// bytes not yet sunk into the heatshrink decoder, and decode_buffer_position counts them.
struct HeatshrinkStreamDecoder {
    CompressStreamDecoder base;
    HeatshrinkDecoder* decoder;
    size_t stream_position; // decompressed bytes delivered
    bool input_done; // the source answered 0: no more input will come
};

HeatshrinkStreamDecoder* as_heatshrink(CompressStreamDecoder* decoder) {
    return reinterpret_cast<HeatshrinkStreamDecoder*>(decoder);
}

void heatshrink_free(CompressStreamDecoder* base) {
    HeatshrinkStreamDecoder* decoder = as_heatshrink(base);
    heatshrink_decoder_free(decoder->decoder);
    vora_free(base->decode_buffer);
    vora_free(decoder);
}

// Takes more compressed input when the buffer has room: false on a source
// error.
bool heatshrink_fill(HeatshrinkStreamDecoder* decoder) {
    CompressStreamDecoder* base = &decoder->base;
    // Nothing is read after the end of input or while the buffer is full. A full buffer gets room
    // only when heatshrink_sink takes bytes.
    if(decoder->input_done || base->decode_buffer_position == base->decode_buffer_size) {
        return true;
    }
    const size_t room = base->decode_buffer_size - base->decode_buffer_position;
    const int32_t count = base->read_cb(base->read_context, base->decode_buffer + base->decode_buffer_position, room);
    // A count beyond room would overrun the buffer, so it is treated as a source error.
    if(count < 0 || static_cast<size_t>(count) > room) {
        return false;
    }
    if(count == 0) {
        decoder->input_done = true;
    }
    base->decode_buffer_position += static_cast<size_t>(count);
    return true;
}

// Feeds the buffered input to the decoder as far as it takes it and moves
// the rest to the front of the buffer.
void heatshrink_sink(HeatshrinkStreamDecoder* decoder) {
    CompressStreamDecoder* base = &decoder->base;
    const size_t taken = heatshrink_decoder_sink(decoder->decoder, base->decode_buffer, base->decode_buffer_position);
    // The unsunk tail moves to the front so the next fill appends after it. For example, 100
    // buffered with 60 taken leaves 40 at offset 0.
    if(taken > 0) {
        const size_t rest = base->decode_buffer_position - taken;
        std::memmove(base->decode_buffer, base->decode_buffer + taken, rest);
        base->decode_buffer_position = rest;
    }
}

int32_t heatshrink_read(CompressStreamDecoder* base, uint8_t* buffer, size_t size) {
    HeatshrinkStreamDecoder* decoder = as_heatshrink(base);
    size_t done = 0;
    // Alternates draining output with poll and feeding input with fill and sink, until exactly
    // size bytes are out.
    while(done < size) {
        size_t produced = 0;
        const HeatshrinkPollResult poll =
            heatshrink_decoder_poll(decoder->decoder, buffer + done, size - done, &produced);
        done += produced;
        if(done == size) {
            break;
        }
        // The decoder reports more output pending, so it is polled again before any input is fed.
        if(poll == HeatshrinkPollMore) {
            continue;
        }
        // The decoder wants input.
        if(!heatshrink_fill(decoder)) {
            return -1;
        }
        // With an empty buffer and no further input, nothing can be sunk. The bytes already copied
        // into buffer are not counted, and the call fails, because this kind never answers short.
        if(base->decode_buffer_position == 0 && decoder->input_done) {
            // Nothing left to decode: the stream ends short of the request.
            return -1;
        }
        heatshrink_sink(decoder);
    }
    // Advanced only after a complete read, so tell counts whole successful requests.
    decoder->stream_position += size;
    return static_cast<int32_t>(size);
}

size_t heatshrink_tell(CompressStreamDecoder* base) {
    return as_heatshrink(base)->stream_position;
}

bool heatshrink_seek(CompressStreamDecoder* base, size_t position) {
    // Skips forward in pieces the size of the input buffer.
    return compress_stream_decoder_skip_to(base, position, base->decode_buffer_size);
}

bool heatshrink_reset(CompressStreamDecoder* base) {
    HeatshrinkStreamDecoder* decoder = as_heatshrink(base);
    // Clears the decoder and any buffered input. The caller must rewind the source to the start of
    // the compressed data.
    heatshrink_decoder_reset(decoder->decoder);
    decoder->stream_position = 0;
    decoder->input_done = false;
    base->decode_buffer_position = 0;
    return true;
}

bool heatshrink_finish(CompressStreamDecoder*) {
    return true; // nothing in the format to check
}

const CompressStreamDecoderOps heatshrink_ops = {
    heatshrink_free, heatshrink_read, heatshrink_seek, heatshrink_tell, heatshrink_reset, heatshrink_finish,
};

} // namespace

CompressStreamDecoder* compress_heatshrink_decoder_alloc(const CompressConfigHeatshrink* config) {
    // Requires a nonzero input buffer size.
    vora_check(config->input_buffer_sz > 0);
    // The heatshrink decoder takes these sizes as uint8_t, so larger values are refused rather
    // than truncated.
    if(config->window_sz2 > UINT8_MAX || config->lookahead_sz2 > UINT8_MAX) {
        return nullptr;
    }
    HeatshrinkDecoder* heatshrink = heatshrink_decoder_alloc(
        config->input_buffer_sz, static_cast<uint8_t>(config->window_sz2), static_cast<uint8_t>(config->lookahead_sz2));
    // Null also covers window and lookahead pairs that the heatshrink decoder rejects.
    if(!heatshrink) {
        return nullptr;
    }
    auto* decoder = static_cast<HeatshrinkStreamDecoder*>(vora_malloc(sizeof(HeatshrinkStreamDecoder)));
    decoder->base.ops = &heatshrink_ops;
    // This buffer holds compressed input from the source; the heatshrink decoder is given the same
    // size for its own input.
    decoder->base.decode_buffer_size = config->input_buffer_sz;
    decoder->base.decode_buffer = static_cast<uint8_t*>(vora_malloc(config->input_buffer_sz));
    decoder->decoder = heatshrink;
    return &decoder->base;
}
