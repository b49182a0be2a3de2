/*
 * Decodes the run-length format record by record. Each record's output and input sizes are checked
 * against what remains before anything is copied.
 */
#include "rle.h"

#include <cstring>

bool rle_decompress(
    const uint8_t* src,
    size_t src_len,
    uint8_t* dest,
    size_t dest_len,
    size_t blk_size,
    size_t* result_len) {
    size_t in = 0;
    size_t out = 0;
    while(in < src_len) {
        uint8_t control = src[in++];
        size_t count = control & 0x7F;
        bool literal = (control & 0x80) != 0;
        // Guards count * blk_size against overflowing size_t.
        if(blk_size != 0 && count > SIZE_MAX / blk_size) return false;
        size_t produced = count * blk_size;
        // A repeat record reads one block. With blk_size 2 and control 0x03, it writes 6 bytes and
        // consumes 2.
        size_t consumed = literal ? produced : blk_size;
        // Written as subtractions, since out <= dest_len and in <= src_len, so neither side can
        // overflow.
        if(produced > dest_len - out) return false;
        if(consumed > src_len - in) return false;
        if(literal) {
            memcpy(dest + out, src + in, produced);
            out += produced;
        } else {
            for(size_t i = 0; i < count; ++i) {
                memcpy(dest + out, src + in, blk_size);
                out += blk_size;
            }
        }
        in += consumed;
    }
    *result_len = out;
    return true;
}
