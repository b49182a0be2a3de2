// The formatter against the host C library over generated tables of formats,
// plus the conversions where this system's rules differ from it.
#include "vora/core/printf.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Formats into a 4096-byte buffer filled with '#'. It checks that the return is non-negative and
// leaves room for the terminator. The result is built from the returned count rather than from a
// terminator, so a NUL written by %c with 0 stays part of the compared text.
template <typename... Args>
std::string ours(const char* format, Args... args) {
    std::vector<char> buffer(4096, '#');
    int result = vora_snprintf(buffer.data(), buffer.size(), format, args...);
    EXPECT_GE(result, 0) << format;
    EXPECT_LT((size_t)result, buffer.size()) << format;
    return std::string(buffer.data(), result < 0 ? 0 : (size_t)result);
}

// Same as ours but through the host snprintf and with no checks. A negative return gives an empty
// string, so a host failure shows up as a mismatch rather than a crash.
template <typename... Args>
std::string host(const char* format, Args... args) {
    std::vector<char> buffer(4096, '#');
    int result = snprintf(buffer.data(), buffer.size(), format, args...);
    return std::string(buffer.data(), result < 0 ? 0 : (size_t)result);
}

template <typename... Args>
void expect_like_host(const std::string& format, Args... args) {
    EXPECT_EQ(ours(format.c_str(), args...), host(format.c_str(), args...)) << "format \"" << format << "\"";
}

// Every combination of the five flags with a few widths and precisions.
std::vector<std::string> directives(const std::vector<std::string>& widths, const std::vector<std::string>& precisions) {
    // Each bit of mask picks one of the five flag characters, so masks 0 to 31 give all 32 flag
    // subsets. Mask 5 (bits 0 and 2) gives "- ", which with width "9" and precision ".1" becomes
    // the directive "%- 9.1". Each entry still lacks its length modifier and conversion letter.
    const char flags[] = "-+ #0";
    std::vector<std::string> result;
    for(int mask = 0; mask < 32; ++mask) {
        std::string flag_text;
        for(int i = 0; i < 5; ++i)
            if(mask & (1 << i)) flag_text += flags[i];
        for(const auto& width : widths)
            for(const auto& precision : precisions) result.push_back("%" + flag_text + width + precision);
    }
    return result;
}

template <typename T>
void check_integers(const char* modifier, const std::vector<T>& values) {
    // Signed types go only through d and i, and unsigned ones through u, x, X and o. This way the
    // argument always has the signedness the conversion reads. Four widths and five precisions
    // give 640 directives per letter and value.
    const char* conversions = std::is_signed_v<T> ? "di" : "uxXo";
    for(const auto& directive : directives({"", "1", "9", "24"}, {"", ".0", ".1", ".5", ".22"}))
        for(const char* c = conversions; *c; ++c)
            for(T value : values) expect_like_host(directive + modifier + *c, value);
}

TEST(PrintfTest, IntegersOfEveryLengthMatchTheHost) {
    check_integers<int>("", {0, 1, -1, 42, -42, INT_MAX, INT_MIN});
    check_integers<unsigned>("", {0u, 1u, 8u, 0xDEADBEEFu, UINT_MAX});
    // hh and h convert the promoted argument back to the narrow type.
    check_integers<int>("hh", {0, 127, -128, 255, 300, -1});
    check_integers<unsigned>("hh", {0u, 255u, 256u, 0x1FFu});
    // 65535 and 70000 lie outside the short range, so both formatters must agree on how the
    // narrowed value wraps.
    check_integers<int>("h", {0, 32767, -32768, 65535, 70000});
    check_integers<unsigned>("h", {0u, 65535u, 65536u});
    check_integers<long>("l", {0L, LONG_MAX, LONG_MIN, -7L});
    check_integers<unsigned long>("l", {0UL, ULONG_MAX, 12345UL});
    check_integers<long long>("ll", {0LL, LLONG_MAX, LLONG_MIN, -1LL});
    check_integers<unsigned long long>("ll", {0ULL, ULLONG_MAX, 0x0123456789ABCDEFULL});
    check_integers<intmax_t>("j", {INTMAX_MIN, INTMAX_MAX, 0});
    check_integers<uintmax_t>("j", {UINTMAX_MAX, 1});
    check_integers<size_t>("z", {SIZE_MAX, 0, 4096});
    check_integers<ptrdiff_t>("t", {PTRDIFF_MIN, PTRDIFF_MAX, -3});
}

