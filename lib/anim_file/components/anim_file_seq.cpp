// One tick: which display frame comes next and which stored frame it shows.
#include "anim_file/anim_file_i.h"
#include "vora/core/log.h"

namespace {

AnimFileFrameInfo report(AnimFile* anim, AnimFileFrameInfo info, uint32_t flags) {
    info.flags = anim->seq.flags | flags;
    anim->seq.flags = 0;
    return info;
}

AnimFileFrameInfo load_error(AnimFile* anim, AnimFileFrameInfo info) {
    VORA_LOG_E(ANIM_FILE_TAG, "Load error");
    anim->seq.loaded_file_frame = 0;
    info.flags = AnimFileFrameFlagError;
    return info;
}

// The end of the active range; a range that stops holds its last image.
bool end_of_range(AnimFile* anim) {
    if(anim_file_start_last_frame(anim)) return true;
    anim->seq.remaining_duration = 0;
    return false;
}

AnimFileFrameInfo load_frame(AnimFile* anim, AnimFileFrameInfo info) {
    File* file = anim->file;
    uint8_t raw[ANIM_FILE_FRAME_HEADER_SIZE];
    if(!storage_file_seek(file, anim->seq.requested_file_frame, true) ||
       storage_file_read(file, raw, sizeof(raw)) != sizeof(raw)) {
        return load_error(anim, info);
    }
    AnimFileFrameHeader header;
    header.encoding = raw[0];
    header.duration = raw[1];
    header.encoded_length = static_cast<uint16_t>(raw[2] | raw[3] << 8);
    // Every frame is shown for at least one display frame.
    if(header.duration == 0) return load_error(anim, info);
    uint8_t* destination = nullptr;
    if(header.encoding == AnimFileFrameEncodingRle) {
        if(!anim->img.encoded_buffer || header.encoded_length > anim->meta.header.max_encoded_length) {
            return load_error(anim, info);
        }
        destination = anim->img.encoded_buffer;
    } else if(header.encoding == AnimFileFrameEncodingRaw) {
        // A raw frame is the whole image: a shorter one would leave part of
        // the previous image in place.
        if(header.encoded_length != anim->meta.packed_size) return load_error(anim, info);
        destination = anim->img.packed_buffer;
    } else {
        return load_error(anim, info);
    }
    if(storage_file_read(file, destination, header.encoded_length) != header.encoded_length) {
        return load_error(anim, info);
    }
    anim->seq.loaded_file_frame = anim->seq.requested_file_frame;
    anim->seq.frame_hdr = header;
    if(anim->seq.remaining_duration == 0) anim->seq.remaining_duration = header.duration;
    if(!anim_file_img_full_decode(anim)) return load_error(anim, info);

    uint32_t flags = AnimFileFrameFlagNone;
    if(anim->seq.disp_frame_idx == anim->seq.last_disp_frame) {
        end_of_range(anim);
        flags |= AnimFileFrameFlagLast;
    }
    return report(anim, info, flags);
}

} // namespace

AnimFileFrameInfo anim_file_seq_load_current_frame(AnimFile* anim) {
    AnimFileFrameInfo info = {AnimFileFrameFlagNone, anim->seq.disp_frame_idx};
    if(anim->seq.requested_file_frame != anim->seq.loaded_file_frame) return load_frame(anim, info);
    if(anim->seq.remaining_duration == 0) {
        info.flags = AnimFileFrameFlagNoChange;
        return info;
    }
    if(anim->seq.disp_frame_idx == anim->seq.last_disp_frame) {
        if(!end_of_range(anim)) return report(anim, info, AnimFileFrameFlagNone);
        // The range ended while an image was held: the restarted or newly
        // active range begins with its own first image on this display frame.
        return load_frame(anim, info);
    }
    anim->seq.disp_frame_idx++;
    anim->seq.remaining_duration--;
    if(anim->seq.remaining_duration > 0) {
        info.flags = AnimFileFrameFlagNoChange;
        return info;
    }
    const uint64_t next = uint64_t{anim->seq.requested_file_frame} + ANIM_FILE_FRAME_HEADER_SIZE +
                          anim->seq.frame_hdr.encoded_length;
    if(next > UINT32_MAX) return load_error(anim, info);
    anim->seq.requested_file_frame = static_cast<uint32_t>(next);
    return load_frame(anim, info);
}
