// The front display's lookup tables and its LED-driver wire encoding.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "services/front_display/front_display_tables.h"

namespace {

// Decodes a stream back into (SDI bit, LE bit) cycles.
struct Cycle {
    // Set from the higher bit of each two-bit pair, SDI from the lower one.
    bool le;
    bool sdi;
};
// Each byte holds four cycles, its top pair first. For 0x44 the pairs are 01, 00, 01, 00, so SDI
// reads 1, 0, 1, 0, which is the nibble A.
std::vector<Cycle> cycles_of(const uint8_t* bytes, size_t size) {
    std::vector<Cycle> out;
    for(size_t i = 0; i < size; i++) {
        for(int pair = 3; pair >= 0; pair--) out.push_back({(bool)((bytes[i] >> (2 * pair + 1)) & 1), (bool)((bytes[i] >> (2 * pair)) & 1)});
    }
    return out;
}
// Reads sixteen SDI bits from cycle first onward, the first as the most significant bit. The
// caller must keep first + 16 within the vector, since [] does no bounds check.
uint16_t word_at(const std::vector<Cycle>& cycles, size_t first) {
    uint16_t word = 0;
    for(size_t i = 0; i < 16; i++) word = (uint16_t)((word << 1) | cycles[first + i].sdi);
    return word;
}
// Counts the LE-high cycles that run back without a gap from cycle end - 1, stopping at the start
// of the vector. The result is zero when cycle end - 1 has LE low.
size_t le_cycles_at_end(const std::vector<Cycle>& cycles, size_t end) {
    size_t n = 0;
    while(n < end && cycles[end - 1 - n].le) n++;
    return n;
}

TEST(FrontDisplayTables, StreamPixelsFollowTheMatrixThirdsAndLines) {
    uint16_t index_lut[FRONT_DISPLAY_PIXELS];
    front_display_index_lut_generate(index_lut);
    struct Case {
        uint32_t position, x, y;
    };
    const Case cases[] = {
        {0, 48, 15}, {1, 24, 15}, {2, 0, 15}, {3, 48, 14}, // right third first, lines from 15 down
        {21, 48, 8}, {24, 48, 0}, {45, 48, 7}, // then 0 up to 7
        {48, 49, 15}, {1151, 23, 7}, // the column position is the outer loop
    };
    for(const Case& c : cases) EXPECT_EQ(index_lut[c.position], c.y * 72 + c.x) << "position " << c.position;
    // Every pixel of the frame appears exactly once.
    std::vector<int> seen(FRONT_DISPLAY_PIXELS, 0);
    // at() turns an index outside the frame into a test failure instead of a write past the
    // vector.
    for(uint16_t index : index_lut) seen.at(index)++;
    for(int count : seen) EXPECT_EQ(count, 1);
}

TEST(FrontDisplayTables, GammaFollowsBrightness) {
    uint16_t lut[256];
    front_display_gamma_lut_generate(lut, FRONT_DISPLAY_GAMMA, 100);
    EXPECT_EQ(lut[0], 0);
    EXPECT_EQ(lut[255], 65535);
    for(int v = 1; v < 256; v++) EXPECT_GE(lut[v], lut[v - 1]);
    // The expected value is truncated by the cast, as the table entries are.
    EXPECT_EQ(lut[128], (uint16_t)(65535 * std::pow(128 / 255.0, 1 / 0.35))); // about 9.9 % of full light
    front_display_gamma_lut_generate(lut, FRONT_DISPLAY_GAMMA, 150); // above 100 counts as 100
    EXPECT_EQ(lut[255], 65535);
    front_display_gamma_lut_generate(lut, FRONT_DISPLAY_GAMMA, 50);
    // Half of 65535 is 32767.5, which is kept as 32767, so brightness scales the full-scale value.
    EXPECT_EQ(lut[255], 32767);
    front_display_gamma_lut_generate(lut, FRONT_DISPLAY_GAMMA, 0);
    for(uint16_t value : lut) EXPECT_EQ(value, 0);
}

TEST(FrontDisplayTables, WordsCarryDataMostSignificantFirstAndTheCommandInLe) {
    uint8_t out[4];
    led_driver_encode_cmd_16(out, 0xA5C3, LedDriverCmdNone);
    EXPECT_EQ(out[0], 0x44); // nibble A: bits 6 and 2
    EXPECT_EQ(out[3], 0x05); // nibble 3
    const auto plain = cycles_of(out, 4);
    EXPECT_EQ(word_at(plain, 0), 0xA5C3);
    EXPECT_EQ(le_cycles_at_end(plain, 16), 0u);
    // Each command value comes out as exactly that many LE-high cycles at the end of the 16-cycle
    // word.
    for(uint8_t command : {1, 3, 4, 12, 14, 15}) {
        led_driver_encode_cmd_16(out, 0x0F0F, command);
        const auto c = cycles_of(out, 4);
        EXPECT_EQ(le_cycles_at_end(c, 16), command);
        EXPECT_EQ(word_at(c, 0), 0x0F0F) << "LE leaves the data alone";
    }
}

TEST(FrontDisplayTables, FrameStreamIsGroupsOfThreePixelsEndingInALatch) {
    uint16_t index_lut[FRONT_DISPLAY_PIXELS], gamma[256];
    front_display_index_lut_generate(index_lut);
    front_display_gamma_lut_generate(gamma, FRONT_DISPLAY_GAMMA, 100);
    // The frame is 72 x 16 pixels of three bytes each, indexed as y * 72 + x like the table's
    // entries.
    std::vector<uint8_t> frame(72 * 16 * 3, 0), stream(FRONT_DISPLAY_STREAM_SIZE);
    // Pixel (48, 15) is the first of the stream: blue 255, green 128, red 1.
    frame[(15 * 72 + 48) * 3 + 0] = 255;
    frame[(15 * 72 + 48) * 3 + 1] = 128;
    frame[(15 * 72 + 48) * 3 + 2] = 1;
    led_driver_encode_buffer(stream.data(), frame.data(), gamma, index_lut);
    const auto c = cycles_of(stream.data(), stream.size());
    // The pixel's three bytes go out in buffer order, each as its 16-bit gamma value.
    EXPECT_EQ(word_at(c, 0), gamma[255]);
    EXPECT_EQ(word_at(c, 16), gamma[128]);
    EXPECT_EQ(word_at(c, 32), gamma[1]);
    for(uint32_t g = 0; g < FRONT_DISPLAY_GROUPS; g++) {
        // A group is 144 cycles: three pixels of three 16-bit words each. Only the group's last
        // cycle raises LE.
        const size_t end = (g + 1) * 144;
        ASSERT_EQ(le_cycles_at_end(c, end), 1u) << "group " << g;
        for(size_t i = end - 144; i < end - 1; i++) ASSERT_FALSE(c[i].le);
    }
    // Black pixels are all-zero bytes apart from the latch.
    std::vector<uint8_t> black(FRONT_DISPLAY_STREAM_SIZE);
    led_driver_encode_empty_buffer(black.data());
    std::vector<uint8_t> zero(72 * 16 * 3, 0), encoded(FRONT_DISPLAY_STREAM_SIZE);
    led_driver_encode_buffer(encoded.data(), zero.data(), gamma, index_lut);
    EXPECT_EQ(black, encoded);
    // Byte 35 holds cycles 140 to 143, the end of group 0. Its pairs are 00, 00, 00, 10, so only
    // the latch cycle has LE set.
    EXPECT_EQ(black[35], 0x02);
}

TEST(FrontDisplayTables, RegisterWriteIsPreactiveThenThreeGroupsWithTheCommandLast) {
    const uint16_t values[3] = {0x7FFF, 0x73FF, 0x5FFF};
    uint8_t out[LED_DRIVER_REG_WRITE_SIZE];
    led_driver_encode_reg(out, LedDriverCmdWriteCfg2, values);
    const auto c = cycles_of(out, sizeof(out));
    // The preactive word carries no data; its command sits in its own LE tail.
    EXPECT_EQ(word_at(c, 0), 0);
    EXPECT_EQ(le_cycles_at_end(c, 16), (size_t)LedDriverCmdPreactive);
    // Each group sends the values last first. w = 0 reads values[2], w = 1 reads values[1] and w =
    // 2 reads values[0], then the pattern repeats.
    for(uint32_t w = 0; w < 9; w++) EXPECT_EQ(word_at(c, 16 + 16 * w), values[2 - w % 3]) << "word " << w;
    EXPECT_EQ(le_cycles_at_end(c, c.size()), (size_t)LedDriverCmdWriteCfg2);
    // Between the preactive word and the final command's tail, no cycle raises LE.
    for(size_t i = 16; i < c.size() - LedDriverCmdWriteCfg2; i++) EXPECT_FALSE(c[i].le);
}

} // namespace
