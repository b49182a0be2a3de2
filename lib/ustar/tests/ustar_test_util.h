#pragma once
// Helpers of the ustar tests: an in-memory source and a recorder of entries.
#include <cstdint>
#include <string>
#include <vector>

#include "ustar/ustar.h"

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string& path);

// Source over a byte array. Seeking past the end is allowed (reads there
// answer 0), as with a file.
struct MemorySource {
    Bytes bytes;
    size_t position = 0;
    size_t max_read = SIZE_MAX; // largest count one read answers
    int fail_read_after = -1; // reads that succeed before one fails (-1: never)
    bool fail_seek = false;
    int seeks = 0;
    bool closed = false;

    static const UstarSourceOps seekable_ops;
    static const UstarSourceOps forward_ops; // no seek: the reader reads to skip
};

struct Entry {
    std::string name;
    bool name_truncated;
    char type;
    uint32_t size;
    uint32_t mode;
    Bytes data;
    int32_t read_result; // first negative read result, or 0
};

// Iterates over the archive, reading each entry's data in pieces of
// `piece` bytes (0: not at all).
struct Listing {
    std::vector<Entry> entries;
    int32_t result = 0;
};
Listing list_archive(Ustar* tar, size_t piece);
Listing list_bytes(const Bytes& archive, bool seekable, size_t piece, size_t max_read = SIZE_MAX);

// Overwrites a header field with text (padded with NULs) and, unless told
// otherwise, stores a fresh checksum.
void set_field(Bytes& archive, size_t header, size_t offset, size_t length, const std::string& text,
               bool fix_checksum = true);
void store_checksum(Bytes& archive, size_t header, bool signed_bytes = false);

// One entry: a header (POSIX magic unless told otherwise) and its data
// padded to whole records.
Bytes make_entry(const std::string& name, char type, const Bytes& data, const char* magic = "ustar\0" "00");
Bytes end_records();
