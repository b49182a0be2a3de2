/*
 * Front end of the decompressing readers. Allocation picks a kind and attaches the caller's read
 * callback, and each later call is forwarded through that kind's ops table. Every public entry
 * point checks its decoder pointer first. skip_to serves the kinds' seek by reading forward
 * through a scratch buffer.
 */
#include "toolbox/tar/compress_stream_decoder_i.h"

#include "vora/core/check.h"
#include "vora/core/memmgr.h"

CompressStreamDecoder* compress_stream_decoder_alloc(CompressType type, const CompressConfigHeatshrink* config,
                                                     CompressIoCallback read_cb, void* read_context) {
    vora_check(read_cb);
    CompressStreamDecoder* decoder = nullptr;
    switch(type) {
    case CompressTypeHeatshrink:
        vora_check(config);
        decoder = compress_heatshrink_decoder_alloc(config);
        break;
    case CompressTypeGzip:
        decoder = compress_gzip_decoder_alloc();
        break;
    default:
        vora_crash("Unimplemented");
    }
    // The callback is attached only after the kind has built its object, so a kind cannot read
    // from the source during allocation.
    if(decoder) {
        decoder->read_cb = read_cb;
        decoder->read_context = read_context;
    }
    return decoder;
}

void compress_stream_decoder_free(CompressStreamDecoder* decoder) {
    vora_check(decoder);
    decoder->ops->free(decoder);
}

int32_t compress_stream_decoder_read(CompressStreamDecoder* decoder, uint8_t* buffer, size_t size) {
    vora_check(decoder);
    vora_check(buffer || size == 0);
    // Counts travel as int32: larger requests are a caller's mistake.
    vora_check(size <= INT32_MAX);
    return decoder->ops->read(decoder, buffer, size);
}

bool compress_stream_decoder_seek(CompressStreamDecoder* decoder, size_t position) {
    vora_check(decoder);
    return decoder->ops->seek(decoder, position);
}

size_t compress_stream_decoder_tell(CompressStreamDecoder* decoder) {
    vora_check(decoder);
    return decoder->ops->tell(decoder);
}

bool compress_stream_decoder_reset(CompressStreamDecoder* decoder) {
    vora_check(decoder);
    return decoder->ops->reset(decoder);
}

bool compress_stream_decoder_finish(CompressStreamDecoder* decoder) {
    vora_check(decoder);
    return decoder->ops->finish(decoder);
}

bool compress_stream_decoder_skip_to(CompressStreamDecoder* decoder, size_t position, size_t piece) {
    const size_t start = decoder->ops->tell(decoder);
    // A backward position stops the system. Going back to 0 is done through reset instead.
    vora_check(position >= start);
    if(position == start) {
        return true;
    }
    size_t left = position - start;
    // The scratch buffer is the smaller of the distance and piece. Skipping 300 bytes with piece
    // 1024 allocates only 300 bytes.
    const size_t buffer_size = left < piece ? left : piece;
    auto* buffer = static_cast<uint8_t*>(vora_malloc(buffer_size));
    bool success = true;
    while(left > 0) {
        const size_t want = left < buffer_size ? left : buffer_size;
        const int32_t count = decoder->ops->read(decoder, buffer, want);
        // A 0 count means the stream ended before the position, and -1 is an error; both end the
        // skip with false. Short positive counts, which gzip can return, keep the loop going.
        if(count <= 0) {
            success = false;
            break;
        }
        left -= static_cast<size_t>(count);
    }
    vora_free(buffer);
    return success;
}
