// Long names from gnu 'L' entries and path and size records of pax headers,
// applied to the entry that follows; malformed ones.
#include <gtest/gtest.h>

#include <string>

#include "ustar/ustar.h"
#include "ustar_test_util.h"

namespace {

// Copies a string's bytes, NULs included, into a Bytes buffer, which the cases use to build entry
// data.
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// "<length> key=value\n" with the length counting itself.
std::string pax_record(const std::string& key, const std::string& value) {
    const std::string body = " " + key + "=" + value + "\n";
    size_t length = body.size() + 1;
    while(std::to_string(length).size() + body.size() != length) length++;
    return std::to_string(length) + body;
}

// One extension entry: its type ('L' or 'x') and data, the listing's expected result, and what the
// file entry after it must then show.
struct ExtensionCase {
    const char* name;
    char type;
    Bytes data;
    int32_t result;
    std::string next_name; // of the file after the extension entry
    bool truncated;
    uint32_t next_size;
};

// Size of the file that follows the extension. Its 700 data bytes span two records, so the size
// decides where the next header is read.
constexpr uint32_t kFileSize = 700;

TEST(UstarExtended, ExtensionGivesTheNextEntryItsNameAndSize) {
    // "dir/" + 300 bytes + ".txt" makes 308 bytes, too long for the 100-byte name field.
    const std::string long_name = "dir/" + std::string(300, 'x') + ".txt";
    // 600 bytes are more than a name can hold. The case expects the first USTAR_NAME_SIZE - 1
    // bytes and name_truncated set.
    const std::string too_long(600, 'y');
    // Malformed lengths: "9 path=abcdef\n" is 14 bytes and "30 path=abc\n" is 12, so neither count
    // matches. "11 pathabc\n" has the right count but no '='. A size of 4294967296 is 2^32, one
    // past the largest 32-bit value.
    const ExtensionCase cases[] = {
        {"gnu long name", 'L', text(long_name + std::string(1, '\0')), UstarOk, long_name, false, kFileSize},
        {"gnu long name without terminator", 'L', text(long_name), UstarOk, long_name, false, kFileSize},
        {"gnu long name too long", 'L', text(too_long + std::string(1, '\0')), UstarOk,
         too_long.substr(0, USTAR_NAME_SIZE - 1), true, kFileSize},
        {"pax path", 'x', text(pax_record("mtime", "1700000000.5") + pax_record("path", long_name)), UstarOk,
         long_name, false, kFileSize},
        {"pax path with '=' and line feed", 'x', text(pax_record("path", "a=b\nc")), UstarOk, "a=b\nc", false,
         kFileSize},
        {"pax empty path keeps the header's name", 'x', text(pax_record("path", "")), UstarOk, "short.bin", false,
         kFileSize},
        // The header's own size field says 0 here: the pax record is the one that counts.
        {"pax size", 'x', text(pax_record("size", std::to_string(kFileSize))), UstarOk, "short.bin", false,
         kFileSize},
        {"pax unknown long key", 'x', text(pax_record("SCHILY.xattr.user.something", "v")), UstarOk, "short.bin",
         false, kFileSize},
        {"pax size above 4 GiB", 'x', text(pax_record("size", "4294967296")), UstarErrorSize, "", false, 0},
        {"pax size not a number", 'x', text(pax_record("size", "12k")), UstarErrorExtended, "", false, 0},
        {"pax length too short", 'x', text("9 path=abcdef\n"), UstarErrorExtended, "", false, 0},
        {"pax length too long", 'x', text("30 path=abc\n"), UstarErrorExtended, "", false, 0},
        {"pax length missing", 'x', text(" path=abc\n"), UstarErrorExtended, "", false, 0},
        {"pax without '='", 'x', text("11 pathabc\n"), UstarErrorExtended, "", false, 0},
        {"pax path with NUL", 'x', text(pax_record("path", std::string("a\0b", 3))), UstarErrorExtended, "", false,
         0},
        {"pax empty", 'x', {}, UstarOk, "short.bin", false, kFileSize},
    };
    for(const ExtensionCase& test : cases) {
        for(const bool seekable : {true, false}) {
            SCOPED_TRACE(testing::Message() << test.name << (seekable ? " seekable" : " forward"));
            // The archive holds the extension entry, a 700-byte "short.bin" filled with 0x11, a
            // small "after.txt" and the end records.
            Bytes archive = make_entry("././@LongLink", test.type, test.data);
            Bytes file = make_entry("short.bin", '0', Bytes(kFileSize, 0x11));
            // Only in the "pax size" case is the file header's own size set to zero, so the 700
            // can only come from the pax record.
            if(std::string(test.name) == "pax size") set_field(file, 0, 124, 12, "00000000000");
            const Bytes after = make_entry("after.txt", '0', text("after\n"));
            archive.insert(archive.end(), file.begin(), file.end());
            archive.insert(archive.end(), after.begin(), after.end());
            const Bytes end = end_records();
            archive.insert(archive.end(), end.begin(), end.end());

            // 100-byte pieces read the 700 data bytes in seven full reads.
            const Listing listing = list_bytes(archive, seekable, 100);
            EXPECT_EQ(listing.result, test.result) << ustar_error_get_text(listing.result);
            if(test.result != UstarOk) {
                // On an error, the extension entry itself is the only one that may be listed.
                EXPECT_LE(listing.entries.size(), 1u);
                continue;
            }
            ASSERT_EQ(listing.entries.size(), 3u);
            EXPECT_EQ(listing.entries[0].type, test.type);
            // The extension's data is consumed by the reader and is not given out as entry data.
            EXPECT_TRUE(listing.entries[0].data.empty());
            EXPECT_EQ(listing.entries[1].name, test.next_name);
            EXPECT_EQ(listing.entries[1].name_truncated, test.truncated);
            EXPECT_EQ(listing.entries[1].size, test.next_size);
            EXPECT_EQ(listing.entries[1].data, Bytes(test.next_size, 0x11));
            // Only the next entry is changed.
            EXPECT_EQ(listing.entries[2].name, "after.txt");
            EXPECT_EQ(listing.entries[2].data, text("after\n"));
        }
    }
}

TEST(UstarExtended, CutInsideTheExtensionIsATruncation) {
    Bytes archive = make_entry("././@LongLink", 'L', text(std::string(1000, 'n')));
    // 512 + 700 keeps the header and 700 of the 1000 name bytes, so the long-name data ends early.
    archive.resize(512 + 700);
    EXPECT_EQ(list_bytes(archive, true, 0).result, UstarErrorTruncated);
}

TEST(UstarExtended, GlobalPaxHeaderAndLongLinkChangeNoName) {
    // Neither type is applied to the next entry. The pax path record in their data must leave
    // "mine.txt" unchanged, and the data is listed like any entry's.
    for(const char type : {USTAR_TYPE_PAX_GLOBAL, USTAR_TYPE_GNU_LONG_LINK}) {
        SCOPED_TRACE(type);
        Bytes archive = make_entry("meta", type, text(pax_record("path", "elsewhere")));
        const Bytes file = make_entry("mine.txt", '0', text("x"));
        archive.insert(archive.end(), file.begin(), file.end());
        const Bytes end = end_records();
        archive.insert(archive.end(), end.begin(), end.end());
        const Listing listing = list_bytes(archive, true, 64);
        ASSERT_EQ(listing.result, UstarOk);
        ASSERT_EQ(listing.entries.size(), 2u);
        EXPECT_EQ(listing.entries[0].type, type);
        EXPECT_EQ(listing.entries[0].data, text(pax_record("path", "elsewhere"))); // an ordinary entry's data
        EXPECT_EQ(listing.entries[1].name, "mine.txt");
    }
}

} // namespace
