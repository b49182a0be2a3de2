// Damaged and truncated archives and failing sources.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "ustar/ustar.h"
#include "ustar_test_util.h"

namespace {

// Tar headers and data blocks come in records of this many bytes, and entry data is padded up to a
// whole record.
constexpr size_t kRecord = 512;

// A small archive: a 1000-byte file and an empty file, then the end records.
Bytes make_archive() {
    // Six records: the first header at 0, its 1000 data bytes in records 1 and 2 (512 to 1535),
    // the second header at 1536, then two zero records at 2048 and 2560 that end the archive.
    Bytes archive(kRecord * 6, 0);
    set_field(archive, 0, 0, 100, "first.bin", false);
    set_field(archive, 0, 100, 8, "0000644", false);
    set_field(archive, 0, 124, 12, "00000001750", false); // 1000
    // Type flag '0' at offset 156 marks a regular file.
    archive[156] = '0';
    // The POSIX magic is "ustar", a NUL and version "00" at offset 257.
    // PrefixIsJoinedOnlyForPosixMagic depends on this form.
    set_field(archive, 0, 257, 8, std::string("ustar\0" "00", 8), true);
    // Byte i holds i modulo 256, so data read from a shifted position would not match.
    for(size_t i = 0; i < 1000; i++) archive[kRecord + i] = static_cast<uint8_t>(i);
    const size_t second = kRecord * 3;
    set_field(archive, second, 0, 100, "second.txt", false);
    set_field(archive, second, 100, 8, "0000600", false);
    set_field(archive, second, 124, 12, "00000000000", false);
    archive[second + 156] = '0';
    set_field(archive, second, 257, 8, std::string("ustar\0" "00", 8), true);
    return archive;
}

// One header record plus two data records for the 1000-byte first file put the second header at
// 1536.
constexpr size_t kSecond = kRecord * 3;

TEST(UstarCorrupt, HandMadeArchiveReads) {
    for(const bool seekable : {true, false}) {
        // 300-byte pieces read the 1000 bytes as 300, 300, 300 and 100, so the last piece is
        // short.
        const Listing listing = list_bytes(make_archive(), seekable, 300);
        ASSERT_EQ(listing.result, UstarOk);
        ASSERT_EQ(listing.entries.size(), 2u);
        EXPECT_EQ(listing.entries[0].name, "first.bin");
        EXPECT_EQ(listing.entries[0].size, 1000u);
        EXPECT_EQ(listing.entries[0].data.size(), 1000u);
        EXPECT_EQ(listing.entries[1].name, "second.txt");
        EXPECT_EQ(listing.entries[1].mode, 0600u);
    }
}

// One damage applied to a fresh archive, the result the whole listing must end with, and how many
// entries are reported first.
struct DamageCase {
    const char* name;
    void (*damage)(Bytes&);
    int32_t result;
    size_t entries_before; // entries reported before the damage is found
};

// Worked values: XOR 0x20 at offset 3 of the second header changes a letter's case without a new
// checksum, so the first entry is still reported. "00000100000" is octal 32768, past the 3072-byte
// archive. "77777777777" is 8589934591, above 4 GiB. "37777777777" is 4294967295, the largest
// 32-bit value, and is rejected as well. Cutting to 2048 or 2148 bytes leaves both headers whole,
// so both entries come first. 1736 cuts into the second header, while 1212 and 512 cut or remove
// the first file's data.
const DamageCase kDamage[] = {
    {"name byte changed", [](Bytes& a) { a[kSecond + 3] ^= 0x20; }, UstarErrorChecksum, 1},
    {"checksum field not octal", [](Bytes& a) { set_field(a, 0, 148, 8, "01234z", false); }, UstarErrorChecksum, 0},
    {"checksum field empty", [](Bytes& a) { set_field(a, 0, 148, 8, "", false); }, UstarErrorChecksum, 0},
    {"size not octal", [](Bytes& a) { set_field(a, 0, 124, 12, "0000000175a"); }, UstarErrorNumber, 0},
    {"size with digit 8", [](Bytes& a) { set_field(a, kSecond, 124, 12, "00000000008"); }, UstarErrorNumber, 1},
    {"size in base-256",
     [](Bytes& a) { set_field(a, 0, 124, 12, std::string("\x80\0\0\0\0\0\0\0\0\0\x03\xe8", 12)); },
     UstarErrorNumber, 0},
    {"mode not octal", [](Bytes& a) { set_field(a, 0, 100, 8, "06x4"); }, UstarErrorNumber, 0},
    {"size beyond the archive", [](Bytes& a) { set_field(a, kSecond, 124, 12, "00000100000"); },
     UstarErrorTruncated, 2},
    {"size above 4 GiB", [](Bytes& a) { set_field(a, 0, 124, 12, "77777777777"); }, UstarErrorSize, 0},
    {"size reaching the last position", [](Bytes& a) { set_field(a, 0, 124, 12, "37777777777"); },
     UstarErrorSize, 0},
    {"end record missing", [](Bytes& a) { a.resize(kSecond + kRecord); }, UstarErrorTruncated, 2},
    {"cut inside the end record", [](Bytes& a) { a.resize(kSecond + kRecord + 100); }, UstarErrorTruncated, 2},
    {"cut inside a header", [](Bytes& a) { a.resize(kSecond + 200); }, UstarErrorTruncated, 1},
    {"cut inside the data", [](Bytes& a) { a.resize(kRecord + 700); }, UstarErrorTruncated, 1},
    {"cut before the data", [](Bytes& a) { a.resize(kRecord); }, UstarErrorTruncated, 1},
    {"empty source", [](Bytes& a) { a.clear(); }, UstarErrorTruncated, 0},
};

// Every case runs on both source kinds, with data skipped (piece 0) or read in 256-byte pieces, so
// the error must not depend on how the data is passed over.
TEST(UstarCorrupt, DamagedArchivesFailWithTheirError) {
    for(const DamageCase& test : kDamage) {
        for(const bool seekable : {true, false}) {
            for(const size_t piece : {size_t{0}, size_t{256}}) {
                SCOPED_TRACE(testing::Message() << test.name << (seekable ? " seekable" : " forward") << " piece "
                                                << piece);
                Bytes archive = make_archive();
                test.damage(archive);
                const Listing listing = list_bytes(archive, seekable, piece);
                EXPECT_EQ(listing.result, test.result) << ustar_error_get_text(listing.result);
                EXPECT_EQ(listing.entries.size(), test.entries_before);
            }
        }
    }
}

TEST(UstarCorrupt, TruncatedEntryDataFailsTheRead) {
    Bytes archive = make_archive();
    // 512 + 700 keeps the first header and 700 of its 1000 data bytes, with nothing after them.
    archive.resize(kRecord + 700);
    const Listing listing = list_bytes(archive, true, 256);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].read_result, UstarErrorTruncated);
    // With 256-byte pieces, 256 and 256 arrive. A third piece would need bytes up to 768 of the
    // 700 present, and that read fails as truncated instead of returning the last 188 bytes.
    EXPECT_EQ(listing.entries[0].data.size(), 512u); // two whole pieces came before the end
}

