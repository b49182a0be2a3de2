#pragma once
// SPI2 of the desktop board at register level, as a transmit-only master:
// configuration, enable and start, the transmit data register (bytes go to
// the connected shift register) and the transmit DMA request. The GPDMA
// channel that feeds it from a trigger settles lazily, so a byte reaches
// the listener only when someone looks; a device behind SPI2 that cares
// about every byte computes them from the DMA instead.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace host {

class SpiModel {
public:
    static SpiModel& spi2();
    // Enabled, started, master, transmitter, eight-bit frames, most
    // significant bit first, with transmit DMA requests.
    bool transmitting_with_dma() const;
    // Clock polarity and phase as a mode 0..3.
    uint8_t mode() const;
    uint8_t last_byte() const { return last_byte_; }
    uint64_t bytes_written() const { return bytes_; }

private:
    struct Registers;
    friend struct Registers;
    void ensure();
    uint32_t read(size_t offset);
    void write(size_t offset, uint32_t value);

    uint32_t regs_[0x34 / 4] = {};
    uint8_t last_byte_ = 0;
    uint64_t bytes_ = 0;
    uint64_t run_ = 0;
    Registers* registers_ = nullptr;
};

} // namespace host
