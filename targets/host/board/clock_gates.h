#pragma once
// Peripheral clock gates of the desktop board as device models see them.
#include <functional>

#include "vora_hal/bus.h"

namespace host {

// Whether the firmware has the peripheral's clock on.
bool bus_clock_enabled(VoraHalBus bus);
// The frequency, in Hz, of the kernel clock that feeds a peripheral (for a
// USART, I2C or SPI the clock its dividers divide; for the RTC the clock of
// its prescalers), as the clock controller derives it from what the
// firmware programmed; 0 while the source is off or the bus clock gated.
// A peripheral model runs at this clock.
uint32_t kernel_clock_hz(VoraHalBus bus);
// Called when the firmware pulses the peripheral's reset, for the current
// power-on: the model returns to its reset state.
void bus_on_reset(VoraHalBus bus, std::function<void()> listener);

} // namespace host
