/*
 * Tests the hex conversions: every byte value as a single digit, checked against a lookup in both
 * letter cases; a pair of digits into one byte; and whole strings into byte arrays. It also checks
 * what stays unwritten on failure and that null pointers halt the firmware.
 */
#include "toolbox/hex.h"

#include <gtest/gtest.h>

#include "on_board.h"

#include <cstring>
#include <vector>

namespace {

TEST(HexTest, NibblesOfEveryCharacter) {
    for(int c = 0; c < 256; ++c) {
        // The 0xEE sentinel shows whether a failing call touched the output.
        uint8_t nibble = 0xEE;
        bool ok = hex_char_to_hex_nibble((char)c, &nibble);
        const char* digits = "0123456789abcdef";
        const char* upper = "0123456789ABCDEF";
        // strchr would match the terminating NUL when c is 0, so zero is excluded explicitly.
        const char* found = c != 0 ? strchr(digits, c) : nullptr;
        // An uppercase match is mapped to the lowercase digit at the same index, so found - digits
        // is the nibble value in both cases.
        if(found == nullptr && c != 0) found = strchr(upper, c) ? digits + (strchr(upper, c) - upper) : nullptr;
        if(found != nullptr) {
            EXPECT_TRUE(ok) << c;
            EXPECT_EQ(nibble, found - digits) << c;
        } else {
            EXPECT_FALSE(ok) << c;
            EXPECT_EQ(nibble, 0xEE) << "untouched on failure " << c;
        }
    }
    uint8_t value = 0x55;
    EXPECT_TRUE(hex_char_to_uint8('f', '0', &value));
    EXPECT_EQ(value, 0xF0);
    // The failed pair leaves the earlier 0xF0 in place.
    EXPECT_FALSE(hex_char_to_uint8('0', 'x', &value));
    EXPECT_EQ(value, 0xF0);
}

struct HexCase {
    const char* text;
    bool result;
    std::vector<uint8_t> written;
};

TEST(HexTest, CharsToBytes) {
    // As these cases show, a trailing odd digit is ignored, an empty or one-character text fails,
    // and on a bad pair the bytes before it stay written.
    const HexCase cases[] = {
        {"0aFf", true, {0x0A, 0xFF}},
        {"0g", false, {}},
        {"abc", true, {0xAB}},
        {"", false, {}},
        {"a", false, {}},
        {"1234zz56", false, {0x12, 0x34}},
        {"00", true, {0x00}},
    };
    for(const auto& c : cases) {
        uint8_t bytes[8];
        // Bytes past the expected output must still hold 0xEE after the call, which shows nothing
        // beyond them was written.
        memset(bytes, 0xEE, sizeof(bytes));
        EXPECT_EQ(hex_chars_to_uint8(c.text, bytes), c.result) << c.text;
        for(size_t i = 0; i < sizeof(bytes); ++i) {
            uint8_t expected = i < c.written.size() ? c.written[i] : 0xEE;
            EXPECT_EQ(bytes[i], expected) << c.text << " byte " << i;
        }
    }
}

TEST(HexDeathTest, NullPointersStopTheSystem) {
    uint8_t byte;
    EXPECT_DEATH(on_board([&] { hex_chars_to_uint8(nullptr, &byte); }), "vora_check failed");
    EXPECT_DEATH(on_board([&] { hex_chars_to_uint8("00", nullptr); }), "vora_check failed");
    EXPECT_DEATH(on_board([&] { hex_char_to_uint8('0', '0', nullptr); }), "vora_check failed");
}

} // namespace
