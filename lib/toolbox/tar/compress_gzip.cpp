// Gzip kind of the decompressing reader, over zlib's inflater with the gzip
// wrapper only (window bits 31). zlib's memory comes from the system heap.
#include <zlib.h>

#include <cstring>

#include "toolbox/tar/compress_stream_decoder_i.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"

#define TAG "CompressGzip"

namespace {

constexpr size_t kInputBufferSize = 8192;
constexpr size_t kSeekPiece = 1024;
constexpr int kWindowBits = 31; // 32 KiB window, gzip header and trailer

// Begins with the shared CompressStreamDecoder, so as_gzip can cast the base pointer back. The
// base's decode_buffer serves as zlib's input.
struct GzipStreamDecoder {
    CompressStreamDecoder base;
    z_stream zstream;
    bool is_eof; // the source answered 0
    bool stream_end; // zlib reached the end of the last member and checked its trailer
    size_t members_out; // bytes produced by the members before the current one
    bool initialised; // zstream holds a live inflater
};

GzipStreamDecoder* as_gzip(CompressStreamDecoder* decoder) {
    return reinterpret_cast<GzipStreamDecoder*>(decoder);
}

voidpf gzip_zalloc(voidpf, uInt items, uInt size) {
    return vora_calloc(items, size);
}

void gzip_zfree(voidpf, voidpf address) {
    vora_free(address);
}

bool gzip_init(GzipStreamDecoder* decoder) {
    // Zeroing leaves zlib with no pending input and lets the hooks below replace its allocator.
    // Reset also comes through here, so every counter and flag starts over.
    std::memset(&decoder->zstream, 0, sizeof(decoder->zstream));
    decoder->zstream.zalloc = gzip_zalloc;
    decoder->zstream.zfree = gzip_zfree;
    decoder->is_eof = false;
    decoder->stream_end = false;
    decoder->members_out = 0;
    decoder->base.decode_buffer_position = 0;
    const int result = inflateInit2(&decoder->zstream, kWindowBits);
    // initialised gates gzip_read and gzip_end. After a failed inflateInit2, reads return -1 and
    // the inflater is never ended.
    decoder->initialised = result == Z_OK;
    if(!decoder->initialised) {
        VORA_LOG_E(TAG, "inflateInit2 returned %d", result);
    }
    return decoder->initialised;
}

void gzip_end(GzipStreamDecoder* decoder) {
    // The guard means reset followed by free, or free after a failed init, calls inflateEnd at
    // most once per inflater.
    if(decoder->initialised) {
        inflateEnd(&decoder->zstream);
        decoder->initialised = false;
    }
}

void gzip_free(CompressStreamDecoder* base) {
    GzipStreamDecoder* decoder = as_gzip(base);
    gzip_end(decoder);
    vora_free(base->decode_buffer);
    vora_free(decoder);
}

// Fills the input buffer from the source when it is empty; false on a
// source error.
bool gzip_fill(CompressStreamDecoder* base, GzipStreamDecoder* decoder) {
    z_stream* zstream = &decoder->zstream;
    // Refills only after zlib has consumed every buffered byte. Once the source has answered 0, it
    // is not called again.
    if(zstream->avail_in > 0 || decoder->is_eof) {
        return true;
    }
    const int32_t count = base->read_cb(base->read_context, base->decode_buffer, base->decode_buffer_size);
    // A count larger than the buffer would let zlib read past it, so it fails like a negative
    // count.
    if(count < 0 || static_cast<size_t>(count) > base->decode_buffer_size) {
        VORA_LOG_E(TAG, "gz_read: read_cb failed with %ld", static_cast<long>(count));
        return false;
    }
    decoder->is_eof = count == 0;
    base->decode_buffer_position = static_cast<size_t>(count);
    zstream->next_in = base->decode_buffer;
    zstream->avail_in = static_cast<uInt>(count);
    return true;
}

int32_t gzip_read(CompressStreamDecoder* base, uint8_t* buffer, size_t size) {
    GzipStreamDecoder* decoder = as_gzip(base);
    if(!decoder->initialised) {
        return -1; // a failed reset left no inflater
    }
    z_stream* zstream = &decoder->zstream;
    zstream->next_out = buffer;
    zstream->avail_out = static_cast<uInt>(size);
    // Runs until the caller's buffer is full or the last member is done. Each pass refills input
    // if needed, then inflates.
    while(zstream->avail_out > 0 && !decoder->stream_end) {
        if(!gzip_fill(base, decoder)) {
            return -1;
        }
        const int result = inflate(zstream, Z_NO_FLUSH);
        if(result == Z_STREAM_END) {
            // A gzip file may hold several members (cat a.gz b.gz): the
            // stream ends with the last one.
            if(!gzip_fill(base, decoder)) {
                return -1;
            }
            // After a member's trailer, leftover input starts another member. Here avail_in can
            // only be 0 when the source has ended, so the whole stream is over.
            if(zstream->avail_in == 0) {
                decoder->stream_end = true;
                break;
            }
            // inflateReset clears total_out, so the finished member's output is banked first. This
            // keeps tell continuous across members.
            decoder->members_out += zstream->total_out;
            if(inflateReset(zstream) != Z_OK) {
                return -1;
            }
            continue;
        }
        // No progress was possible: the input ran out at the source's end in mid-stream. The short
        // count tells the caller, and stream_end stays false, so finish fails later.
        if(result == Z_BUF_ERROR) {
            break;
        }
        if(result != Z_OK) {
            VORA_LOG_E(TAG, "gz_read: inflate returned %d (%s)", result, zstream->msg ? zstream->msg : "no message");
            return -1;
        }
        // Source exhausted and all input consumed without a stream end means a cut-short file;
        // stop with what was produced.
        if(decoder->is_eof && zstream->avail_in == 0) {
            break;
        }
    }
    // Bytes written by this call. It is 0 once the last member has ended.
    return static_cast<int32_t>(size - zstream->avail_out);
}

size_t gzip_tell(CompressStreamDecoder* base) {
    GzipStreamDecoder* decoder = as_gzip(base);
    // The position across all members: the output of earlier members plus the current member's
    // total_out.
    return decoder->members_out + decoder->zstream.total_out;
}

bool gzip_seek(CompressStreamDecoder* base, size_t position) {
    if(!compress_stream_decoder_skip_to(base, position, kSeekPiece)) {
        VORA_LOG_E(TAG, "gz_read error");
        return false;
    }
    return true;
}

bool gzip_reset(CompressStreamDecoder* base) {
    GzipStreamDecoder* decoder = as_gzip(base);
    gzip_end(decoder);
    // Ends and re-creates the inflater, which clears the member count and the end flags. The
    // caller must move the source back to the start itself.
    return gzip_init(decoder);
}

bool gzip_finish(CompressStreamDecoder* base) {
    uint8_t discard[256];
    int32_t count = 0;
    do {
        count = gzip_read(base, discard, sizeof(discard));
    } while(count > 0);
    // True only if draining stopped at a clean 0 rather than -1, and the last member's trailer was
    // checked. A cut-short stream also stops at 0, but stream_end is then false.
    return count == 0 && as_gzip(base)->stream_end;
}

// The order must match CompressStreamDecoderOps: free, read, seek, tell, reset, finish.
const CompressStreamDecoderOps gzip_ops = {
    gzip_free, gzip_read, gzip_seek, gzip_tell, gzip_reset, gzip_finish,
};

} // namespace

CompressStreamDecoder* compress_gzip_decoder_alloc(void) {
    auto* decoder = static_cast<GzipStreamDecoder*>(vora_malloc(sizeof(GzipStreamDecoder)));
    decoder->base.ops = &gzip_ops;
    decoder->base.decode_buffer_size = kInputBufferSize;
    decoder->base.decode_buffer = static_cast<uint8_t*>(vora_malloc(kInputBufferSize));
    // gzip_free skips inflateEnd here because initialised is false; it releases only the two
    // allocations.
    if(!gzip_init(decoder)) {
        gzip_free(&decoder->base);
        return nullptr;
    }
    return &decoder->base;
}
