#pragma once
// Resets of the chip and of the SiWx917 co-processor.

// Full system reset; does not return.
[[noreturn]] void vora_hal_power_reset(void);
// Resets the co-processor; with `to_dfu` its bootloader strap is held low
// through the reset and 150 ms beyond, so it starts its UART bootloader.
void vora_hal_power_reset_917(bool to_dfu);
