// Opening checks: the file header, the sections chunk and section 0.
#include <cstring>

#include "anim_file/anim_file_i.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"

namespace {

uint16_t le16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t le32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Returns false so that callers can return its result directly.
bool load_error() {
    VORA_LOG_E(ANIM_FILE_TAG, "Load error");
    return false;
}

} // namespace

// Reads the fixed 36-byte header from offset 0, decoding the multi-byte fields as little-endian.
bool anim_file_load_header(File* file, AnimFileHeader* header) {
    uint8_t raw[ANIM_FILE_HEADER_SIZE];
    if(!storage_file_seek(file, 0, true)) return load_error();
    if(storage_file_read(file, raw, sizeof(raw)) != sizeof(raw)) return load_error();
    memcpy(header->signature, raw, 8);
    header->flags = raw[8];
    header->width = raw[9];
    header->height = raw[10];
    header->color_format = raw[11];
    header->fps = raw[12];
    // This field occupies bytes 13 and 14, and byte 15 is skipped before the chunk lengths.
    header->max_encoded_length = le16(raw + 13);
    header->sections_chunk_length = le32(raw + 16);
    header->frames_chunk_length = le32(raw + 20);
    header->section_count = le32(raw + 24);
    header->file_frame_count = le32(raw + 28);
    header->display_frame_count = le32(raw + 32);

    if(memcmp(header->signature, "bicycle0", 8) != 0) return load_error();
    if(header->color_format > AnimFileColorFormatGray4) return load_error();
    if(header->flags != 0) return load_error();
    // At least one section and one display frame are needed, since section 0 is checked against
    // them.
    if(header->section_count == 0 || header->display_frame_count == 0) return load_error();
    // Nothing can be shown of an empty or frozen animation, nor of one
    // larger than any panel.
    if(header->width == 0 || header->height == 0 || header->fps == 0) return load_error();
    if(header->width > ANIM_FILE_MAX_WIDTH || header->height > ANIM_FILE_MAX_HEIGHT) return load_error();
    // In 64 bits: two chunk lengths near 4 GiB must not wrap to the file size.
    const uint64_t expected = uint64_t{ANIM_FILE_HEADER_SIZE} + header->sections_chunk_length +
                              header->frames_chunk_length;
    // For example, a 100-byte sections chunk and a 2000-byte frames chunk need a file of exactly
    // 36 + 100 + 2000 = 2136 bytes.
    if(storage_file_size(file) != expected) return load_error();
    return true;
}

uint8_t* anim_file_load_sections(File* file, const AnimFileHeader* header) {
    const uint32_t length = header->sections_chunk_length;
    // Also keeps an empty chunk from being read before its start below, and
    // a length from the card from taking the heap.
    if(length < ANIM_FILE_SECTION_MIN_SIZE || length > ANIM_FILE_MAX_SECTIONS_LENGTH) {
        load_error();
        return nullptr;
    }
    uint8_t* sections = static_cast<uint8_t*>(vora_malloc(length));
    if(!storage_file_seek(file, ANIM_FILE_HEADER_SIZE, true) ||
       storage_file_read(file, sections, length) != length || sections[length - 1] != 0) {
        vora_free(sections);
        load_error();
        return nullptr;
    }
    return sections;
}

bool anim_file_load_iterate_sections(
    const uint8_t* sections,
    const AnimFileHeader* header,
    AnimFileSectionCallback callback,
    void* context) {
    const size_t length = header->sections_chunk_length;
    size_t offset = 0;
    size_t index = 0;
    // Stops once fewer than 14 bytes remain, so a short tail is ignored; for example, a record
    // named "default" takes 14 + 7 = 21 bytes.
    while(length - offset >= ANIM_FILE_SECTION_MIN_SIZE) {
        // Having fewer records than section_count is accepted; only an excess fails.
        if(index >= header->section_count) return load_error();
        const uint8_t* record = sections + offset;
        AnimFileSection section;
        section.start = le32(record);
        section.end = le32(record + 4);
        section.frame_offs = le32(record + 8);
        section.duration_override = record[12];
        section.name = reinterpret_cast<const char*>(record + 13);
        // The chunk ends with a terminator, so every name ends inside it.
        const size_t name_length = strlen(section.name);
        // A callback returning false ends the walk early, and the call still returns true.
        if(!callback(index, &section, context)) break;
        offset += ANIM_FILE_SECTION_MIN_SIZE + name_length;
        index++;
    }
    return true;
}

namespace {

struct Section0Check {
    const AnimFileHeader* header;
    bool valid;
};

// Returns false, so the walk stops after record 0.
bool check_section_0(size_t index, const AnimFileSection* section, void* context) {
    auto* check = static_cast<Section0Check*>(context);
    if(index == 0) {
        // Section 0 must be "default", cover display frames 0 through display_frame_count - 1, and
        // start at the first frame record, just past the sections chunk.
        check->valid = strcmp(section->name, "default") == 0 && section->start == 0 &&
                       section->end == check->header->display_frame_count - 1 &&
                       section->frame_offs == ANIM_FILE_HEADER_SIZE + check->header->sections_chunk_length;
    }
    return false;
}

} // namespace

bool anim_file_load_validate_section_0(const uint8_t* sections, const AnimFileHeader* header) {
    Section0Check check = {header, false};
    // The result is not used: section_count is at least 1 and the chunk holds at least one record,
    // so record 0 always reaches the callback.
    anim_file_load_iterate_sections(sections, header, check_section_0, &check);
    if(!check.valid) return load_error();
    return true;
}
