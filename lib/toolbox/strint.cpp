/*
 * Parses an unsigned 32-bit number from text, with the base either given or picked from a prefix.
 * The three helpers classify single characters by fixed ASCII ranges, so the result does not
 * depend on a C library locale.
 */
#include "strint.h"

#include "vora/core/check.h"

namespace {

bool is_space(char c) {
    // Accepts a space and the control characters 9 through 13 (tab, line feed, vertical tab, form
    // feed, carriage return).
    return c == ' ' || (c >= 9 && c <= 13);
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

// Value of a digit character, or 36 for anything else.
uint32_t digit_value(char c) {
    if(c >= '0' && c <= '9') return (uint32_t)(c - '0');
    if(c >= 'a' && c <= 'z') return (uint32_t)(c - 'a' + 10);
    if(c >= 'A' && c <= 'Z') return (uint32_t)(c - 'A' + 10);
    return 36;
}

} // namespace

StrintParseError strint_to_uint32(const char* text, char** end, uint32_t* out, uint8_t base) {
    vora_check(text != nullptr);
    const char* p = text;
    while(is_space(*p)) ++p;
    if(*p == '+' || *p == '-') {
        // Only a single "+" is accepted. "-5", "+-5" and "++5" are all sign errors, so a negative
        // never wraps into a large unsigned value.
        if(*p == '-' || p[1] == '+' || p[1] == '-') return StrintParseSignError;
        ++p;
    }

    bool lone_zero_is_number = false;
    // With a nonzero base, a prefix that names another base is not skipped. For base 10, "0x12"
    // reads 0 and *end stops at 'x'. "0x" with no digits after it is StrintParseAbsentError.
    if(p[0] == '0' && lower(p[1]) == 'x' && (base == 0 || base == 16)) {
        base = 16;
        p += 2;
    } else if(p[0] == '0' && lower(p[1]) == 'b' && (base == 0 || base == 2)) {
        base = 2;
        p += 2;
    } else if(p[0] == '0' && base == 0) {
        base = 8;
        lone_zero_is_number = true;
        ++p;
    } else if(base == 0) {
        base = 10;
    }

    uint32_t value = 0;
    bool any_digit = false;
    for(;; ++p) {
        uint32_t digit = digit_value(*p);
        if(digit >= base) break;
        // Checks value*base+digit <= UINT32_MAX without letting either step wrap. For base 10,
        // value 429496729 and digit 6 give 4294967290 > 4294967289, which is overflow. Digit 5
        // passes and yields 4294967295.
        if(value > UINT32_MAX / base || value * base > UINT32_MAX - digit) return StrintParseOverflowError;
        value = value * base + digit;
        any_digit = true;
    }
    if(!any_digit && !lone_zero_is_number) return StrintParseAbsentError;

    if(out != nullptr) *out = value;
    if(end != nullptr) *end = const_cast<char*>(p);
    return StrintParseNoError;
}
