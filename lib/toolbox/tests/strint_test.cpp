/*
 * Tests strint_to_uint32 on leading whitespace, an optional plus sign, and base prefixes chosen
 * when base is 0. It also covers explicit bases up to 36 and the 32-bit limit, checking the
 * returned error, the value and the position where parsing stopped.
 */
#include "toolbox/strint.h"

#include <gtest/gtest.h>

namespace {

struct StrintCase {
    const char* text;
    uint8_t base;
    StrintParseError error;
    uint32_t value;
    size_t end; // offset of the first character after the number
};

TEST(StrintTest, ParsesPrefixesSignsAndLimits) {
    const StrintParseError ok = StrintParseNoError;
    // With base 0, 0x and 0b select hex and binary and a leading 0 selects octal. A prefix with no
    // digit after it counts as absent, and any minus sign is a sign error, even on zero.
    // 4294967295 is the largest accepted value; one more, or a nine-digit hex value, overflows.
    const StrintCase cases[] = {
        {"42", 0, ok, 42, 2},
        {"  +0x1F", 0, ok, 31, 7},
        {"0X1f", 0, ok, 31, 4},
        {"0b101", 0, ok, 5, 5},
        {"0B11z", 0, ok, 3, 4},
        {"017", 0, ok, 15, 3},
        {"0", 0, ok, 0, 1},
        {"09", 0, ok, 0, 1}, // octal: the 9 ends it
        {"\t\n\v\f\r 7", 0, ok, 7, 7},
        {"", 0, StrintParseAbsentError, 0, 0},
        {"   ", 0, StrintParseAbsentError, 0, 0},
        {"+", 0, StrintParseAbsentError, 0, 0},
        {"0x", 0, StrintParseAbsentError, 0, 0},
        {"xyz", 0, StrintParseAbsentError, 0, 0},
        {"-1", 0, StrintParseSignError, 0, 0},
        {"-0", 0, StrintParseSignError, 0, 0},
        {"+-1", 0, StrintParseSignError, 0, 0},
        {"++1", 0, StrintParseSignError, 0, 0},
        {"4294967295", 0, ok, 4294967295u, 10},
        {"4294967296", 0, StrintParseOverflowError, 0, 0},
        {"0xFFFFFFFF", 0, ok, 0xFFFFFFFFu, 10},
        {"0x100000000", 0, StrintParseOverflowError, 0, 0},
        {"99999999999", 0, StrintParseOverflowError, 0, 0},
        {"12ab", 10, ok, 12, 2},
        {"12ab", 16, ok, 0x12AB, 4},
        {"zz", 36, ok, 35 * 36 + 35, 2},
        {"0x1F", 16, ok, 31, 4},
        {"0b101", 2, ok, 5, 5},
        {"017", 8, ok, 15, 3},
        {"017", 10, ok, 17, 3},
        // An explicit base reads digits as digits: "0b" is not a prefix in base 16...
        {"0b12", 16, ok, 0xB12, 4},
        // ...and "0x" is not one in base 10: the number is the 0.
        {"0x1F", 10, ok, 0, 1},
    };
    for(const auto& c : cases) {
        // The sentinels show that an error leaves both the value and the end pointer as they were.
        uint32_t value = 0xDEADBEEF;
        char* end = nullptr;
        EXPECT_EQ(strint_to_uint32(c.text, &end, &value, c.base), c.error) << "\"" << c.text << "\" base " << (int)c.base;
        if(c.error == ok) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(end, c.text + c.end) << c.text;
        } else {
            EXPECT_EQ(value, 0xDEADBEEF) << "nothing written on an error: " << c.text;
            EXPECT_EQ(end, nullptr) << c.text;
        }
    }
}

TEST(StrintTest, OutputsAreOptional) {
    // Both end and value may be null, and the result still reports success.
    EXPECT_EQ(strint_to_uint32("123", nullptr, nullptr, 0), StrintParseNoError);
    uint32_t value = 0;
    EXPECT_EQ(strint_to_uint32("123", nullptr, &value, 0), StrintParseNoError);
    EXPECT_EQ(value, 123u);
}

} // namespace
