#pragma once
// The firmware's static data across simulated power-ons.
#include <cstddef>

namespace host {

// Gives the firmware's static data (every firmware library's .data and .bss)
// the contents it had when the program started, as the chip's reset handler
// does from flash. The first call only records them.
void firmware_ram_power_on();

// Bytes of firmware static data in this program.
size_t firmware_ram_size();

} // namespace host
