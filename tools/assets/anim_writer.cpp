/*
 * Turns an AnimPlan into the bytes of an animation file, and can draw a ring spinner to feed it.
 * anim_write checks the plan, then passes each frame through anim_pack_image to get its stored
 * pixels and through anim_rle_encode to get a run-length form, and keeps whichever the plan's
 * encoding asks for as one record in a frames chunk. It then builds a section table led by an
 * implicit "default" section over every display frame, with entries that point into that chunk.
 * Last it writes a fixed 36-byte header, the sections and the frames chunk, in that order. Time is
 * counted in display frames, and each record is shown for its duration of them.
 */
#include "anim_writer.h"

#include <cmath>
#include <cstring>

namespace assets {

namespace {

// Stores the low 16 bits of value little-endian at out[at] and out[at + 1]; out must already be
// large enough.
void put16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Stores value little-endian in out[at] to out[at + 3] of an already sized vector, so 0x01020304
// becomes 04 03 02 01.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for(int i = 0; i < 4; i++) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Composes one channel over black and rounds to nearest: channel 200 at alpha 128 gives (25600 +
// 127) / 255 = 100.
uint8_t over_black(uint8_t channel, uint8_t alpha) {
    return static_cast<uint8_t>((channel * alpha + 127) / 255);
}

} // namespace

// Rgb888 output has three bytes per pixel with no row padding; Gray4 output has half a byte per
// pixel, rounded up to whole bytes.
std::vector<uint8_t> anim_pack_image(const Picture& picture, AnimFormat format) {
    std::vector<uint8_t> packed;
    const size_t pixels = picture.pixels.size();
    if(format == AnimFormat::Rgb888) {
        packed.reserve(pixels * 3);
        for(const Rgba& p : picture.pixels) {
            packed.push_back(over_black(p.b, p.a));
            packed.push_back(over_black(p.g, p.a));
            packed.push_back(over_black(p.r, p.a));
        }
        return packed;
    }
    // Zero-filled so each pixel can be ORed into its nibble; an odd count leaves the last low
    // nibble at zero, so 5 pixels take 3 bytes.
    packed.assign((pixels + 1) / 2, 0);
    for(size_t i = 0; i < pixels; i++) {
        const Rgba& p = picture.pixels[i];
        // Rounded weighted luma in 0..255 of the composed colour; opaque white gives (1000 * 255 +
        // 500) / 1000 = 255.
        const unsigned luma = (299u * over_black(p.r, p.a) + 587u * over_black(p.g, p.a) + 114u * over_black(p.b, p.a) + 500) / 1000;
        // Maps luma 0..255 onto the 16 levels 0..15 with rounding: luma 128 gives (1920 + 127) /
        // 255 = 8.
        const uint8_t level = static_cast<uint8_t>((luma * 15 + 127) / 255);
        // Even pixels take the high nibble and odd pixels the low one, so pixels 0 and 1 share
        // byte 0.
        packed[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? level << 4 : level);
    }
    return packed;
}

// Works on whole blocks only, so bytes past the last full block are dropped. Runs and literal
// groups are each capped at 127 blocks so that the count fits the control byte's low 7 bits.
std::vector<uint8_t> anim_rle_encode(const std::vector<uint8_t>& packed, size_t block) {
    std::vector<uint8_t> out;
    const size_t blocks = packed.size() / block;
    // True when blocks a and b hold the same bytes.
    auto same = [&](size_t a, size_t b) { return std::memcmp(&packed[a * block], &packed[b * block], block) == 0; };
    size_t i = 0;
    while(i < blocks) {
        // Grows run while the following blocks equal block i, up to 127.
        size_t run = 1;
        while(i + run < blocks && run < 127 && same(i, i + run)) run++;
        // Two or more equal blocks become one repeat: a count byte and a single copy of the block,
        // so blocks A A A B start with 03 A.
        if(run >= 2) {
            out.push_back(static_cast<uint8_t>(run));
            out.insert(out.end(), packed.begin() + static_cast<long>(i * block),
                       packed.begin() + static_cast<long>((i + 1) * block));
            i += run;
            continue;
        }
        // Literal blocks up to the next pair of equal blocks.
        size_t count = 1;
        while(i + count < blocks && count < 127 && !(i + count + 1 < blocks && same(i + count, i + count + 1))) count++;
        // Bit 7 marks a literal group, so 3 blocks give 0x83 followed by those blocks as they are.
        // The group stops just before a pair of equal blocks, so that pair opens a run on the next
        // pass, and a lone block at the end becomes a literal of 1.
        out.push_back(static_cast<uint8_t>(0x80 | count));
        out.insert(out.end(), packed.begin() + static_cast<long>(i * block),
                   packed.begin() + static_cast<long>((i + count) * block));
        i += count;
    }
    return out;
}

// Every check comes before *file is touched, so a false return leaves *file as it was and sets
// *error, which must not be null. On success *file is replaced with the whole file.
bool anim_write(const AnimPlan& plan, std::vector<uint8_t>* file, std::string* error) {
    if(plan.frames.empty()) {
        *error = "an animation needs at least one frame";
        return false;
    }
    // The first frame fixes the size that every other frame must match.
    const uint32_t w = plan.frames[0].picture.width, h = plan.frames[0].picture.height;
    if(w == 0 || h == 0 || w > kAnimMaxWidth || h > kAnimMaxHeight) {
        *error = "frames of " + std::to_string(w) + " x " + std::to_string(h) + " pixels do not fit the panels (at most " +
                 std::to_string(kAnimMaxWidth) + " x " + std::to_string(kAnimMaxHeight) + ")";
        return false;
    }
    // fps is a byte, so zero is the only value out of range.
    if(plan.fps == 0) {
        *error = "the frame rate must be 1 to 255";
        return false;
    }
    uint32_t display_frames = 0;
    // Entry i is the display frame where record i starts: durations 2, 3 and 1 give 0, 2 and 5,
    // and display_frames ends at 6.
    std::vector<uint32_t> first_display; // display frame of each record
    for(size_t i = 0; i < plan.frames.size(); i++) {
        const AnimFrame& frame = plan.frames[i];
        if(frame.picture.width != w || frame.picture.height != h) {
            *error = "frame " + std::to_string(i + 1) + " is " + std::to_string(frame.picture.width) + " x " +
                     std::to_string(frame.picture.height) + " pixels, the first is " + std::to_string(w) + " x " +
                     std::to_string(h);
            return false;
        }
        if(frame.duration == 0) {
            *error = "frame " + std::to_string(i + 1) + " has no duration (1 to 255 display frames)";
            return false;
        }
        first_display.push_back(display_frames);
        display_frames += frame.duration;
    }

    // Frame records, and where each starts within the frames chunk.
    std::vector<uint8_t> frames_chunk;
    // Byte offset of each record inside frames_chunk, used later to point sections at records.
    std::vector<uint32_t> record_at;
    // Largest run-length payload of any frame; it stays 0 when every frame is stored raw.
    uint16_t max_encoded = 0;
    // Run-length blocks are whole stored units: 3 bytes, one Rgb888 pixel, or 1 byte, two Gray4
    // pixels.
    const size_t block = plan.format == AnimFormat::Rgb888 ? 3 : 1;
    for(const AnimFrame& frame : plan.frames) {
        const std::vector<uint8_t> packed = anim_pack_image(frame.picture, plan.format);
        std::vector<uint8_t> rle = anim_rle_encode(packed, block);
        // Rle forces encoding even when it grows the data. Smallest keeps RLE only when it is
        // strictly smaller, so a tie stays raw, and Raw never uses it.
        const bool use_rle = plan.encoding == AnimEncoding::Rle ||
                             (plan.encoding == AnimEncoding::Smallest && rle.size() < packed.size());
        const std::vector<uint8_t>& data = use_rle ? rle : packed;
        // The record's length field is 16 bits, which caps a payload at 65535 bytes.
        if(data.size() > 0xFFFF) {
            *error = "a frame needs " + std::to_string(data.size()) + " bytes, more than a frame record holds (65535)";
            return false;
        }
        // A record is an encoded flag, the duration, the 16-bit little-endian payload length and
        // then the payload.
        record_at.push_back(static_cast<uint32_t>(frames_chunk.size()));
        frames_chunk.push_back(use_rle ? 1 : 0);
        frames_chunk.push_back(frame.duration);
        frames_chunk.push_back(static_cast<uint8_t>(data.size()));
        frames_chunk.push_back(static_cast<uint8_t>(data.size() >> 8));
        frames_chunk.insert(frames_chunk.end(), data.begin(), data.end());
        if(use_rle && data.size() > max_encoded) max_encoded = static_cast<uint16_t>(data.size());
    }

    // The implicit section spans display frames 0 to display_frames - 1, which is 0-5 for
    // durations 2, 3 and 1.
    std::vector<AnimSection> sections = {{"default", 0, display_frames - 1}};
    for(const AnimSection& section : plan.sections) {
        // "default" is reserved for the implicit section, and the 255 limit keeps names to a
        // byte-sized length.
        if(section.name.empty() || section.name == "default" || section.name.size() > 255) {
            *error = "section name \"" + section.name + "\" is empty, reserved or too long";
            return false;
        }
        // start and end are inclusive display frames that must lie inside the animation.
        if(section.start > section.end || section.end >= display_frames) {
            *error = "section \"" + section.name + "\" (" + std::to_string(section.start) + "-" +
                     std::to_string(section.end) + ") is not within display frames 0-" +
                     std::to_string(display_frames - 1);
            return false;
        }
        sections.push_back(section);
    }
    uint32_t sections_length = 0;
    // Each section entry is a 13-byte head, the name and a terminating zero, so "default" takes 14
    // + 7 = 21 bytes.
    for(const AnimSection& section : sections) sections_length += 14 + static_cast<uint32_t>(section.name.size());

    std::vector<uint8_t>& out = *file;
    // Zero-filled header; bytes 8 and 15 are never written and stay 0.
    out.assign(36, 0);
    std::memcpy(out.data(), "bicycle0", 8);
    // Width and height fit one byte each because they were checked against the panel limits.
    out[9] = static_cast<uint8_t>(w);
    out[10] = static_cast<uint8_t>(h);
    out[11] = static_cast<uint8_t>(plan.format);
    out[12] = plan.fps;
    // Header layout: largest RLE payload at 13, sections length at 16, frames chunk length at 20,
    // section count at 24, record count at 28, display frame count at 32.
    put16(out, 13, max_encoded);
    put32(out, 16, sections_length);
    put32(out, 20, static_cast<uint32_t>(frames_chunk.size()));
    put32(out, 24, static_cast<uint32_t>(sections.size()));
    put32(out, 28, static_cast<uint32_t>(plan.frames.size()));
    put32(out, 32, display_frames);
    for(const AnimSection& section : sections) {
        // The record that shows the section's first display frame, and what
        // is left of it when the section starts inside it.
        size_t record = 0;
        while(record + 1 < plan.frames.size() && first_display[record + 1] <= section.start) record++;
        // Display frames of that record still to show from the section's start: a record starting
        // at 2 with duration 3 and a section starting at 3 leave 2.
        const uint32_t left = first_display[record] + plan.frames[record].duration - section.start;
        // 0 when the section starts on a record boundary, otherwise the shortened duration of that
        // first record; left is at most a duration, so it fits a byte.
        const uint8_t override = section.start == first_display[record] ? 0 : static_cast<uint8_t>(left);
        std::vector<uint8_t> head(13, 0);
        put32(head, 0, section.start);
        put32(head, 4, section.end);
        // Absolute file offset of the record: the 36-byte header, all the section entries, then
        // its place in the frames chunk.
        put32(head, 8, 36 + sections_length + record_at[record]);
        head[12] = override;
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), section.name.begin(), section.name.end());
        out.push_back(0);
    }
    out.insert(out.end(), frames_chunk.begin(), frames_chunk.end());
    return true;
}

