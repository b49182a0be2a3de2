#pragma once
// Back display service: takes 160 x 80 L8 frames from the GUI, packs them
// to 4 bits per pixel and writes them to the SSD1320 right after the
// panel's frame pulse (FR), double-buffered so the GUI never waits for the
// panel. Runs as the thread "BackDisplaySrv", published as "back_display".
#include <cstddef>
#include <cstdint>

typedef struct BackDisplaySrv BackDisplaySrv;

typedef struct {
    uint8_t val;
} BackDisplayContrast;

#define RECORD_BACK_DISPLAY "back_display"

int32_t back_display_srv(void* context);

size_t back_display_get_width(void);
size_t back_display_get_height(void);

// Packs a 12800-byte L8 frame (160 x 80, rows top to bottom) and queues it
// for the next FR pulse; returns at once. The caller may reuse its buffer.
void back_display_draw(BackDisplaySrv* srv, const uint8_t* data);

// Contrast written to the controller (25 after start-up).
void back_display_set_contrast(BackDisplaySrv* srv, BackDisplayContrast contrast);
// Counts parties that want the panel asleep: it sleeps while any does.
void back_display_sleep_mode(BackDisplaySrv* srv, bool sleep);
