#pragma once
// Devices on the desktop board's SPI1 bus, selected by their chip-select
// pin. The firmware reaches them through SPI1's registers
// (models/spi/spi1_model.cpp).
#include <cstddef>
#include <cstdint>

#include "vora_hal/gpio.h"

namespace host {

struct SpiDevice {
    virtual ~SpiDevice() = default;
    // One selected exchange: `tx` (null when the firmware only reads) goes
    // out, `rx` (null when it only writes) is filled.
    virtual void exchange(const uint8_t* tx, uint8_t* rx, size_t size) = 0;
    // The clock ran while no device was selected: every device hears it.
    virtual void exchange_unselected(size_t size) { (void)size; }
};

// Attaches a device behind a chip-select pin for the current power-on.
void spi_attach(const GpioPin& cs, SpiDevice* device);
// Hands the SPI1 block to its model for the current power-on.
void spi1_model_attach();

} // namespace host
