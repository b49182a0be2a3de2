/*
 * Serves archive bytes to the ustar reader from memory and records what it reports, so tests can
 * run the reader without files. The MemorySource callbacks read from a vector and can fake
 * failures. They can make a read fail after a set number of successful reads, cap the size of
 * every read, make seeks fail, and they count seeks and note the close. list_bytes opens a reader
 * over such a source and list_archive iterates it. For each entry, record_entry stores the header
 * and, if asked, drains the data. store_checksum, set_field and make_entry build or alter header
 * records by hand.
 */
#include "ustar_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

Bytes read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.good()) << "cannot open " << path;
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

namespace {

int32_t memory_read(void* context, void* buffer, size_t size) {
    auto* source = static_cast<MemorySource*>(context);
    // The failure check comes before the end check, so even a read at the end fails once the
    // countdown reaches 0; -1 never reaches 0.
    if(source->fail_read_after == 0) return UstarErrorRead;
    if(source->fail_read_after > 0) source->fail_read_after--;
    if(source->position >= source->bytes.size()) return 0;
    // max_read lets a test force short reads; for example, with max_read 100 a 512-byte request
    // answers 100.
    const size_t count = std::min({size, source->bytes.size() - source->position, source->max_read});
    std::memcpy(buffer, source->bytes.data() + source->position, count);
    source->position += count;
    return static_cast<int32_t>(count);
}

int32_t memory_seek(void* context, uint32_t position) {
    auto* source = static_cast<MemorySource*>(context);
    source->seeks++;
    if(source->fail_seek) return UstarErrorSeek;
    // No bound check: a later read past the end answers 0.
    source->position = position;
    return UstarOk;
}

int32_t memory_close(void* context) {
    static_cast<MemorySource*>(context)->closed = true;
    return UstarOk;
}

struct ListContext {
    Listing* listing;
    size_t piece;
};

int32_t record_entry(Ustar* tar, const UstarHeader* header, void* context) {
    auto* list = static_cast<ListContext*>(context);
    Entry entry{header->name, header->name_truncated, header->type, header->size, header->mode, {}, 0};
    // The reader itself consumes the data of long-name and pax entries.
    const bool extension = header->type == USTAR_TYPE_GNU_LONG_NAME || header->type == USTAR_TYPE_PAX_ENTRY;
    // Extension entries reach the callback with their data already consumed, so 0 remains; any
    // other entry has its whole size left.
    EXPECT_EQ(ustar_get_data_remaining(tar), extension ? 0 : header->size);
    if(list->piece > 0) {
        Bytes piece(list->piece);
        while(true) {
            const int32_t count = ustar_read_data(tar, piece.data(), piece.size());
            // Only the first negative result is kept, because the loop stops there.
            if(count < 0) {
                entry.read_result = count;
                break;
            }
            if(count == 0) break;
            EXPECT_LE(static_cast<size_t>(count), piece.size());
            entry.data.insert(entry.data.end(), piece.begin(), piece.begin() + count);
        }
        // Only a clean end of the data must leave nothing remaining; after a failure some bytes
        // may still count as unread.
        if(entry.read_result == 0) {
            EXPECT_EQ(ustar_get_data_remaining(tar), 0u);
        }
    }
    list->listing->entries.push_back(entry);
    return 0;
}

} // namespace

const UstarSourceOps MemorySource::seekable_ops = {memory_read, memory_seek, memory_close};
const UstarSourceOps MemorySource::forward_ops = {memory_read, nullptr, memory_close};

Listing list_archive(Ustar* tar, size_t piece) {
    Listing listing;
    ListContext context{&listing, piece};
    listing.result = ustar_iterate(tar, record_entry, &context);
    return listing;
}

Listing list_bytes(const Bytes& archive, bool seekable, size_t piece, size_t max_read) {
    MemorySource source;
    source.bytes = archive;
    source.max_read = max_read;
    Ustar* tar = ustar_alloc();
    ustar_open(tar, seekable ? &MemorySource::seekable_ops : &MemorySource::forward_ops, &source, UstarModeRead);
    Listing listing = list_archive(tar, piece);
    ustar_free(tar);
    // ustar_free closes the still-open archive, which must reach memory_close.
    EXPECT_TRUE(source.closed);
    return listing;
}

void store_checksum(Bytes& archive, size_t header, bool signed_bytes) {
    int64_t sum = 0;
    // Sums all 512 bytes with the eight checksum bytes counted as spaces. With signed_bytes a byte
    // such as 0xFF adds -1 instead of 255, as some old writers did.
    for(size_t i = 0; i < 512; i++) {
        const uint8_t byte = (i >= 148 && i < 156) ? uint8_t{' '} : archive[header + i];
        sum += signed_bytes ? static_cast<int8_t>(byte) : byte;
    }
    char text[9];
    std::snprintf(text, sizeof(text), "%06o", static_cast<unsigned>(sum));
    // Six octal digits, then a NUL and a space fill the 8-byte field.
    std::memcpy(&archive[header + 148], text, 6);
    archive[header + 154] = 0;
    archive[header + 155] = ' ';
}

void set_field(Bytes& archive, size_t header, size_t offset, size_t length, const std::string& text,
               bool fix_checksum) {
    // A failing ASSERT returns from this function before anything is written.
    ASSERT_LE(text.size(), length);
    // The whole field is zeroed first, so shorter text ends up NUL-padded.
    std::fill(archive.begin() + static_cast<long>(header + offset),
              archive.begin() + static_cast<long>(header + offset + length), 0);
    std::memcpy(&archive[header + offset], text.data(), text.size());
    if(fix_checksum) store_checksum(archive, header);
}

Bytes make_entry(const std::string& name, char type, const Bytes& data, const char* magic) {
    // The data is rounded up to whole records: 700 bytes give 512 + 1024 = 1536.
    Bytes entry(512 + (data.size() + 511) / 512 * 512, 0);
    set_field(entry, 0, 0, 100, name.substr(0, 100), false);
    set_field(entry, 0, 100, 8, "0000644", false);
    char size[16];
    // 11 digits plus the terminator fill the 12-byte field: 700 gives "00000001274".
    std::snprintf(size, sizeof(size), "%011o", static_cast<unsigned>(data.size()));
    set_field(entry, 0, 124, 12, size, false);
    entry[156] = static_cast<uint8_t>(type);
    // Eight bytes: the 6-byte magic and the 2-byte version after it.
    std::memcpy(&entry[257], magic, 8);
    store_checksum(entry, 0);
    std::copy(data.begin(), data.end(), entry.begin() + 512);
    return entry;
}

Bytes end_records() {
    // Two zero records; the reader stops at the first one.
    return Bytes(1024, 0);
}
