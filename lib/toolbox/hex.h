#pragma once
// Hexadecimal text to bytes.
#include <cstdint>

// 0-9, A-F, a-f to 0..15; false (nibble untouched) for any other character.
bool hex_char_to_hex_nibble(char c, uint8_t* nibble);
// hi * 16 + low; false (value untouched) if either is not a hex digit.
bool hex_char_to_uint8(char hi, char low, uint8_t* value);
// Converts pairs of characters into consecutive bytes while two characters
// remain, stopping at the first pair that is not hex (its byte is not
// written). Returns the result of the last pair tried, so false for a text
// shorter than two characters. bytes must hold strlen(text) / 2 bytes.
bool hex_chars_to_uint8(const char* text, uint8_t* bytes);
