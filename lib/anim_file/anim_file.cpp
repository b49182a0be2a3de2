/*
 * Opens an animation file, checks its header, its sections chunk and section 0, and builds an
 * AnimFile that owns the open file and the sections chunk. Opening requests the "default" section,
 * and later requests go through the same section lookup, which walks the chunk and turns the
 * chosen record into a range for the start component. The output buffer must be set once before
 * frames are asked for, because that step also allocates the decoding buffers. Each frame call
 * hands off to the sequencer.
 */
#include "anim_file/anim_file.h"

#include <cstring>

#include "anim_file/anim_file_i.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"

namespace {

// Context for find_section: the name being sought and a copy of the last record that matched.
struct SectionLookup {
    const char* name;
    const AnimFileSection* found;
    // A copy is kept because the iterator passes a record that lives only for the duration of the
    // callback.
    AnimFileSection last_match;
};

bool find_section(size_t, const AnimFileSection* section, void* context) {
    auto* lookup = static_cast<SectionLookup*>(context);
    // A name may appear more than once: the last record wins.
    if(strcmp(section->name, lookup->name) == 0) {
        lookup->last_match = *section;
        lookup->found = &lookup->last_match;
    }
    // Always true, so the walk covers every record and a later duplicate can replace an earlier
    // match.
    return true;
}

} // namespace

AnimFile* anim_file_alloc(Storage* storage, const char* path) {
    vora_assert(storage);
    vora_assert(path);
    File* file = storage_file_alloc(storage);
    if(!storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        VORA_LOG_E(ANIM_FILE_TAG, "Load error");
        storage_file_free(file);
        return nullptr;
    }
    AnimFileHeader header;
    uint8_t* sections = nullptr;
    // The checks run in order and stop at the first failure, so sections stays null when the
    // header or the chunk fails to load.
    if(!anim_file_load_header(file, &header) || !(sections = anim_file_load_sections(file, &header)) ||
       !anim_file_load_validate_section_0(sections, &header)) {
        vora_free(sections);
        storage_file_free(file);
        return nullptr;
    }

    AnimFile* anim = static_cast<AnimFile*>(vora_malloc(sizeof(AnimFile)));
    anim->file = file;
    anim->meta.header = header;
    anim->meta.info.width = header.width;
    anim->meta.info.height = header.height;
    anim->meta.info.fps = header.fps;
    anim->meta.info.frames = header.display_frame_count;
    // Output is always RGB888; for example, 160 x 80 gives 38400 bytes.
    anim->meta.info.out_buffer_size = size_t{header.width} * header.height * 3;
    anim->meta.sections = sections;
    anim->meta.color_format = static_cast<AnimFileColorFormat>(header.color_format);
    const size_t pixels = size_t{header.width} * header.height;
    // Gray4 packs two pixels a byte; an odd count leaves the last low nibble unused.
    anim->meta.packed_size = anim->meta.color_format == AnimFileColorFormatRgb888 ? pixels * 3 : (pixels + 1) / 2;
    // On failure the file and the sections chunk are released through anim_file_free.
    if(!anim_file_set_section(anim, AnimFilePlayFlagNone, "default")) {
        VORA_LOG_E(ANIM_FILE_TAG, "Load error");
        anim_file_free(anim);
        return nullptr;
    }
    return anim;
}

void anim_file_free(AnimFile* anim) {
    vora_assert(anim);
    vora_free(anim->img.encoded_buffer);
    // For RGB888 the packed buffer is the caller's output buffer, so it is freed only for Gray4.
    if(anim->meta.color_format == AnimFileColorFormatGray4) vora_free(anim->img.packed_buffer);
    storage_file_free(anim->file);
    vora_free(anim->meta.sections);
    vora_free(anim);
}

AnimFileInfo anim_file_info(AnimFile* anim) {
    vora_assert(anim);
    return anim->meta.info;
}

void anim_file_set_out_buf(AnimFile* anim, uint8_t* buffer) {
    vora_assert(anim);
    vora_assert(buffer);
    // A second call would leak the decoding buffers allocated here.
    vora_assert(!anim->img.color_buffer);
    // Without this buffer the sequencer rejects every RLE frame.
    if(anim->meta.header.max_encoded_length > 0) {
        anim->img.encoded_buffer = static_cast<uint8_t*>(vora_malloc(anim->meta.header.max_encoded_length));
    }
    if(anim->meta.color_format == AnimFileColorFormatGray4) {
        anim->img.packed_buffer = static_cast<uint8_t*>(vora_malloc(anim->meta.packed_size));
    } else {
        // RGB888 frames are read or decompressed straight into the output, so no conversion step
        // follows.
        anim->img.packed_buffer = buffer;
    }
    anim->img.color_buffer = buffer;
}

bool anim_file_set_section(AnimFile* anim, AnimFilePlayFlag flags, const char* name) {
    vora_assert(anim);
    vora_assert(name);
    SectionLookup lookup = {name, nullptr, {}};
    if(!anim_file_load_iterate_sections(anim->meta.sections, &anim->meta.header, find_section, &lookup) ||
       !lookup.found) {
        return false;
    }
    // frame_offs becomes the file offset of the range's first frame record.
    const AnimFileRange range = {
        lookup.found->start,
        lookup.found->end,
        lookup.found->frame_offs,
        lookup.found->duration_override,
        flags,
    };
    anim_file_start_set_requested(anim, &range);
    return true;
}

AnimFileFrameInfo anim_file_frame(AnimFile* anim) {
    vora_assert(anim);
    vora_assert(anim->img.color_buffer);
    return anim_file_seq_load_current_frame(anim);
}
