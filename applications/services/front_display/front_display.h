#pragma once
// Front display service: takes 72 x 16 RGB888 frames from the GUI to the
// LED matrix, with gamma, brightness, fade-to-black blanking and the
// display power line. Runs as the thread "FrontDisplaySrv", published as
// the record "front_display".
#include <cstdint>

typedef struct FrontDisplaySrv FrontDisplaySrv;

typedef struct {
    uint8_t val; // percent
} FrontDisplayBrightness;

#define RECORD_FRONT_DISPLAY "front_display"
#define FRONT_DISPLAY_WIDTH 72U
#define FRONT_DISPLAY_HEIGHT 16U
// Bytes of one frame: three per pixel, blue, green, red, rows top to bottom.
#define FRONT_DISPLAY_FRAME_SIZE (FRONT_DISPLAY_WIDTH * FRONT_DISPLAY_HEIGHT * 3U)

int32_t front_display_srv(void* context);

// Hands a frame to the service; returns once the service has taken its own
// copy (or dropped the frame while blanked).
void front_display_draw(FrontDisplaySrv* srv, const uint8_t* frame_buffer);
// The brightness in percent: the fading one while blanked, else the wanted one.
uint8_t front_display_get_brightness(const FrontDisplaySrv* srv);
// The wanted brightness (above 100 counts as 100).
void front_display_set_brightness(FrontDisplaySrv* srv, FrontDisplayBrightness brightness);
// Fades to black and ignores new frames, or fades back up.
void front_display_set_blanked(FrontDisplaySrv* srv, bool is_blanked);
