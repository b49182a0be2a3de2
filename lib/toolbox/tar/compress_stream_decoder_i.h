#pragma once
// The decoder kinds behind compress_stream_decoder.h. Each kind's object
// starts with CompressStreamDecoder and adds its own state.
#include "toolbox/tar/compress_stream_decoder.h"

typedef struct {
    void (*free)(CompressStreamDecoder* decoder);
    int32_t (*read)(CompressStreamDecoder* decoder, uint8_t* buffer, size_t size);
    bool (*seek)(CompressStreamDecoder* decoder, size_t position);
    size_t (*tell)(CompressStreamDecoder* decoder);
    bool (*reset)(CompressStreamDecoder* decoder);
    bool (*finish)(CompressStreamDecoder* decoder);
} CompressStreamDecoderOps;

struct CompressStreamDecoder {
    const CompressStreamDecoderOps* ops;
    size_t decode_buffer_size;
    size_t decode_buffer_position; // compressed bytes held in decode_buffer
    uint8_t* decode_buffer;
    CompressIoCallback read_cb;
    void* read_context;
};

CompressStreamDecoder* compress_heatshrink_decoder_alloc(const CompressConfigHeatshrink* config);
CompressStreamDecoder* compress_gzip_decoder_alloc(void);

// Decodes and discards up to position in pieces of at most piece bytes; false
// when a piece does not come whole.
bool compress_stream_decoder_skip_to(CompressStreamDecoder* decoder, size_t position, size_t piece);
