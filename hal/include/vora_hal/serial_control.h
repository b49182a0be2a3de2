#pragma once
// The serial control: hands out the serial ports and keeps the console log on
// one of them. Every call is a message to the thread "SerialControlDriver"
// and waits until it has been handled.
#include <cstdint>

#include "vora_hal/serial.h"

// Board start-up: starts the control thread, then logs to
// VoraHalSerialIdUsart6 at 230400 baud.
void vora_hal_serial_control_init(void);
// The port's handle, or null when it is held. Logging on the port stops
// first; the port is not initialized.
VoraHalSerialHandle* vora_hal_serial_control_acquire(VoraHalSerialId id);
// De-initializes the port and frees it; logging resumes on the log port.
void vora_hal_serial_control_release(VoraHalSerialHandle* handle);
bool vora_hal_serial_control_is_in_use(VoraHalSerialId id);
// Moves logging to `id` at `baud_rate` (9600 to 4000000) when the port is
// free; VoraHalSerialIdMax or a held port means no log port. Nothing before
// vora_hal_serial_control_init.
void vora_hal_serial_control_set_logging_config(VoraHalSerialId id, uint32_t baud_rate);
