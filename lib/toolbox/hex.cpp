/*
 * Converts hexadecimal text to bytes. hex_char_to_hex_nibble maps one digit, hex_char_to_uint8
 * joins two digits into a byte, and hex_chars_to_uint8 walks a string two characters at a time,
 * writing one byte per pair.
 */
#include "hex.h"

#include "vora/core/check.h"

bool hex_char_to_hex_nibble(char c, uint8_t* nibble) {
    vora_check(nibble != nullptr);
    if(c >= '0' && c <= '9') {
        *nibble = (uint8_t)(c - '0');
    } else if(c >= 'A' && c <= 'F') {
        *nibble = (uint8_t)(c - 'A' + 10);
    } else if(c >= 'a' && c <= 'f') {
        *nibble = (uint8_t)(c - 'a' + 10);
    } else {
        return false;
    }
    return true;
}

bool hex_char_to_uint8(char hi, char low, uint8_t* value) {
    vora_check(value != nullptr);
    uint8_t high_nibble = 0;
    uint8_t low_nibble = 0;
    if(!hex_char_to_hex_nibble(hi, &high_nibble) || !hex_char_to_hex_nibble(low, &low_nibble)) return false;
    *value = (uint8_t)(high_nibble * 16 + low_nibble);
    return true;
}

bool hex_chars_to_uint8(const char* text, uint8_t* bytes) {
    vora_check(text != nullptr);
    vora_check(bytes != nullptr);
    bool result = false;
    // An odd final character is never read. "1f3" writes one byte, 0x1F, and returns true.
    while(text[0] != '\0' && text[1] != '\0') {
        result = hex_char_to_uint8(text[0], text[1], bytes);
        if(!result) break;
        ++bytes;
        text += 2;
    }
    return result;
}
