// Decoding of a loaded frame into the output buffer.
#include "anim_file/anim_file_i.h"
#include "toolbox/rle.h"

// RLE frames are expanded into the packed buffer. Raw frames were already read into it, so they
// skip this step and only the Gray4 expansion applies.
bool anim_file_img_full_decode(AnimFile* anim) {
    const size_t packed_size = anim->meta.packed_size;
    if(anim->seq.frame_hdr.encoding == AnimFileFrameEncodingRle) {
        // The run unit is one RGB888 pixel (3 bytes) or one Gray4 byte (two pixels).
        const size_t block = anim->meta.color_format == AnimFileColorFormatRgb888 ? 3 : 1;
        size_t produced = 0;
        if(!rle_decompress(
               anim->img.encoded_buffer,
               anim->seq.frame_hdr.encoded_length,
               anim->img.packed_buffer,
               packed_size,
               block,
               &produced) ||
           produced != packed_size) {
            return false;
        }
    }
    if(anim->meta.color_format == AnimFileColorFormatGray4) {
        const size_t pixels = anim->meta.info.width * anim->meta.info.height;
        const uint8_t* packed = anim->img.packed_buffer;
        uint8_t* out = anim->img.color_buffer;
        for(size_t i = 0; i < pixels; i++) {
            const uint8_t pair = packed[i / 2];
            // Even pixels use the high nibble, odd pixels the low one.
            const uint8_t value = (i % 2 == 0) ? pair >> 4 : pair & 0x0F;
            // Scales 0..15 to 0..240 in steps of 16; for example, 15 gives 240 on all three
            // channels.
            out[0] = out[1] = out[2] = static_cast<uint8_t>(value * 16);
            out += 3;
        }
    }
    return true;
}
