// Fuzz target: the decompressing readers of both kinds over arbitrary input,
// read, skipped and finished in pieces chosen by the input.
//
// Input: byte 0 bit 0 = kind (0 heatshrink, 1 gzip), bits 1-3 the read piece,
// bits 4-7 the most one source read answers; byte 1 (heatshrink only) low
// nibble = window - 4 (mod 12), high nibble = lookahead - 3 (mod window - 3);
// the rest is the compressed stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "toolbox/tar/compress_stream_decoder.h"

namespace {

struct Source {
    const uint8_t* data;
    size_t size;
    size_t position;
    size_t max_read;
};

int32_t source_read(void* context, uint8_t* buffer, size_t size) {
    auto* source = static_cast<Source*>(context);
    size_t count = source->size - source->position;
    if(count > size) count = size;
    if(count > source->max_read) count = source->max_read;
    std::memcpy(buffer, source->data + source->position, count);
    source->position += count;
    return static_cast<int32_t>(count);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 2) return 0;
    const bool gzip = data[0] & 1;
    static const size_t pieces[] = {1, 7, 100, 511, 512, 4096, 16384, 65536};
    const size_t piece = pieces[(data[0] >> 1) & 7];
    const uint16_t window_sz2 = static_cast<uint16_t>(4 + (data[1] & 0x0F) % 12);
    const uint16_t lookahead_sz2 = static_cast<uint16_t>(3 + (data[1] >> 4) % (window_sz2 - 3));
    Source source{data + 2, size - 2, 0, 1 + static_cast<size_t>(data[0] >> 4) * 331};
    const CompressConfigHeatshrink config = {window_sz2, lookahead_sz2, 1024};

    CompressStreamDecoder* decoder = compress_stream_decoder_alloc(
        gzip ? CompressTypeGzip : CompressTypeHeatshrink, &config, source_read, &source);
    if(!decoder) std::abort();
    // Output is bounded: heatshrink by its token sizes, deflate by 1032:1.
    const size_t limit = (source.size + 1) * 1100 + 65536;
    std::vector<uint8_t> buffer(piece); // exact size: any overrun is caught
    for(int round = 0; round < 2; round++) {
        size_t total = 0;
        for(;;) {
            const int32_t count = compress_stream_decoder_read(decoder, buffer.data(), buffer.size());
            if(count < 0 || count == 0) break;
            if(static_cast<size_t>(count) > buffer.size()) std::abort();
            total += static_cast<size_t>(count);
            if(total > limit || compress_stream_decoder_tell(decoder) != total) std::abort();
            if(compress_stream_decoder_seek(decoder, total + piece / 2)) total += piece / 2;
            else break;
        }
        (void)compress_stream_decoder_finish(decoder);
        source.position = 0;
        if(!compress_stream_decoder_reset(decoder)) std::abort();
    }
    compress_stream_decoder_free(decoder);
    return 0;
}
