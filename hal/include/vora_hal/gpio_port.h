#pragma once
// What the GPIO layer needs of the pin hardware: the port registers and the
// EXTI block on the chip, the pin model on the desktop board. Arguments are
// checked by the caller.
#include "vora_hal/gpio.h"

void vora_hal_gpio_port_configure(const GpioPin* pin, GpioMode mode, GpioPull pull, GpioSpeed speed, GpioAltFn alt_fn);
void vora_hal_gpio_port_write(const GpioPin* pin, bool level);
bool vora_hal_gpio_port_read(const GpioPin* pin);
// EXTI line control: unmask or mask the line's interrupt, clear its edge.
void vora_hal_gpio_port_exti_unmask(uint32_t line, bool unmasked);
void vora_hal_gpio_port_exti_clear(uint32_t line);
