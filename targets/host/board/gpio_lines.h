#pragma once
// The pins of the desktop board as the outside world sees them. Device
// models drive input lines (an edge reaches the pin's EXTI callback in
// interrupt context, when the pin is set up for that edge) and watch the
// lines the firmware drives. The firmware reaches the pins through the GPIO
// and EXTI registers (models/gpio/gpio_model.cpp).
#include <functional>

#include "vora_hal/gpio.h"

namespace host {

// Level the outside drives onto a pin (a pull-up outside the chip reads
// high until a model says otherwise).
void gpio_drive_input(const GpioPin& pin, bool level);
// Level on the wire: the output latch while the pin is an output, else what
// the outside drives.
bool gpio_line_level(const GpioPin& pin);
GpioMode gpio_mode(const GpioPin& pin);
// Called with the new level each time the level on the wire changes.
// Watches last for the current power-on.
void gpio_watch(const GpioPin& pin, std::function<void(bool level)> watcher);
// Hands the GPIO and EXTI blocks to their models for the current power-on.
void gpio_model_attach();

} // namespace host
