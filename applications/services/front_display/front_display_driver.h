#pragma once
// The front display's LED-driver chain: lookup tables, the driver protocol,
// OCTOSPI1 in dual-line indirect write fed by a GPDMA channel, register
// set-up and warm-up. One global instance.
#include <cstdint>

typedef void (*FrontDisplayCallback)(void* context);

void front_display_driver_init(uint8_t initial_brightness);
void front_display_driver_deinit(void);
// Warm-up: black streams after Vsync until the row scan is switched on.
void front_display_driver_start(void);
// Encodes a frame and streams it at the next pass of the row scan; the
// update callback runs (in interrupt context) when it has left.
void front_display_driver_send_frame(const uint8_t* frame_buf);
void front_display_driver_set_brightness(uint8_t brightness);
void front_display_driver_set_update_callback(FrontDisplayCallback callback, void* context);
// From the scan timer: the Vsync byte (before the first ten streams), then
// the prepared stream starts.
void front_display_driver_vsync_trig(void);
void front_display_driver_send_buf_start(void);