// Each frame is a size x size opaque picture, black outside a ring between inner and outer radius.
// Each pixel's brightness is the mean over 4 x 4 sub-samples, so edges are smoothed. Frames of 0
// gives an empty vector.
std::vector<AnimFrame> anim_draw_spinner(uint32_t size, uint32_t frames, Rgba colour) {
    std::vector<AnimFrame> result;
    const double centre = size / 2.0;
    const double outer = size / 2.0;
    // Small spinners get a hole of 45% of the radius instead of 55%, which leaves a thicker ring.
    const double inner = size / 2.0 * (size <= 8 ? 0.45 : 0.55);
    constexpr int kSub = 4; // sub-samples per pixel side
    for(uint32_t f = 0; f < frames; f++) {
        AnimFrame frame;
        frame.picture.width = frame.picture.height = size;
        // Every pixel starts opaque black; later steps change only r, g and b, so alpha stays 255.
        frame.picture.pixels.assign(size_t{size} * size, Rgba{0, 0, 0, 255});
        // The head advances evenly and makes one turn over all frames: 8 frames move it 45 degrees
        // each.
        const double head = 2 * M_PI * f / frames;
        for(uint32_t y = 0; y < size; y++) {
            for(uint32_t x = 0; x < size; x++) {
                double sum = 0;
                for(int sy = 0; sy < kSub; sy++) {
                    for(int sx = 0; sx < kSub; sx++) {
                        const double dx = x + (sx + 0.5) / kSub - centre;
                        const double dy = y + (sy + 0.5) / kSub - centre;
                        const double r = std::sqrt(dx * dx + dy * dy);
                        if(r < inner || r > outer) continue;
                        // Clockwise from the top; the tail trails the head by
                        // three quarters of a turn and fades along it.
                        const double angle = std::atan2(dx, -dy);
                        // Angle from the sample back to the head, in 0..2π; head - angle is above
                        // -π, so adding 4π keeps fmod's argument positive.
                        double behind = std::fmod(head - angle + 4 * M_PI, 2 * M_PI);
                        // Brightness falls linearly from 1 at the head to 0 three quarters of a
                        // turn behind it, and the last quarter stays dark.
                        if(behind < 1.5 * M_PI) sum += 1.0 - behind / (1.5 * M_PI);
                    }
                }
                // Mean weight of the 16 sub-samples in 0..1, which then scales each channel of
                // colour.
                const double level = sum / (kSub * kSub);
                Rgba& p = frame.picture.pixels[size_t{y} * size + x];
                p.r = static_cast<uint8_t>(std::lround(colour.r * level));
                p.g = static_cast<uint8_t>(std::lround(colour.g * level));
                p.b = static_cast<uint8_t>(std::lround(colour.b * level));
            }
        }
        result.push_back(std::move(frame));
    }
    return result;
}

} // namespace assets
