#pragma once
// The Kermit sender on a serial port of the board, on its own: what the
// co-processor update does once the bootloader waits for the image, for any
// Kermit receiver at the far end of the port.
#include <cstdint>
#include <vector>

#include "vora_hal/serial.h"

namespace coproc_update {

// On the board (firmware context): acquires port `id` at `baud_rate` and
// sends `image` as "FIRMWA.RPS". True once the receiver has acknowledged
// the end of the transfer; false on a protocol fault or after `silence_ms`
// without a byte from the receiver.
bool kermit_upload(VoraHalSerialId id, uint32_t baud_rate, const std::vector<uint8_t>& image, uint32_t silence_ms);

} // namespace coproc_update
