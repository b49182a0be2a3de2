#pragma once
// The SiWx917 co-processor on the desktop board: its UART bootloader
// (bootloader.h) wired to the co-processor link (VoraHalSerialIdUsart2) and
// to the reset and boot-strap lines (gpio_917_rst, gpio_917_swo).
//
// Port attachments and line watches last for one power-on: call attach() on
// the board (firmware context) at the start of every run that needs the
// co-processor. Options and installed images stay until changed.
#include "models/siwx917/bootloader.h"

namespace siwx917 {

// Attaches the model to the port and the lines for this power-on; the
// bootloader state starts afresh, the installed images stay.
void attach(const Options& options = {});
// Changes the options of the attached model (faults, install time...).
void set_options(const Options& options);
// The model attached in this power-on (attach() first).
Bootloader& bootloader();
// Installed images, from the last attached model on.
const std::vector<uint8_t>& installed_image(ImageKind kind);
// Forgets the installed images.
void erase_images();

} // namespace siwx917
