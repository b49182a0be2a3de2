#pragma once
// Text to unsigned 32-bit integer.
#include <cstdint>

typedef enum : uint8_t {
    StrintParseNoError = 0,
    StrintParseSignError = 1,
    StrintParseAbsentError = 2,
    StrintParseOverflowError = 3,
} StrintParseError;

// Skips leading whitespace and an optional "+" ("-" or a second sign is
// StrintParseSignError). With base 0 the prefix picks the base: "0x" 16,
// "0b" 2, a leading "0" 8, else 10 (compared case-insensitively). A nonzero
// base is used as given; a "0x" or "0b" prefix is then skipped only when it
// names that base. Digits are 0-9 then letters (a-z = 10..35); the first
// character that is not a digit of the base ends the number. No digit is
// StrintParseAbsentError, except a lone leading "0" which reads 0.
// On success *out (optional) gets the value and *end (optional) the first
// character after the number; nothing is written on an error.
StrintParseError strint_to_uint32(const char* text, char** end, uint32_t* out, uint8_t base);
