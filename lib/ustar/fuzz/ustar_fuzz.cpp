// Fuzz target: arbitrary archives through a seekable or a forward-only
// source, data read in pieces chosen by the input.
//
// Input: byte 0 bit 0 = seekable source, bits 1-3 choose the data piece
// (0: data not read), bits 4-7 the most one source read answers; the rest is
// the archive.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ustar/ustar.h"

namespace {

struct Source {
    const uint8_t* data;
    size_t size;
    size_t position;
    size_t max_read;
};

int32_t source_read(void* context, void* buffer, size_t size) {
    auto* source = static_cast<Source*>(context);
    if(source->position >= source->size) return 0;
    size_t count = source->size - source->position;
    if(count > size) count = size;
    if(count > source->max_read) count = source->max_read;
    std::memcpy(buffer, source->data + source->position, count);
    source->position += count;
    return static_cast<int32_t>(count);
}

int32_t source_seek(void* context, uint32_t position) {
    static_cast<Source*>(context)->position = position;
    return UstarOk;
}

struct Walk {
    size_t piece;
    size_t archive_size;
};

int32_t visit(Ustar* tar, const UstarHeader* header, void* context) {
    auto* walk = static_cast<Walk*>(context);
    if(std::memchr(header->name, 0, sizeof(header->name)) == nullptr) std::abort();
    if(walk->piece == 0) return 0;
    std::vector<uint8_t> buffer(walk->piece);
    for(;;) {
        const uint32_t before = ustar_get_data_remaining(tar);
        const int32_t count = ustar_read_data(tar, buffer.data(), buffer.size());
        if(count < 0) return 0; // the iteration goes on and meets the end of the source
        if(count == 0) break;
        if(static_cast<size_t>(count) > buffer.size() || ustar_get_data_remaining(tar) != before - count) {
            std::abort();
        }
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 1) return 0;
    const bool seekable = data[0] & 1;
    static const size_t pieces[] = {0, 1, 7, 100, 511, 512, 513, 16384};
    Walk walk{pieces[(data[0] >> 1) & 7], size - 1};
    Source source{data + 1, size - 1, 0, 1 + static_cast<size_t>(data[0] >> 4) * 97};
    const UstarSourceOps ops = {source_read, seekable ? source_seek : nullptr, nullptr};

    Ustar* tar = ustar_alloc();
    ustar_open(tar, &ops, &source, UstarModeRead);
    const int32_t first = ustar_iterate(tar, visit, &walk);
    if(seekable) {
        // Rewinding must give the same answer.
        if(ustar_iterate(tar, visit, &walk) != first) std::abort();
    }
    (void)ustar_error_get_text(first);
    ustar_free(tar);
    return 0;
}
