#pragma once
// Reader of ".anim" animation files: validates a file, keeps its header and
// its table of named sections in memory, and produces one display frame per
// tick into a caller-supplied RGB888 buffer, reading and decoding the stored
// frames on demand.
#include <cstddef>
#include <cstdint>

#include "services/storage/storage.h"

typedef struct AnimFile AnimFile;

typedef struct {
    size_t width;
    size_t height;
    size_t fps;
    size_t frames; // display frames of the whole animation
    size_t out_buffer_size; // width * height * 3
} AnimFileInfo;

typedef enum : uint32_t {
    AnimFileFrameFlagNone = 0, // a new image was produced
    AnimFileFrameFlagError = 1, // reading or decoding failed, the buffer is not valid
    AnimFileFrameFlagLast = 2, // the image is the last display frame of the active range
    AnimFileFrameFlagFinished = 4, // the active range ended and nothing follows
    AnimFileFrameFlagLooping = 8, // the active range restarted
    AnimFileFrameFlagSwitchToRequested = 16, // a newly requested range became active
    AnimFileFrameFlagNoChange = 32, // the previous image stays
} AnimFileFrameFlag;

typedef struct {
    uint32_t flags; // AnimFileFrameFlag bits
    size_t index; // display frame index at the start of the tick
} AnimFileFrameInfo;

typedef enum : uint8_t {
    AnimFilePlayFlagNone = 0,
    AnimFilePlayFlagFinishCurrent = 1, // switch only once the active range has reached its end
    AnimFilePlayFlagLoop = 2, // restart the range at its end
} AnimFilePlayFlag;

// Frames may not be larger than the largest panel of the device.
#define ANIM_FILE_MAX_WIDTH 160
#define ANIM_FILE_MAX_HEIGHT 80
// The largest sections chunk a file may have (it is held in memory): room for
// hundreds of named sections, far above any animation of the device.
#define ANIM_FILE_MAX_SECTIONS_LENGTH 16384u

// Opens and validates path, with the section "default" requested. Null when
// the file cannot be opened or is not a valid animation ("Load error").
AnimFile* anim_file_alloc(Storage* storage, const char* path);
// Frees the reader's own buffers (not the output buffer) and closes the file.
void anim_file_free(AnimFile* anim);
AnimFileInfo anim_file_info(AnimFile* anim);
// Takes buffer (out_buffer_size bytes) as the output and sets up the decoding
// buffers. Once per reader.
void anim_file_set_out_buf(AnimFile* anim, uint8_t* buffer);
// Requests the last section called name. False when the sections cannot be
// walked or none has that name.
bool anim_file_set_section(AnimFile* anim, AnimFilePlayFlag flags, const char* name);
// One display frame (tick). The output buffer must have been set.
AnimFileFrameInfo anim_file_frame(AnimFile* anim);