// A negative star width is taken as the "-" flag with its absolute value, and a negative star
// precision as no precision. The loop crosses both rules with zero and positive values on four
// conversions.
TEST(PrintfTest, StarWidthAndPrecisionMatchTheHost) {
    for(int width : {-12, -1, 0, 3, 12})
        for(int precision : {-5, -1, 0, 2, 8}) {
            expect_like_host("%*.*d|", width, precision, 1234);
            expect_like_host("%0*.*x|", width, precision, 0xabcu);
            expect_like_host("%*.*s|", width, precision, "text");
            expect_like_host("%*.*f|", width, precision, 3.14159);
        }
}

TEST(PrintfTest, StringsAndCharactersMatchTheHost) {
    for(const auto& directive : directives({"", "1", "10"}, {"", ".0", ".2", ".20"})) {
        if(directive.find('0') != std::string::npos) continue; // "0" with s and c is undefined
        for(const char* text : {"", "a", "abc", "hello world"}) expect_like_host(directive + "s", text);
        // Directives with a precision are skipped for c, where the C standard leaves a precision
        // undefined. 0xE9 is passed as an int and must come out as that single byte.
        if(directive.find('.') == std::string::npos) {
            expect_like_host(directive + "c", 'x');
            expect_like_host(directive + "c", 0xE9);
        }
    }
    expect_like_host("a%%b%c%s", 'z', "tail");
    expect_like_host("%c", 0); // an explicit NUL byte is part of the text
}

TEST(PrintfTest, FloatsMatchTheHost) {
    const std::vector<double> values = {
        0.0, -0.0, 1.0, -1.0, 0.5, 1.5, 2.5, 0.125, 0.1, 0.05, 9.5, 0.00001234, 1e-5, 1e-4, 9.9999995,
        99999.95, 999999.5, 123456.789, 1e15, 1e16, 1e22, 1e23, 4.35, 1e300, -3.75, 0.3, 2.0 / 3.0,
        DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 1e-300, 6.02214076e23, 5e-7, 0.000099999, 1e100,
        INFINITY, -INFINITY, NAN, -NAN};
    // Each of the 448 directives (32 flag sets, 2 widths, 7 precisions) meets every letter and
    // value. The values include signed zero, infinities, NaNs, subnormals and values whose
    // rounding carries into a new digit.
    for(const auto& directive : directives({"", "14"}, {"", ".0", ".1", ".3", ".10", ".17", ".40"}))
        for(const char* c = "feEgGF"; *c; ++c)
            for(double value : values) {
                // Only 999999.5 under "#" with g or G is left out; those cases get fixed
                // expectations below.
                bool host_wrong = value == 999999.5 && directive.find('#') != std::string::npos && (*c == 'g' || *c == 'G');
                if(!host_wrong) expect_like_host(directive + *c, value);
            }
    // The host library drops the zeros that "#" keeps when rounding carries
    // into a new digit ("1.e+06"); the C rules give six significant digits.
    EXPECT_EQ(ours("%#g", 999999.5), "1.00000e+06");
    // At precision 2, 99.5 rounds to 100, whose exponent 2 is not below the precision. So e style
    // is used with one digit after the point, and "#" keeps the trailing zero: "1.0e+02".
    EXPECT_EQ(ours("%#.2g", 99.5), "1.0e+02");
}

TEST(PrintfTest, HexFloatsMatchTheHost) {
    // Precision .13 covers every fraction digit of a double and .16 goes past them. 3e-310 and
    // DBL_TRUE_MIN are subnormal.
    for(const auto& directive : directives({"", "22"}, {"", ".0", ".1", ".4", ".13", ".16"}))
        for(const char* c = "aA"; *c; ++c)
            for(double value : {0.0, 1.0, -1.5, 0.1, 1.96875, 1.03125, 255.0, DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 3e-310, (double)INFINITY})
                expect_like_host(directive + *c, value);
}

TEST(PrintfTest, RandomDoublesMatchTheHost) {
    std::mt19937_64 random(7);
    for(int i = 0; i < 20000; ++i) {
        uint64_t bits = random();
        double value;
        // Even iterations reinterpret all 64 random bits as a double, which reaches NaN payloads,
        // infinities and subnormals.
        memcpy(&value, &bits, sizeof(value));
        // Odd iterations take the top 53 bits as an integer and scale it by 2 to a power from -100
        // to 19.
        if(i % 2 == 1) value = std::ldexp((double)(bits >> 11), (int)(random() % 120) - 100); // ordinary magnitudes
        for(const char* format : {"%.17g", "%e", "%.0e", "%g", "%#.3g", "%.25e", "%a", "%.3a"}) expect_like_host(format, value);
        if(std::fabs(value) < 1e30) {
            expect_like_host("%f", value);
            expect_like_host("%.0f", value);
            expect_like_host("%.20f", value);
        }
    }
    expect_like_host("%Lf %Le", (long double)2.5, (long double)-0.125);
}

