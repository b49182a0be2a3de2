#pragma once
// Run-length decoding of blocks of blk_size bytes. The source is a sequence
// of records, each a control byte and data:
// - bit 7 set: a literal run of (control & 0x7F) blocks that follow;
// - bit 7 clear: the one block that follows, written (control & 0x7F) times.
// A count of 0 writes nothing but still consumes its record.
#include <cstddef>
#include <cstdint>

// Decodes src into dest. Returns false, without writing *result_len, when a
// record would write past dest_len bytes or needs data past the end of src;
// otherwise writes the number of bytes produced to *result_len.
bool rle_decompress(
    const uint8_t* src,
    size_t src_len,
    uint8_t* dest,
    size_t dest_len,
    size_t blk_size,
    size_t* result_len);