TEST(UstarCorrupt, SignedChecksumIsAccepted) {
    Bytes archive = make_archive();
    // The name now holds bytes above 0x7F, where summing header bytes as signed or as unsigned
    // gives different checksums. The checksum is then stored again with its last argument true,
    // and the header must still be accepted.
    set_field(archive, 0, 0, 100, "caf\xc3\xa9.bin", false);
    store_checksum(archive, 0, true);
    const Listing listing = list_bytes(archive, true, 0);
    ASSERT_EQ(listing.result, UstarOk);
    EXPECT_EQ(listing.entries[0].name, "caf\xc3\xa9.bin");
}

TEST(UstarCorrupt, NumbersWithSpacesAndWithoutTerminator) {
    Bytes archive = make_archive();
    // Leading spaces and a trailing space around octal 1750 must still read as 1000.
    set_field(archive, 0, 124, 12, "   1750 ", false);
    set_field(archive, 0, 100, 8, "00000644"); // all eight bytes digits
    const Listing listing = list_bytes(archive, true, 0);
    ASSERT_EQ(listing.result, UstarOk);
    EXPECT_EQ(listing.entries[0].size, 1000u);
    EXPECT_EQ(listing.entries[0].mode, 0644u);
}

TEST(UstarCorrupt, PrefixIsJoinedOnlyForPosixMagic) {
    Bytes archive = make_archive();
    // 155 'p' bytes fill the prefix field at offset 345. With the POSIX magic, the name becomes
    // prefix, slash, name.
    set_field(archive, 0, 345, 155, std::string(155, 'p'), true);
    Listing listing = list_bytes(archive, true, 0);
    ASSERT_EQ(listing.result, UstarOk);
    EXPECT_EQ(listing.entries[0].name, std::string(155, 'p') + "/first.bin");
    // Old gnu headers keep other data where the prefix would be.
    set_field(archive, 0, 257, 8, std::string("ustar  \0", 8), true);
    // The prefix bytes are unchanged and only the magic differs, so the name must now leave them
    // out.
    listing = list_bytes(archive, true, 0);
    ASSERT_EQ(listing.result, UstarOk);
    EXPECT_EQ(listing.entries[0].name, "first.bin");
}

