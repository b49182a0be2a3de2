#pragma once
// Lookup tables of the front display and the LED drivers' wire encoding.
#include <cstddef>
#include <cstdint>

#define FRONT_DISPLAY_PIXELS 1152U
#define FRONT_DISPLAY_GROUPS 384U
#define FRONT_DISPLAY_STREAM_SIZE 13824U // 36 bytes per group
#define FRONT_DISPLAY_GAMMA 0.35f

// The LE-cycle count that ends a 16-bit word: the chips' command.
typedef enum : uint8_t {
    LedDriverCmdNone = 0,
    LedDriverCmdDataLatch = 1,
    LedDriverCmdWriteCfg5Dbg = 2,
    LedDriverCmdVsync = 3,
    LedDriverCmdWriteCfg1 = 4,
    LedDriverCmdReadCfg1 = 5,
    LedDriverCmdWriteCfg2 = 6,
    LedDriverCmdReadCfg2 = 7,
    LedDriverCmdWriteCfg3 = 8,
    LedDriverCmdReadCfg3 = 9,
    LedDriverCmdWriteCfg4 = 10,
    LedDriverCmdReadCfg4 = 11,
    LedDriverCmdEnOp = 12,
    LedDriverCmdDisOp = 13,
    LedDriverCmdPreactive = 14,
    LedDriverCmdMbist = 15,
} LedDriverCommand;

// index_lut[i]: the frame pixel (y x 72 + x) at stream position i.
void front_display_index_lut_generate(uint16_t* index_lut);
// gamma_lut[v] = (min(brightness, 100) x 65535 / 100) x (v / 255)^(1 / gamma).
void front_display_gamma_lut_generate(uint16_t* gamma_lut, float gamma, uint8_t brightness);

// Four stream bytes of one 16-bit word, SDI bits on the even bit of each
// pair, most significant first, with LE high in the last `le_cycles` cycles.
void led_driver_encode_cmd_16(uint8_t* out, uint16_t word, uint8_t le_cycles);
// Sets LE high in the `cycles` DCLK cycles that end just before `end`.
void led_driver_set_le(uint8_t* end, uint32_t cycles);
// Twelve stream bytes of one pixel (its three frame bytes through the table).
void led_driver_encode_pixel(uint8_t* out, const uint8_t* pixel, const uint16_t* gamma_lut);
// The whole stream of a frame: 384 groups of three pixels, each group
// ending with a data latch.
void led_driver_encode_buffer(uint8_t* stream, const uint8_t* frame, const uint16_t* gamma_lut, const uint16_t* index_lut);
// The stream of an all-black frame.
void led_driver_encode_empty_buffer(uint8_t* stream);
// The 40 bytes of a configuration write: a Preactive word, then three
// groups of values[2], values[1], values[0], the last ending with `command`.
void led_driver_encode_reg(uint8_t* out, LedDriverCommand command, const uint16_t values[3]);
#define LED_DRIVER_REG_WRITE_SIZE 40U
