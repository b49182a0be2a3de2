#pragma once
// I2C1 of the desktop board at register level, and the devices on its bus.
//
// The firmware programs the peripheral's registers; the model runs each
// transfer at the SCL rate TIMINGR gives on the kernel clock (nine SCL
// periods a byte) and reports it in ISR: TXIS, RXNE, TC and TCR between
// chunks, NACKF and STOPF, write-one-to-clear through ICR. A transfer
// addressed to a device reaches it as one write (the bytes after the
// address) and, after a repeated start, one read per chunk; a register
// read is a write of the register address followed by a read, so a device
// keeps its own register pointer. A write the device refuses, or an address
// without a device, answers NACK; a bus held low never completes. With its
// bus clock off the peripheral does not respond.
#include <cstddef>
#include <cstdint>

namespace host {

struct I2cDevice {
    virtual ~I2cDevice() = default;
    // False answers NACK and ends the transfer.
    virtual bool write(const uint8_t* data, size_t size) = 0;
    virtual bool read(uint8_t* data, size_t size) = 0;
};

// Attaches a device at an 8-bit address (0xD6 for 7-bit 0x6B) of bus 1 for
// the current power-on; null detaches it.
void i2c_attach(uint8_t address, I2cDevice* device);
// A device that holds SCL low: no transfer completes until released.
void i2c_hold_bus(bool held);
// The time of one byte (nine SCL periods) as the registers program the
// bus, or 0 while the peripheral is off.
uint64_t i2c_byte_ns();

// Hands the I2C1 block to its model for the current power-on.
void i2c_model_attach();

} // namespace host
