#pragma once
// Peripheral clock gates of the desktop board as device models see them.
#include <functional>

#include "vora_hal/bus.h"

namespace host {

// Whether the firmware has the peripheral's clock on.
bool bus_clock_enabled(VoraHalBus bus);
// Called when the firmware pulses the peripheral's reset, for the current
// power-on: the model returns to its reset state.
void bus_on_reset(VoraHalBus bus, std::function<void()> listener);

} // namespace host
