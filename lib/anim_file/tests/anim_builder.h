#pragma once
// Writes ".anim" files for the reader's tests, byte by byte from the format
// description, sharing nothing with the reader or the packing tool.
#include <cstdint>
#include <string>
#include <vector>

namespace anim_test {

struct Frame {
    uint8_t encoding; // 0 raw, 1 RLE
    uint8_t duration;
    std::string data; // as stored
};

struct Section {
    std::string name;
    uint32_t start;
    uint32_t end;
    size_t frame; // index of the frame record shown first
    uint8_t duration_override = 0;
};

struct Anim {
    uint8_t width = 2;
    uint8_t height = 2;
    uint8_t color_format = 0;
    uint8_t fps = 10;
    std::vector<Frame> frames;
    // Empty: one "default" section over every display frame.
    std::vector<Section> sections;

    uint32_t display_frames() const;
    // Offset of frame record i in the file.
    uint32_t frame_offset(size_t i) const;
    std::string sections_chunk() const;
    std::string bytes() const;
};

void put16(std::string& out, size_t offset, uint16_t value);
void put32(std::string& out, size_t offset, uint32_t value);

// A packed RGB888 image whose every byte differs with seed.
std::string rgb_image(size_t pixels, uint8_t seed);
// Run-length encoding in blocks of block bytes (runs of equal blocks, other
// blocks one literal record each).
std::string rle_encode(const std::string& packed, size_t block);

} // namespace anim_test
