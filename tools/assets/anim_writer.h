#pragma once
// Writer of ".anim" animation files: a 36-byte header ("bicycle0", size,
// colour format, frame rate, chunk lengths, counts), the named sections and
// the frame records, raw or run-length encoded, RGB888 or Gray4.
#include <cstdint>
#include <string>
#include <vector>

#include "png_io.h"

namespace assets {

enum class AnimFormat : uint8_t { Rgb888 = 0, Gray4 = 1 };
enum class AnimEncoding { Raw, Rle, Smallest };

// The panels' limits: nothing larger is ever shown.
constexpr uint32_t kAnimMaxWidth = 160;
constexpr uint32_t kAnimMaxHeight = 80;

struct AnimSection {
    std::string name;
    uint32_t start; // first display frame
    uint32_t end; // last display frame, inclusive
};

struct AnimFrame {
    Picture picture;
    uint8_t duration = 1; // display frames
};

struct AnimPlan {
    AnimFormat format = AnimFormat::Rgb888;
    AnimEncoding encoding = AnimEncoding::Smallest;
    uint8_t fps = 10;
    std::vector<AnimFrame> frames;
    // "default" over all display frames comes first by itself.
    std::vector<AnimSection> sections;
};

// The frame's pixels as stored: RGB888 bytes blue, green, red; Gray4 two
// pixels a byte, the first in the high nibble. Pixels are composed over black.
std::vector<uint8_t> anim_pack_image(const Picture& picture, AnimFormat format);
// Run-length encoding in blocks of block bytes: a control byte with bit 7 set
// starts (control & 0x7F) literal blocks, otherwise the block that follows is
// repeated (control & 0x7F) times.
std::vector<uint8_t> anim_rle_encode(const std::vector<uint8_t>& packed, size_t block);

bool anim_write(const AnimPlan& plan, std::vector<uint8_t>* file, std::string* error);

// A ring spinner of frames frames: a bright head with a fading tail that
// turns once around the ring over the frames.
std::vector<AnimFrame> anim_draw_spinner(uint32_t size, uint32_t frames, Rgba colour);

} // namespace assets
