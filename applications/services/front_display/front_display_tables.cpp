// Front display lookup tables and wire encoding.
#include "front_display_tables.h"

#include <cmath>
#include <cstring>

namespace {

// Spreads a nibble over the even bits of a byte, bit n to bit 2n: 0x5 becomes 0x11 and 0xF becomes
// 0x55, which leaves the odd bits free for LE.
constexpr uint8_t interleave_lut[16] = {
    0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55,
};
constexpr uint32_t kWidth = 72;
constexpr size_t kPixelBytes = 12;
constexpr size_t kGroupBytes = 36;

} // namespace

void front_display_index_lut_generate(uint16_t* index_lut) {
    for(uint32_t i = 0; i < FRONT_DISPLAY_PIXELS; i++) {
        const uint32_t q = i / 3;
        const uint32_t m = i % 3;
        const uint32_t line = q % 16;
        const uint32_t x = i / 48 + 24 * (2 - m);
        const uint32_t y = line >= 8 ? line - 8 : 15 - line;
        index_lut[i] = (uint16_t)(y * kWidth + x);
    }
}

void front_display_gamma_lut_generate(uint16_t* gamma_lut, float gamma, uint8_t brightness) {
    const uint32_t b = brightness > 100 ? 100 : brightness;
    // Brightness 50 gives a scale of 32767, which v 255 then yields exactly; the other values are
    // truncated.
    const uint32_t scale = b * 65535U / 100U;
    for(uint32_t v = 0; v < 256; v++) {
        const float value = (float)scale * powf((float)v / 255.0f, 1.0f / gamma);
        gamma_lut[v] = (uint16_t)value;
    }
}

void led_driver_set_le(uint8_t* end, uint32_t cycles) {
    // k 0 sets bit 1 of the last byte, k 3 sets its bit 7 and k 4 sets bit 1 of the byte before.
    // It only ORs, so those bytes must already hold their data bits or zeros.
    for(uint32_t k = 0; k < cycles; k++) *(end - 1 - k / 4) |= (uint8_t)(1U << (2 * (k % 4) + 1));
}

void led_driver_encode_cmd_16(uint8_t* out, uint16_t word, uint8_t le_cycles) {
    out[0] = interleave_lut[(word >> 12) & 0xF];
    out[1] = interleave_lut[(word >> 8) & 0xF];
    out[2] = interleave_lut[(word >> 4) & 0xF];
    out[3] = interleave_lut[word & 0xF];
    led_driver_set_le(out + 4, le_cycles > 16 ? 16 : le_cycles);
}

void led_driver_encode_pixel(uint8_t* out, const uint8_t* pixel, const uint16_t* gamma_lut) {
    // Entry 0 of a generated table is 0, so this returns the same bytes the loop would give.
    if(pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0) {
        memset(out, 0, kPixelBytes);
        return;
    }
    for(uint32_t c = 0; c < 3; c++) led_driver_encode_cmd_16(out + 4 * c, gamma_lut[pixel[c]], LedDriverCmdNone);
}

void led_driver_encode_buffer(uint8_t* stream, const uint8_t* frame, const uint16_t* gamma_lut, const uint16_t* index_lut) {
    for(uint32_t g = 0; g < FRONT_DISPLAY_GROUPS; g++) {
        uint8_t* group = stream + kGroupBytes * g;
        for(uint32_t p = 0; p < 3; p++) {
            led_driver_encode_pixel(group + kPixelBytes * p, frame + 3 * index_lut[3 * g + p], gamma_lut);
        }
        // A single LE cycle, the data latch, ends each 36-byte group.
        led_driver_set_le(group + kGroupBytes, LedDriverCmdDataLatch);
    }
}

void led_driver_encode_empty_buffer(uint8_t* stream) {
    memset(stream, 0, FRONT_DISPLAY_STREAM_SIZE);
    for(uint32_t g = 0; g < FRONT_DISPLAY_GROUPS; g++) led_driver_set_le(stream + kGroupBytes * (g + 1), LedDriverCmdDataLatch);
}

void led_driver_encode_reg(uint8_t* out, LedDriverCommand command, const uint16_t values[3]) {
    memset(out, 0, LED_DRIVER_REG_WRITE_SIZE);
    led_driver_encode_cmd_16(out, 0, LedDriverCmdPreactive);
    for(uint32_t group = 0; group < 3; group++) {
        for(uint32_t w = 0; w < 3; w++) {
            led_driver_encode_cmd_16(out + 4 + 12 * group + 4 * w, values[2 - w], LedDriverCmdNone);
        }
    }
    // Up to 16 cycles a word, from the last word backwards.
    led_driver_set_le(out + LED_DRIVER_REG_WRITE_SIZE, command);
}