// For each size from 0 to two past the full length, the return must stay the full length. At most
// size - 1 bytes are kept, plus a terminator, and buffer[size] stays untouched.
TEST(PrintfTest, OutputIsCutAndTerminatedWithinTheSize) {
    const char* format = "%s=%05d|%-6.2f|%x";
    // The full text is "key=-0042|3.14  |beef", 21 bytes, so the largest size used is 23, inside
    // the 64-byte buffer.
    const std::string full = host(format, "key", -42, 3.14159, 0xbeefu);
    for(size_t size = 0; size <= full.size() + 2; ++size) {
        char buffer[64];
        memset(buffer, '#', sizeof(buffer));
        int result = vora_snprintf(size == 0 ? nullptr : buffer, size, format, "key", -42, 3.14159, 0xbeefu);
        EXPECT_EQ(result, (int)full.size());
        if(size == 0) {
            EXPECT_EQ(buffer[0], '#');
            continue;
        }
        // For size 4, kept is 3: "key" followed by a NUL at index 3, with buffer[4] still '#'.
        size_t kept = std::min(size - 1, full.size());
        EXPECT_EQ(std::string(buffer, kept), full.substr(0, kept)) << size;
        EXPECT_EQ(buffer[kept], '\0') << size;
        EXPECT_EQ(buffer[size], '#') << "wrote past the size " << size;
    }
}

TEST(PrintfTest, UnlimitedFormattingReturnsTheLength) {
    char buffer[128];
    // 11 is the length of "abc-12-0.50" without its terminator.
    EXPECT_EQ(vora_sprintf(buffer, "%s-%d-%.2f", "abc", 12, 0.5), 11);
    EXPECT_STREQ(buffer, "abc-12-0.50");
}

// value is wide, but each table case is passed as unsigned, so the table holds only 32-bit values.
// The 64-bit ones are checked separately below.
struct OwnRuleCase {
    const char* format;
    uint64_t value;
    const char* expected;
};

// %b follows the integer rules of %x. Precision .0 with value 0 prints nothing, and "#" adds "0b"
// only to non-zero values. hh and h narrow first, so 0x1FF becomes eight ones and 0x18001 becomes
// 0x8001.
TEST(PrintfTest, BinaryConversion) {
    const OwnRuleCase cases[] = {
        {"%b", 5, "101"},
        {"%b", 0, "0"},
        {"%.0b", 0, ""},
        {"%#b", 5, "0b101"},
        {"%#b", 0, "0"},
        {"%08b", 5, "00000101"},
        {"%-6b|", 2, "10    |"},
        {"%.4b", 1, "0001"},
        {"%#10b", 6, "     0b110"},
        {"%hhb", 0x1FF, "11111111"},
        {"%hb", 0x18001, "1000000000000001"},
        {"%b", 0xFFFFFFFF, "11111111111111111111111111111111"},
    };
    for(const auto& c : cases) EXPECT_EQ(ours(c.format, (unsigned)c.value), c.expected) << c.format;
    EXPECT_EQ(ours("%llb", ~0ULL), std::string(64, '1'));
    EXPECT_EQ(ours("%lb", 1UL << 40), "1" + std::string(40, '0'));
}

// A pointer prints as at least eight upper-case hex digits with leading zeros and no prefix, and
// longer values keep all their digits (0x123456789AB gives eleven). A width pads with spaces
// outside those digits.
TEST(PrintfTest, PointersArePaddedUpperCaseHexWithoutPrefix) {
    EXPECT_EQ(ours("%p", (void*)nullptr), "00000000");
    EXPECT_EQ(ours("%p", (void*)0xAB), "000000AB");
    EXPECT_EQ(ours("%p", (void*)0x2000ABCDu), "2000ABCD");
    EXPECT_EQ(ours("[%12p]", (void*)0xAB), "[    000000AB]");
    EXPECT_EQ(ours("[%-10p]", (void*)0xFEDCBA98u), "[FEDCBA98  ]");
    if(sizeof(void*) > 4) {
        EXPECT_EQ(ours("%p", (void*)(uintptr_t)0x123456789ABull), "123456789AB");
    }
}

// An unknown letter is copied alone, dropping any flags or width before it, and takes no argument,
// so the next directive still gets its value. %n counts as unknown here, and a "%" or an
// unfinished directive at the end of the format prints nothing.
TEST(PrintfTest, UnknownLettersAreCopiedAndTakeNoArgument) {
    EXPECT_EQ(ours("a%yb%d", 7), "ayb7");
    EXPECT_EQ(ours("%5k|%s", "next"), "k|next");
    EXPECT_EQ(ours("%n%d", 3), "n3");
    EXPECT_EQ(ours("%w%y%%"), "wy%");
    EXPECT_EQ(ours("end%"), "end");
    EXPECT_EQ(ours("end%-5"), "end");
}

} // namespace
