#pragma once
// The back OLED of the desktop board: an SSD1320 controller on the SPI bus
// (chip select gpio_back_display_cs, commands while D/C is low, data while
// it is high) driving a 160 x 80 panel, with the panel supply on
// gpio_back_display_vcc_en and the frame pulse FR on gpio_back_display_fr.
//
// The controller keeps its 160 x 160 RAM of 4-bit pixels (two per byte,
// the even column in the low nibble), the column and row window with
// horizontal or vertical addressing, segment remap, COM scan direction,
// display offset and start line, multiplex ratio, contrast, grey-scale
// table, entire-display-on, inverse, sleep and display-off. Wiring of the
// board: the panel's 80 rows sit on COM 40 .. 119 and its columns on the
// segments in reverse order (SEG 159 - x), which the remap undoes.
//
// Once the controller has received its first command its oscillator runs
// and FR pulses once per panel frame (a period from the clock divider, the
// oscillator setting, the phase lengths and the multiplex ratio).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/spi_bus.h"
#include "models/panel/panel_frame.h"

namespace host {

class Ssd1320Model : public SpiDevice {
public:
    static constexpr uint32_t kWidth = 160;
    static constexpr uint32_t kHeight = 80;

    static Ssd1320Model& instance();

    // Grey level 0 .. 15 of each panel pixel as lit now (0 where dark).
    std::vector<uint8_t> levels();
    // The picture a person sees: level x 17 per pixel in each of red,
    // green and blue, 160 x 80.
    view::Picture image();
    // Light of one level relative to full light, from the grey-scale table
    // and the contrast.
    double light(uint8_t level) const;
    void set_frame_callback(PanelFrameCallback callback) { callback_ = std::move(callback); }

    const std::vector<std::string>& errors() const { return errors_; }
    // Every command transfer as received, for tests.
    const std::vector<std::vector<uint8_t>>& command_log() const { return command_log_; }

    // One data write (a run of data bytes under one chip select).
    struct Write {
        uint64_t start_ns;
        uint64_t end_ns;
        size_t bytes;
        uint64_t pulses_before; // FR pulses before the write began
        uint64_t pulses_after; // FR pulses before it ended
    };
    const std::vector<Write>& writes() const { return writes_; }
    uint64_t fr_pulses() const { return pulses_; }
    uint64_t fr_period_ns() const;

    bool display_on() const { return display_on_; }
    uint8_t contrast() const { return contrast_; }
    bool supplied() const;

    void exchange(const uint8_t* tx, uint8_t* rx, size_t size) override;
    void exchange_unselected(size_t size) override;

private:
    void ensure();
    void reset();
    void on_command_byte(uint8_t byte);
    void execute();
    void on_data_byte(uint8_t byte);
    void schedule_fr();
    void report();

    std::array<uint8_t, 80 * 160> ram_{};
    std::vector<uint8_t> pending_; // the command being collected
    size_t pending_needs_ = 0;
    uint8_t col_start_ = 0, col_end_ = 79, row_start_ = 0, row_end_ = 159;
    uint8_t col_ = 0, row_ = 0;
    bool window_set_ = false;
    bool vertical_ = false;
    bool remap_ = false;
    bool com_reverse_ = false;
    uint8_t offset_ = 0, start_line_ = 0, mux_ = 159, contrast_ = 0x7F;
    uint8_t clock_ = 0x00, phases_ = 0x22;
    std::array<uint8_t, 16> grey_{};
    uint8_t entire_ = 0; // 0 follows RAM, 1 all on
    bool inverse_ = false;
    bool display_on_ = false;
    bool oscillating_ = false;
    uint64_t pulses_ = 0;
    uint64_t last_pulse_ns_ = 0;
    uint64_t fr_event_ = 0;
    std::vector<std::string> errors_;
    std::vector<std::vector<uint8_t>> command_log_;
    std::vector<Write> writes_;
    PanelFrameCallback callback_;
    view::Picture reported_;
    uint64_t run_ = 0;
};

} // namespace host
