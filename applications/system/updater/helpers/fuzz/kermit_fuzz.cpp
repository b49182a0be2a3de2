// Fuzz target: the Kermit sender fed arbitrary receiver bytes in arbitrary
// pieces, from Send-Init to the end of a small file. Every packet it sends
// must be whole (MARK first, CR last) and no longer than the longest
// extended packet.
//
// Input: byte 0 = file size / 16, byte 1 = feeding piece (1 + value % 64);
// the rest is what the receiver sends.
#include <cstdint>
#include <cstdlib>

#include "system/updater/helpers/kermit.h"

namespace {

struct Io {
    size_t file_size;
    size_t position;
};

int32_t file_read(void* context, uint8_t* buffer, size_t length) {
    auto* io = static_cast<Io*>(context);
    size_t count = io->file_size - io->position;
    if(count > length) count = length;
    for(size_t i = 0; i < count; i++) buffer[i] = static_cast<uint8_t>((io->position + i) * 7);
    io->position += count;
    return static_cast<int32_t>(count);
}

int32_t comms_send(void*, const uint8_t* buffer, size_t length) {
    if(length < 6 || length > KERMIT_MAX_EXT_PACKET_LENGTH + 9 || buffer[0] != 0x01 || buffer[length - 1] != 0x0D) {
        std::abort();
    }
    return static_cast<int32_t>(length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 2) return 0;
    Io io{static_cast<size_t>(data[0]) * 16, 0};
    const size_t piece = 1 + data[1] % 64;
    const kermit_io_t callbacks = {file_read, comms_send};
    kermit_t* kermit = kermit_alloc(&callbacks, &io);
    if(kermit_start(kermit, 10)) {
        for(size_t at = 2; at < size && kermit_is_active(kermit);) {
            const size_t count = size - at < piece ? size - at : piece;
            if(!kermit_feed_serial_data(kermit, data + at, count)) break;
            at += count;
        }
    }
    kermit_free(kermit);
    return 0;
}
