#pragma once
// The reader's state and the steps its components share.
#include <cstddef>
#include <cstdint>

#include "anim_file/anim_file.h"

#define ANIM_FILE_TAG "AnimFile"
#define ANIM_FILE_HEADER_SIZE 36u
#define ANIM_FILE_FRAME_HEADER_SIZE 4u
// A section record without its name, plus the name's terminator.
#define ANIM_FILE_SECTION_MIN_SIZE 14u

typedef enum : uint8_t {
    AnimFileColorFormatRgb888 = 0,
    AnimFileColorFormatGray4 = 1,
} AnimFileColorFormat;

typedef enum : uint8_t {
    AnimFileFrameEncodingRaw = 0,
    AnimFileFrameEncodingRle = 1,
} AnimFileFrameEncoding;

typedef struct {
    char signature[8];
    uint8_t flags;
    uint8_t width;
    uint8_t height;
    uint8_t color_format;
    uint8_t fps;
    uint16_t max_encoded_length;
    uint32_t sections_chunk_length;
    uint32_t frames_chunk_length;
    uint32_t section_count;
    uint32_t file_frame_count;
    uint32_t display_frame_count;
} AnimFileHeader;

typedef struct {
    uint32_t start;
    uint32_t end;
    uint32_t frame_offs;
    uint8_t duration_override;
    const char* name;
} AnimFileSection;

typedef struct {
    uint8_t encoding;
    uint8_t duration;
    uint16_t encoded_length;
} AnimFileFrameHeader;

typedef struct {
    uint32_t start;
    uint32_t end;
    uint32_t start_offset;
    uint8_t start_duration_override;
    AnimFilePlayFlag flags;
} AnimFileRange;

struct AnimFile {
    File* file;
    struct {
        AnimFileHeader header;
        AnimFileInfo info;
        uint8_t* sections; // sections_chunk_length bytes, owned
        AnimFileColorFormat color_format;
        size_t packed_size; // bytes of one decoded frame in the file's format
    } meta;
    struct {
        uint8_t* encoded_buffer; // owned, max_encoded_length bytes
        uint8_t* packed_buffer; // owned for Gray4, the output buffer for RGB888
        uint8_t* color_buffer; // the caller's
    } img;
    struct {
        uint32_t requested_file_frame;
        uint32_t loaded_file_frame; // 0: nothing loaded (no frame record starts there)
        AnimFileFrameHeader frame_hdr;
        uint32_t disp_frame_idx;
        uint32_t last_disp_frame;
        uint32_t remaining_duration;
        uint32_t flags; // AnimFileFrameFlag bits not yet reported
    } seq;
    struct {
        AnimFileRange active;
        AnimFileRange pending;
        bool is_pending;
    } start;
};

// anim_file_load.cpp
bool anim_file_load_header(File* file, AnimFileHeader* header);
uint8_t* anim_file_load_sections(File* file, const AnimFileHeader* header);
typedef bool (*AnimFileSectionCallback)(size_t index, const AnimFileSection* section, void* context);
// Reports every record; false when there are more than section_count.
bool anim_file_load_iterate_sections(
    const uint8_t* sections,
    const AnimFileHeader* header,
    AnimFileSectionCallback callback,
    void* context);
bool anim_file_load_validate_section_0(const uint8_t* sections, const AnimFileHeader* header);

// anim_file_start.cpp
void anim_file_start_set_requested(AnimFile* anim, const AnimFileRange* range);
// True to go on, false when the animation stops.
bool anim_file_start_last_frame(AnimFile* anim);

// anim_file_img.cpp
bool anim_file_img_full_decode(AnimFile* anim);

// anim_file_seq.cpp
AnimFileFrameInfo anim_file_seq_load_current_frame(AnimFile* anim);
