/*
 * Tests rle_decompress on records made of a count byte and blocks of blk_size bytes. A count with
 * the high bit set copies that many literal blocks; a count without it repeats the next block that
 * many times. Each case also checks that failure leaves result_len untouched and that nothing is
 * written past dest_len.
 */
#include "toolbox/rle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct RleCase {
    const char* name;
    std::vector<uint8_t> src;
    size_t blk_size;
    size_t dest_len;
    bool ok;
    std::string expected; // output when ok
};

std::vector<uint8_t> bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(RleTest, DecodesAndKeepsWithinBothBuffers) {
    // In the zero-count case, 0x80 is an empty literal, 0x00 repeats q zero times but still
    // consumes it, and 0x81 copies z, so the output is a single byte. The two-byte-block case
    // repeats "ab" three times and then copies "cd".
    const RleCase cases[] = {
        {"literal then repeat", bytes("\x83" "abc" "\x02" "x"), 1, 16, true, "abcxx"},
        {"exact destination", bytes("\x83" "abc" "\x02" "x"), 1, 5, true, "abcxx"},
        {"destination one short", bytes("\x83" "abc" "\x02" "x"), 1, 4, false, ""},
        {"empty source", {}, 1, 0, true, ""},
        {"zero counts consume their record", bytes(std::string("\x80" "\x00" "q" "\x81" "z", 5)), 1, 4, true, "z"},
        {"two-byte blocks", bytes("\x03" "ab" "\x81" "cd"), 2, 8, true, "abababcd"},
        {"literal runs past the source", bytes("\x85" "abc"), 1, 16, false, ""},
        {"repeat block cut by the end", bytes("\x03" "a"), 2, 16, false, ""},
        {"repeat without its block", bytes("\x05"), 1, 16, false, ""},
        {"zero-count repeat without its block", bytes(std::string("\x00", 1)), 1, 16, false, ""},
        {"full 127-block repeat", bytes("\x7F" "r"), 1, 127, true, std::string(127, 'r')},
    };
    for(const auto& c : cases) {
        // Eight spare 0xEE bytes after dest_len catch any write past the destination.
        std::vector<uint8_t> dest(c.dest_len + 8, 0xEE);
        // The sentinel shows that result_len is written only on success.
        size_t result_len = 12345;
        bool ok = rle_decompress(c.src.data(), c.src.size(), dest.data(), c.dest_len, c.blk_size, &result_len);
        EXPECT_EQ(ok, c.ok) << c.name;
        if(c.ok) {
            EXPECT_EQ(result_len, c.expected.size()) << c.name;
            EXPECT_EQ(std::string(dest.begin(), dest.begin() + (long)c.expected.size()), c.expected) << c.name;
        } else {
            EXPECT_EQ(result_len, 12345u) << "result_len written on failure: " << c.name;
        }
        for(size_t i = c.dest_len; i < dest.size(); ++i) EXPECT_EQ(dest[i], 0xEE) << c.name << " wrote past the destination";
    }
}

} // namespace
