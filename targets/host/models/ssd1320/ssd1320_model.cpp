// SSD1320 OLED model.
#include "models/ssd1320/ssd1320_model.h"

#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "board/gpio_lines.h"
#include "sim/sim_clock.h"
#include "vora_hal/gpio.h"

namespace host {

namespace {

// Number of COM lines and of RAM rows; offset, start line and the COM-to-row mapping in levels()
// wrap modulo this.
constexpr uint32_t kComs = 160;
constexpr uint64_t kSpiByteNs = 800; // eight bits at the bus's 10 MHz

// Argument bytes of each command, or -1 for a byte that is no command.
int arguments_of(uint8_t command) {
    // The count tells on_command_byte() how many following command bytes belong to the command; a
    // byte with -1 is reported and dropped.
    switch(command) {
    case 0xAE: case 0xAF: case 0xA0: case 0xA1: case 0xC0: case 0xC8: case 0xA4: case 0xA5:
    case 0xA6: case 0xA7: case 0xBF: case 0xE3:
        return 0;
    case 0xD5: case 0xA8: case 0xD3: case 0xA2: case 0xDA: case 0x81: case 0xBC: case 0xD9:
    case 0xDB: case 0xAD: case 0x20: case 0xFD:
        return 1;
    case 0x21: case 0x22:
        return 2;
    case 0xD8:
        return 3;
    case 0xBE:
        return 15;
    default:
        return -1;
    }
}

} // namespace

Ssd1320Model& Ssd1320Model::instance() {
    static Ssd1320Model model;
    model.ensure();
    return model;
}

// Once per board run: the controller returns to its reset state, test records and the frame
// callback are dropped, and the model registers on the SPI bus under the back display's chip
// select.
void Ssd1320Model::ensure() {
    if(run_ == board_run_id()) return;
    run_ = board_run_id();
    fr_event_ = 0; // events of an earlier run are gone with it
    reset();
    errors_.clear();
    command_log_.clear();
    writes_.clear();
    callback_ = nullptr;
    reported_ = view::Picture{};
    spi_attach(gpio_back_display_cs, this);
}

void Ssd1320Model::reset() {
    ram_.fill(0);
    pending_.clear();
    pending_needs_ = 0;
    // The window covers the whole RAM, but window_set_ stays false, so data is refused until a
    // column or row window command arrives.
    col_start_ = 0, col_end_ = 79, row_start_ = 0, row_end_ = 159;
    col_ = row_ = 0;
    window_set_ = false;
    vertical_ = remap_ = com_reverse_ = inverse_ = display_on_ = oscillating_ = false;
    offset_ = start_line_ = 0;
    mux_ = 159;
    contrast_ = 0x7F;
    clock_ = 0x00;
    phases_ = 0x22;
    for(uint32_t level = 0; level < 16; level++) grey_[level] = (uint8_t)(level * 4);
    entire_ = 0;
    pulses_ = 0;
}

bool Ssd1320Model::supplied() const {
    // Only an enable pin configured as an output and reading high supplies the panel; a high input
    // does not.
    const GpioMode mode = gpio_mode(gpio_back_display_vcc_en);
    return (mode == GpioModeOutputPushPull || mode == GpioModeOutputOpenDrain) &&
           gpio_line_level(gpio_back_display_vcc_en);
}

uint64_t Ssd1320Model::fr_period_ns() const {
    // With the reset values: clock_ 0 gives divide 1 and 1,000,000 Hz, phases_ 0x22 gives 2 + 2 +
    // 68 = 72 clocks, mux 159 gives 160 rows, so 72 x 160 x 10^9 / 10^6 = 11,520,000 ns per frame.
    const uint64_t divide = (clock_ & 0x0F) + 1;
    const uint64_t osc_hz = 1000000 + 40000 * (clock_ >> 4);
    const uint64_t clocks = (phases_ & 0x0F) + (phases_ >> 4) + 68;
    return divide * clocks * ((uint64_t)mux_ + 1) * 1000000000ULL / osc_hz;
}

void Ssd1320Model::schedule_fr() {
    // Each event reschedules itself from the period as it is then, so later clock or multiplex
    // commands change the following frames.
    fr_event_ = sim::event_schedule_at(sim::clock_now_ns() + fr_period_ns(), [this] {
        fr_event_ = 0;
        pulses_++;
        last_pulse_ns_ = sim::clock_now_ns();
        gpio_drive_input(gpio_back_display_fr, true);
        gpio_drive_input(gpio_back_display_fr, false);
        if(callback_) report();
        schedule_fr();
    });
}

void Ssd1320Model::exchange_unselected(size_t size) {
    char text[80];
    snprintf(text, sizeof(text), "SPI transfer of %zu bytes without chip select", size);
    errors_.push_back(text);
}

void Ssd1320Model::exchange(const uint8_t* tx, uint8_t* rx, size_t size) {
    if(rx) memset(rx, 0, size); // the controller has no data output
    if(!tx) return;
    // D/C low: the transfer is logged and parsed byte by byte; a command may continue into the
    // next transfer because pending_ is kept. The first command transfer starts FR, which then
    // runs for the rest of the run.
    if(!gpio_line_level(gpio_back_display_dc)) {
        command_log_.emplace_back(tx, tx + size);
        for(size_t i = 0; i < size; i++) on_command_byte(tx[i]);
        if(!oscillating_) {
            oscillating_ = true;
            schedule_fr();
        }
        return;
    }
    // Data arriving in the middle of a command discards the partial command.
    if(pending_needs_ > 0) {
        errors_.push_back("data while a command waits for its arguments");
        pending_.clear();
        pending_needs_ = 0;
    }
    // Without a window no Write is recorded and the bytes are lost.
    if(!window_set_) {
        errors_.push_back("data before a window");
        return;
    }
    const uint64_t now = sim::clock_now_ns();
    // Clamped at zero; 100 bytes ending now started 80,000 ns earlier.
    const uint64_t start = now > size * kSpiByteNs ? now - size * kSpiByteNs : 0;
    // The bus has moved the clock over the transfer: a pulse after its
    // start fell inside it (pulses are a frame apart, transfers shorter).
    const uint64_t before = pulses_ - ((pulses_ > 0 && last_pulse_ns_ > start) ? 1 : 0);
    // Example: pulses_ 5, last pulse 10,000 ns ago, a 100-byte write: the pulse fell inside it, so
    // pulses_before is 4 and pulses_after 5.
    Write write{start, now, size, before, pulses_};
    writes_.push_back(write);
    for(size_t i = 0; i < size; i++) on_data_byte(tx[i]);
}

void Ssd1320Model::on_command_byte(uint8_t byte) {
    if(pending_needs_ == 0) {
        const int arguments = arguments_of(byte);
        // An unknown byte is skipped and the next byte is taken as a new command.
        if(arguments < 0) {
            char text[64];
            snprintf(text, sizeof(text), "unknown command 0x%02X", byte);
            errors_.push_back(text);
            return;
        }
        // Zero-argument commands execute at once; otherwise later bytes fill pending_ until
        // pending_needs_ reaches zero.
        pending_.assign(1, byte);
        pending_needs_ = (size_t)arguments;
        if(pending_needs_ == 0) execute();
        return;
    }
    pending_.push_back(byte);
    if(--pending_needs_ == 0) execute();
}

void Ssd1320Model::execute() {
    const std::vector<uint8_t>& c = pending_;
    switch(c[0]) {
    case 0xAE: display_on_ = false; break;
    case 0xAF: display_on_ = true; break;
    case 0xA0: remap_ = false; break;
    case 0xA1: remap_ = true; break;
    case 0xC0: com_reverse_ = false; break;
    case 0xC8: com_reverse_ = true; break;
    case 0xA4: entire_ = 0; break;
    case 0xA5: entire_ = 1; break;
    case 0xA6: inverse_ = false; break;
    case 0xA7: inverse_ = true; break;
    case 0xD5: clock_ = c[1]; break;
    case 0xD9: phases_ = c[1]; break;
    case 0x81: contrast_ = c[1]; break;
    case 0xD3: offset_ = (uint8_t)(c[1] % kComs); break;
    case 0xA2: start_line_ = (uint8_t)(c[1] % kComs); break;
    case 0xA8:
        // Out-of-range values are reported and the previous setting stays.
        if(c[1] < 15 || c[1] > 159) errors_.push_back("multiplex ratio out of range");
        else mux_ = c[1];
        break;
    case 0x20:
        if(c[1] > 1) errors_.push_back("addressing mode out of range");
        else vertical_ = c[1] == 1;
        break;
    case 0x21:
        if(c[1] > 79 || c[2] > 79 || c[1] > c[2]) {
            errors_.push_back("column window out of range");
            break;
        }
        // A window command also moves the write position to the window's start; either one alone
        // enables data.
        col_start_ = col_ = c[1];
        col_end_ = c[2];
        window_set_ = true;
        break;
    case 0x22:
        if(c[1] > 159 || c[2] > 159 || c[1] > c[2]) {
            errors_.push_back("row window out of range");
            break;
        }
        row_start_ = row_ = c[1];
        row_end_ = c[2];
        window_set_ = true;
        break;
    case 0xBE:
        grey_[0] = 0;
        for(uint32_t level = 1; level < 16; level++) grey_[level] = c[level];
        break;
    case 0xBF:
        for(uint32_t level = 0; level < 16; level++) grey_[level] = (uint8_t)(level * 4);
        break;
    default: break; // analogue settings without effect on the picture
    }
    pending_.clear();
}

void Ssd1320Model::on_data_byte(uint8_t byte) {
    ram_[(size_t)row_ * 80 + col_] = byte;
    // Example, horizontal, columns 0..1, rows 0..1: bytes land at (row 0, col 0), (0,1), (1,0),
    // (1,1), then back at (0,0); vertical walks rows first instead.
    if(vertical_) {
        if(row_ < row_end_) {
            row_++;
            return;
        }
        row_ = row_start_;
        col_ = col_ < col_end_ ? (uint8_t)(col_ + 1) : col_start_;
        return;
    }
    if(col_ < col_end_) {
        col_++;
        return;
    }
    col_ = col_start_;
    row_ = row_ < row_end_ ? (uint8_t)(row_ + 1) : row_start_;
}

std::vector<uint8_t> Ssd1320Model::levels() {
    std::vector<uint8_t> out(kWidth * kHeight, 0);
    if(!display_on_ || !supplied()) return out;
    // Only mux_ + 1 COM lines are driven, centred in the 160: mux 63 drives COM 48..111, so panel
    // rows 0..7 and 72..79 stay dark.
    const uint32_t active = (uint32_t)mux_ + 1;
    const uint32_t first_com = (kComs - active) / 2;
    for(uint32_t y = 0; y < kHeight; y++) {
        uint32_t com = 40 + y; // the panel's rows on COM 40 .. 119
        if(com_reverse_) com = kComs - 1 - com;
        if(com < first_com || com >= first_com + active) continue;
        const uint32_t ram_row = (com + offset_ + start_line_) % kComs;
        for(uint32_t x = 0; x < kWidth; x++) {
            const uint32_t seg = kWidth - 1 - x; // columns on the segments in reverse
            // Without remap panel column x reads RAM column 159 - x; with remap it reads column x.
            const uint32_t column = remap_ ? kWidth - 1 - seg : seg;
            const uint8_t byte = ram_[(size_t)ram_row * 80 + column / 2];
            uint8_t level = (column & 1) ? (byte >> 4) : (byte & 0x0F);
            // Entire-on forces 15 before inversion, so both together give 0.
            if(entire_) level = 15;
            if(inverse_) level = (uint8_t)(15 - level);
            out[(size_t)y * kWidth + x] = level;
        }
    }
    return out;
}

view::Picture Ssd1320Model::image() {
    view::Picture picture(kWidth, kHeight);
    const std::vector<uint8_t> level = levels();
    for(size_t i = 0; i < level.size(); i++) {
        picture.rgb[3 * i] = picture.rgb[3 * i + 1] = picture.rgb[3 * i + 2] = (uint8_t)(level[i] * 17);
    }
    return picture;
}

double Ssd1320Model::light(uint8_t level) const {
    // Table value over that of level 15, times (contrast + 1) / 256: with the defaults level 3
    // gives 12 / 60 x 128 / 256 = 0.1. A zero level-15 entry counts as 1 to avoid dividing by
    // zero.
    const uint8_t top = grey_[15] ? grey_[15] : 1;
    return (double)grey_[level & 15] / top * ((double)contrast_ + 1) / 256.0;
}

void Ssd1320Model::report() {
    view::Picture picture = image();
    // The callback fires only when the picture differs from the last one reported.
    if(picture == reported_) return;
    reported_ = picture;
    callback_(reported_, sim::clock_now_ns());
}

} // namespace host
