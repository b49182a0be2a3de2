#pragma once
// OCTOSPI1 and its I/O manager on the desktop board at register level, as
// far as an indirect write without instruction, address or dummy phases
// goes: bytes written to the data register (by the CPU or by the GPDMA
// channel on its request line) leave on the data lines, four DCLK cycles
// per byte on two lines, at the prescaled clock. A DMA stream is timed as
// a whole: its bytes reach the wire when the last of them would have been
// clocked out, and the lines then fall idle.
#include <cstddef>
#include <cstdint>

namespace host {

// What hangs on the OCTOSPI data lines.
struct OctospiWire {
    virtual ~OctospiWire() = default;
    // One byte on D1/D0: bits 7..0 in pairs, the odd bit on D1, four DCLK
    // cycles, most significant pair first.
    virtual void octospi_byte(uint8_t byte) = 0;
    // The clock stopped; the data lines fall low.
    virtual void octospi_idle() = 0;
};

class OctospiModel {
public:
    static OctospiModel& instance();
    void connect(OctospiWire* wire) { wire_ = wire; }
    // Device time of one byte on the wire (four DCLK cycles).
    uint64_t byte_ns() const;
    // Whether the configuration drives D0, D1 and DCLK for an indirect write.
    bool writing() const;
    // Test hook: the wire runs `factor` times slower than the clock set up
    // (a slower link), for the current power-on.
    void set_slowdown(uint32_t factor) { slowdown_ = factor ? factor : 1; }
    // Bytes that reached the wire since power-on.
    uint64_t bytes_sent() const { return bytes_sent_; }

private:
    struct Registers;
    friend struct Registers;
    void ensure();
    uint32_t read(size_t offset);
    void write(size_t offset, uint32_t value);
    void write_byte(uint8_t value);
    void stream(uint32_t channel);

    uint32_t regs_[0x114 / 4] = {};
    uint32_t pcr1_ = 0;
    OctospiWire* wire_ = nullptr;
    uint64_t bytes_sent_ = 0;
    uint32_t slowdown_ = 1;
    uint64_t stream_event_ = 0;
    uint64_t idle_event_ = 0;
    uint64_t idle_at_ = 0;
    bool in_stream_ = false;
    bool stream_writing_ = false;
    uint64_t run_ = 0;
    Registers* registers_ = nullptr;
    Registers* manager_ = nullptr;
};

} // namespace host
