#pragma once
// The front LED matrix of the desktop board: 72 x 16 RGB pixels fed by a
// chain of nine scan-type LED driver chips on the OCTOSPI's two data lines
// (SDI on D0, LE on D1, DCLK) and lit one column position at a time by a
// 74HC595 on SPI2 whose outputs enable three 3-to-8 decoders.
//
// The chips decode what they receive: every DCLK shifts SDI through the
// chain (16 bits per chip), and the number of cycles LE was high when it
// falls is the command: data latch into the chips' line memory, Vsync,
// Preactive and the configuration writes, enable and disable. Wiring of
// the board, as the firmware's tables expect it:
//   - chip k of the chain (k = 0 for the first word of a group of nine)
//     drives colour k % 3 (blue, green, red) of the matrix third 2 - k / 3
//     (columns 24 x third ... + 23);
//   - channel c of a chip drives row c - 8 for c >= 8, row 15 - c below;
//   - a chip's line memory holds (scan_line + 1) lines of 16 channels,
//     filled in latch order channel first; line l lights column position l;
//   - the 595 byte's bit 0, 1 and 6 enable the decoders of column positions
//     0-7, 8-15 and 16-23, bits 4, 3, 2 are the address (A0, A1, A2); a
//     byte clocked out at one scan step is latched at its end and lights the
//     next step.
// The chips show line 0 in the scan step after a Vsync and one line per
// step after that, given a grey-scale clock burst (TIM8, one pulse of
// RCR + 1 periods started by TIM5's trigger output) that ends within the
// step. What a person sees is computed from the chips' memory,
// their configuration, the row bytes the circular DMA sends and the timers,
// only when someone looks.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "models/octospi/octospi_model.h"
#include "models/panel/panel_frame.h"

namespace host {

class LedMatrixModel : public OctospiWire {
public:
    static constexpr uint32_t kWidth = 72;
    static constexpr uint32_t kHeight = 16;
    static constexpr uint32_t kChips = 9;
    static constexpr uint32_t kChannels = 16;
    static constexpr uint32_t kMaxLines = 32;

    // The model of the current power-on (connected to the OCTOSPI and the
    // power line).
    static LedMatrixModel& instance();

    // The grey-scale value (0 .. 65535) that drives each LED, summed over a
    // whole scan pass: index (y x 72 + x) x 3 + colour, colour 0 red, 1
    // green, 2 blue.
    std::vector<uint16_t> duties();
    // The picture a person sees: each colour's light brought back to an
    // 8-bit level with the panel's gamma (exponent 0.35).
    view::Picture image();
    // Called after each stream that changes the picture.
    void set_frame_callback(PanelFrameCallback callback) { callback_ = std::move(callback); }

    // Protocol violations seen on the wires (tests expect none).
    const std::vector<std::string>& errors() const { return errors_; }

    // Decoded state, for tests.
    uint16_t config(uint32_t chip, uint32_t reg) const { return chips_[chip].cfg[reg]; }
    bool operating() const { return powered_ && operating_; }
    bool powered() const { return powered_; }
    uint64_t vsyncs() const { return vsyncs_; }
    uint64_t latches() const { return latches_; }
    // Each command as decoded, by its LE cycle count, in order.
    const std::vector<uint8_t>& commands() const { return commands_; }
    // The column positions the 595 lights in the 24 steps after the chips'
    // line 0 (-1 where none is lit), and whether the scan runs at all.
    std::vector<int> scan_columns();
    bool scanning();

    void octospi_byte(uint8_t byte) override;
    void octospi_idle() override;

private:
    struct Chip {
        std::array<uint16_t, 5> cfg{};
        std::array<uint16_t, kMaxLines * kChannels> memory{};
    };

    void ensure();
    void power(bool on);
    void reset_chips();
    void cycle(bool le, bool sdi);
    void command(uint32_t cycles);
    uint16_t chain_word(uint32_t chip) const;
    uint32_t lines(uint32_t chip) const;
    void report();

    std::array<Chip, kChips> chips_;
    std::array<uint8_t, 256> history_{}; // the last SDI bits, a ring indexed by a wrapping byte
    uint8_t head_ = 0;
    uint32_t le_run_ = 0;
    bool preactive_ = false;
    bool operating_ = false;
    bool powered_ = true;
    uint32_t write_index_ = 0;
    uint64_t vsync_step_ = 0; // the scan step in which the last Vsync came
    uint64_t vsyncs_ = 0;
    uint64_t latches_ = 0;
    bool data_since_report_ = false;
    bool lines_checked_ = false;
    bool lines_reach_ = false;
    std::vector<uint8_t> commands_;
    std::vector<std::string> errors_;
    PanelFrameCallback callback_;
    view::Picture reported_;
    uint64_t run_ = 0;
};

} // namespace host
