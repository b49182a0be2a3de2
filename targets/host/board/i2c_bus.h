#pragma once
// Devices on the desktop board's I2C bus. A transfer addressed to a device
// reaches it as one write (the bytes after the address) and, after a
// repeated start, one read; a register read is a write of the register
// address followed by a read, so a device keeps its own register pointer.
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
// Bus time of one byte at 400 kHz: 9 clocks.
inline constexpr uint64_t kI2cByteNs = 22500;

} // namespace host
