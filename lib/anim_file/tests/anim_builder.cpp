/*
 * Serializes an Anim description into the byte layout the reader parses: a 36-byte header, then
 * the sections chunk, then one record per frame, with every multi-byte number little-endian.
 * bytes() writes the header from the same sizes that sections_chunk() and frame_offset() use, so
 * all three agree that frame record k sits at 36 plus the chunk length plus the sizes of records 0
 * to k-1. The remaining helpers produce distinguishable RGB test images and the run-length data
 * stored in RLE frames.
 */
#include "anim_builder.h"

namespace anim_test {

// Low byte first; the caller must have sized out already, since indexing does not grow the string.
void put16(std::string& out, size_t offset, uint16_t value) {
    out[offset] = (char)(value & 0xFF);
    out[offset + 1] = (char)(value >> 8);
}

void put32(std::string& out, size_t offset, uint32_t value) {
    for(int i = 0; i < 4; i++) out[offset + i] = (char)(value >> (8 * i));
}

// Sums the per-frame durations, e.g. durations {1, 3, 1} give 5; a frame of duration 0 adds
// nothing.
uint32_t Anim::display_frames() const {
    uint32_t total = 0;
    for(const Frame& frame : frames) total += frame.duration;
    return total;
}

std::string Anim::sections_chunk() const {
    std::vector<Section> list = sections;
    if(list.empty()) list.push_back({"default", 0, display_frames() - 1, 0});
    std::string chunk;
    size_t size = 0;
    // Each record is 13 fixed bytes plus the name plus its terminator. The whole length is summed
    // first because every record's frame offset must point past the entire chunk.
    for(const Section& section : list) size += 14 + section.name.size();
    for(const Section& section : list) {
        std::string record(13, '\0');
        put32(record, 0, section.start);
        put32(record, 4, section.end);
        // Example: a lone "default" record makes the chunk 21 bytes, so a section starting at
        // frame record 0 points to 36 + 21 = 57.
        uint32_t offset = 36 + (uint32_t)size;
        // section.frame must not exceed frames.size(), since it bounds the index into frames.
        for(size_t i = 0; i < section.frame; i++) offset += 4 + (uint32_t)frames[i].data.size();
        put32(record, 8, offset);
        record[12] = (char)section.duration_override;
        chunk += record + section.name + '\0';
    }
    return chunk;
}

uint32_t Anim::frame_offset(size_t i) const {
    // Rebuilds the chunk on each call to learn its length.
    uint32_t offset = 36 + (uint32_t)sections_chunk().size();
    for(size_t k = 0; k < i; k++) offset += 4 + (uint32_t)frames[k].data.size();
    return offset;
}

// Header bytes: 0-7 signature, 8 flags (left zero), 9 width, 10 height, 11 colour format, 12 fps,
// 13-14 largest RLE frame, 16 sections length, 20 frame records length, 24 section count, 28 frame
// count, 32 display frames.
std::string Anim::bytes() const {
    std::string chunk = sections_chunk();
    std::string frame_chunk;
    uint16_t max_encoded = 0;
    for(const Frame& frame : frames) {
        std::string header(4, '\0');
        header[0] = (char)frame.encoding;
        header[1] = (char)frame.duration;
        put16(header, 2, (uint16_t)frame.data.size());
        frame_chunk += header + frame.data;
        // Only RLE frames count toward the largest-size field; a file of raw frames stores 0
        // there.
        if(frame.encoding == 1 && frame.data.size() > max_encoded) max_encoded = (uint16_t)frame.data.size();
    }
    std::string out(36, '\0');
    out.replace(0, 8, "bicycle0");
    out[9] = (char)width;
    out[10] = (char)height;
    out[11] = (char)color_format;
    out[12] = (char)fps;
    put16(out, 13, max_encoded);
    put32(out, 16, (uint32_t)chunk.size());
    put32(out, 20, (uint32_t)frame_chunk.size());
    // An empty list is written as one section, matching the default record sections_chunk() adds.
    put32(out, 24, (uint32_t)(sections.empty() ? 1 : sections.size()));
    put32(out, 28, (uint32_t)frames.size());
    put32(out, 32, display_frames());
    return out + chunk + frame_chunk;
}

std::string rgb_image(size_t pixels, uint8_t seed) {
    std::string image(pixels * 3, '\0');
    // Byte i is seed * 16 + i modulo 256, so seed 1 starts 16, 17, 18; different seeds give
    // different small images.
    for(size_t i = 0; i < image.size(); i++) image[i] = (char)(seed * 16 + i);
    return image;
}

// Output records: a count from 2 to 127 followed by one block for a run of equal blocks, or 0x81
// followed by one block. Example with block 1: FF FF FF FF F0 becomes 04 FF 81 F0.
std::string rle_encode(const std::string& packed, size_t block) {
    std::string out;
    size_t i = 0;
    while(i < packed.size()) {
        size_t run = 1;
        // The run grows only while another whole block fits and equals the first block of the run.
        while(run < 127 && i + (run + 1) * block <= packed.size() &&
              packed.compare(i + run * block, block, packed, i, block) == 0) {
            run++;
        }
        if(run > 1) {
            out += (char)run;
        } else {
            out += (char)0x81;
        }
        out += packed.substr(i, block);
        i += run * block;
    }
    return out;
}

} // namespace anim_test