TEST(UstarSources, SourceFailuresArePassedOn) {
    struct Case {
        const char* name;
        // As the case names give it, 0 makes the first header read fail and 1 the read of the
        // first entry's data. The seek case uses -1 and fails by seeking instead.
        int fail_read_after;
        bool fail_seek;
        int32_t result;
    };
    const Case cases[] = {
        {"first header read", 0, false, UstarErrorRead},
        {"data read", 1, false, UstarErrorRead},
        {"seek over data", -1, true, UstarErrorSeek},
    };
    for(const Case& test : cases) {
        SCOPED_TRACE(test.name);
        MemorySource source;
        source.bytes = make_archive();
        source.fail_read_after = test.fail_read_after;
        source.fail_seek = test.fail_seek;
        Ustar* tar = ustar_alloc();
        ustar_open(tar, &MemorySource::seekable_ops, &source, UstarModeRead);
        // Only the data-read case reads data, in 64-byte pieces. The others pass piece 0, so entry
        // data is passed over, which on this seekable source is where the failing seek comes in.
        const Listing listing = list_archive(tar, test.fail_read_after == 1 ? 64 : 0);
        EXPECT_EQ(listing.result, test.result);
        if(test.fail_read_after == 1) {
            ASSERT_EQ(listing.entries.size(), 1u);
            // The failed read is recorded on the entry, and the iteration ends with the same code.
            EXPECT_EQ(listing.entries[0].read_result, UstarErrorRead);
        }
        ustar_free(tar);
    }
}

TEST(UstarErrors, EveryCodeHasItsOwnText) {
    const int32_t codes[] = {UstarOk,          UstarErrorFailure, UstarErrorRead,   UstarErrorSeek, UstarErrorTruncated,
                             UstarErrorChecksum, UstarErrorNumber,  UstarErrorSize, UstarErrorMode};
    for(size_t i = 0; i < std::size(codes); i++) {
        // Each pair of the nine codes is compared once, j below i, which gives 36 comparisons.
        for(size_t j = 0; j < i; j++) EXPECT_STRNE(ustar_error_get_text(codes[i]), ustar_error_get_text(codes[j]));
    }
    // A value that is not a known code gets this fallback text.
    EXPECT_STREQ(ustar_error_get_text(12345), "unknown error");
}

} // namespace
