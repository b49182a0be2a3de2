// LED matrix model: the driver chips' protocol, the row select and the
// picture.
#include "models/led_matrix/led_matrix_model.h"

#include <cmath>
#include <cstdio>

#include "board/board.h"
#include "board/gpdma_model.h"
#include "board/gpio_lines.h"
#include "sim/sim_clock.h"
#include "models/spi/spi_model.h"
#include "models/timers/tim_model.h"
#include "vora_hal/gpio.h"
#include "vora_hal/regs/gpdma.h"

namespace host {

namespace {

constexpr uint32_t kCmdDataLatch = 1;
constexpr uint32_t kCmdWriteCfg5Dbg = 2;
constexpr uint32_t kCmdVsync = 3;
// Commands are named by how many DCLK cycles LE stays high; counts above kCmdMax are reported as
// errors.
constexpr uint32_t kCmdEnOp = 12;
constexpr uint32_t kCmdDisOp = 13;
constexpr uint32_t kCmdPreactive = 14;
constexpr uint32_t kCmdMax = 15;
// A scan pass covers the 24 column positions that three decoders with eight outputs each can
// select.
constexpr uint32_t kSteps = 24;

// A line reaches its pin only when the pin is in push-pull alternate-function mode; any other mode
// cuts it off.
bool alt_function(const GpioPin& pin) {
    return gpio_mode(pin) == GpioModeAltFunctionPushPull;
}

// The column position a 595 byte lights, or -1.
int column_of(uint8_t byte, int* second = nullptr) {
    // Bits 4, 3 and 2 give A0, A1 and A2: 0x12 has bit 4 set, so address 1, and bit 1 enables
    // decoder 1, which gives column 9.
    const int address = ((byte >> 4) & 1) | (((byte >> 3) & 1) << 1) | (((byte >> 2) & 1) << 2);
    int found = -1;
    int count = 0;
    const int decoders[3] = {byte & 0x01, byte & 0x02, byte & 0x40};
    for(int d = 0; d < 3; d++) {
        if(!decoders[d]) continue;
        // The lowest enabled decoder wins; a second one goes to `second` when the caller passes
        // it, and 0x41 gives 0 with a second of 16.
        if(count == 0) found = d * 8 + address;
        else if(second) *second = d * 8 + address;
        count++;
    }
    return found;
}

} // namespace

LedMatrixModel& LedMatrixModel::instance() {
    static LedMatrixModel model;
    model.ensure();
    return model;
}

void LedMatrixModel::ensure() {
    // Called by every instance() call, it does its work only on the first call after a new board
    // run id.
    if(run_ == board_run_id()) return;
    run_ = board_run_id();
    reset_chips();
    powered_ = gpio_line_level(gpio_front_display_power_en);
    vsyncs_ = latches_ = 0;
    commands_.clear();
    errors_.clear();
    callback_ = nullptr;
    reported_ = view::Picture{};
    OctospiModel::instance().connect(this);
    TimModel::tim5();
    TimModel::tim8();
    SpiModel::spi2();
    gpio_watch(gpio_front_display_power_en, [this](bool level) { power(level); });
}

void LedMatrixModel::reset_chips() {
    for(Chip& chip : chips_) chip = Chip{};
    history_.fill(0);
    head_ = 0;
    le_run_ = 0;
    preactive_ = false;
    operating_ = false;
    write_index_ = 0;
    vsync_step_ = 0;
    lines_checked_ = false;
}

void LedMatrixModel::power(bool on) {
    if(on == powered_) return;
    powered_ = on;
    // Without supply the chips forget everything.
    if(!on) reset_chips();
    report();
}

uint32_t LedMatrixModel::lines(uint32_t chip) const {
    return ((chips_[chip].cfg[1] >> 8) & 0x1F) + 1;
}

uint16_t LedMatrixModel::chain_word(uint32_t chip) const {
    // Chip k holds bits [16k, 16k + 16) of the last 144 bits, oldest first.
    uint8_t at = (uint8_t)(head_ - kChips * 16 + chip * 16);
    uint16_t word = 0;
    // The oldest bit ends up as bit 15 of the word.
    for(int bit = 0; bit < 16; bit++) word = (uint16_t)((word << 1) | history_[at++]);
    return word;
}

void LedMatrixModel::cycle(bool le, bool sdi) {
    // An LE run is decoded on the first cycle with LE low that follows it, which is LE's falling
    // edge; that cycle's SDI is shifted after the command runs.
    if(!le && le_run_ > 0) {
        command(le_run_);
        le_run_ = 0;
    }
    history_[head_++] = sdi;
    if(le) le_run_++;
}

void LedMatrixModel::octospi_byte(uint8_t byte) {
    if(!powered_) return;
    // The pins cannot change while bytes flow: checked once a run of bytes.
    if(!lines_checked_) {
        lines_reach_ = alt_function(gpio_front_display_sdi_ospi_d0) && alt_function(gpio_front_display_le_ospi_d1) &&
                       alt_function(gpio_front_display_dclk_ospi_clk);
        lines_checked_ = true;
    }
    if(!lines_reach_) return; // the lines do not reach the pins
    // Each byte carries four DCLK cycles, the highest pair first, with LE on the odd bit and SDI
    // on the even one; 0xAA covers every LE bit, so a byte with no LE and no open run only shifts
    // its four SDI bits, just as four cycle(false, sdi) calls would.
    if((byte & 0xAA) == 0 && le_run_ == 0) {
        history_[head_++] = (byte >> 6) & 1;
        history_[head_++] = (byte >> 4) & 1;
        history_[head_++] = (byte >> 2) & 1;
        history_[head_++] = byte & 1;
        return;
    }
    for(int pair = 3; pair >= 0; pair--) cycle((byte >> (2 * pair + 1)) & 1, (byte >> (2 * pair)) & 1);
}

void LedMatrixModel::octospi_idle() {
    lines_checked_ = false;
    // At the end of a stream no later low cycle can close an open LE run, so it is decoded here;
    // the pin modes are checked again at the next stream.
    if(powered_ && le_run_ > 0) {
        command(le_run_);
        le_run_ = 0;
    }
    if(data_since_report_) report();
}

void LedMatrixModel::command(uint32_t cycles) {
    // A run longer than any command still disarms Preactive, so a configuration write after it is
    // reported as an error.
    if(cycles > kCmdMax) {
        char text[80];
        snprintf(text, sizeof(text), "LE held high for %u DCLK cycles: no such command", cycles);
        errors_.push_back(text);
        preactive_ = false;
        return;
    }
    if(cycles != kCmdDataLatch) commands_.push_back((uint8_t)cycles);
    switch(cycles) {
    case kCmdDataLatch: {
        for(uint32_t k = 0; k < kChips; k++) {
            const uint32_t n = lines(k) * kChannels;
            // Each chip wraps at its own line count, but the shared index wraps at chip 0's: with
            // 24 lines, 384 slots, the 385th latch writes slot 0 again.
            chips_[k].memory[write_index_ % n] = chain_word(k);
        }
        write_index_ = (write_index_ + 1) % (lines(0) * kChannels);
        latches_++;
        data_since_report_ = true;
        break;
    }
    case kCmdVsync:
        vsync_step_ = TimModel::tim5().trigger_count(sim::clock_now_ns());
        write_index_ = 0;
        vsyncs_++;
        break;
    case kCmdPreactive:
        preactive_ = true;
        return; // keeps the chips armed for the next command
    case kCmdEnOp:
        operating_ = true;
        data_since_report_ = true;
        break;
    case kCmdDisOp:
        operating_ = false;
        data_since_report_ = true;
        break;
    case kCmdWriteCfg5Dbg:
    case 4:
    case 6:
    case 8:
    case 10: {
        if(!preactive_) {
            char text[80];
            snprintf(text, sizeof(text), "configuration write (%u LE cycles) without Preactive", cycles);
            errors_.push_back(text);
            break;
        }
        // LE 2 writes cfg[0] and the even counts 4 to 10 write cfg[1] to cfg[4]; the Preactive
        // must come directly before, because every other command clears it.
        const uint32_t reg = cycles == kCmdWriteCfg5Dbg ? 0 : cycles / 2 - 1;
        for(uint32_t k = 0; k < kChips; k++) chips_[k].cfg[reg] = chain_word(k);
        data_since_report_ = true;
        break;
    }
    default:
        break; // reads answer on a line this board does not connect; built-in self test
    }
    preactive_ = false;
}

bool LedMatrixModel::scanning() {
    TimModel& scan = TimModel::tim5();
    TimModel& gclk = TimModel::tim8();
    const uint32_t smcr = gclk.reg(offsetof(VoraHalTimRegs, SMCR));
    const bool gclk_runs = gclk.counting() && (smcr & TIM_SMCR_TS_Msk) == TIM_SMCR_TS(TIM8_TRIGGER_TIM5_TRGO) &&
                           (gclk.reg(offsetof(VoraHalTimRegs, BDTR)) & TIM_BDTR_MOE) &&
                           (gclk.reg(offsetof(VoraHalTimRegs, CCER)) & TIM_CCER_CC4NE) &&
                           alt_function(gpio_front_display_gclk);
    // One burst of RCR + 1 GCLK periods per scan step, over before the next step begins.
    const uint64_t burst = ((uint64_t)gclk.reg(offsetof(VoraHalTimRegs, RCR)) + 1) * gclk.period_cycles();
    // For example, RCR 63 with a 10-cycle GCLK period gives a 640-cycle burst, which must not
    // exceed TIM5's period.
    const bool bursts = (gclk.reg(offsetof(VoraHalTimRegs, CR1)) & TIM_CR1_OPM) && burst <= scan.period_cycles();
    const bool trigger_out = (scan.reg(offsetof(VoraHalTimRegs, CR2)) & TIM_CR2_MMS_Msk) == TIM_CR2_MMS_UPDATE;
    const bool latch = (scan.reg(offsetof(VoraHalTimRegs, CCER)) & TIM_CCER_CC2E) &&
                       (scan.reg(offsetof(VoraHalTimRegs, BDTR)) & TIM_BDTR_MOE) &&
                       alt_function(gpio_front_display_scan_latch);
    const bool rows = SpiModel::spi2().transmitting_with_dma() && alt_function(gpio_front_display_scan_clk) &&
                      alt_function(gpio_front_display_scan_sdi);
    // If any condition fails, scan_columns reports -1 for every step and duties() stays all zero.
    return powered_ && scan.counting() && trigger_out && latch && gclk_runs && bursts && rows;
}

std::vector<int> LedMatrixModel::scan_columns() {
    std::vector<int> columns(kSteps, -1);
    GpdmaCircularView view;
    if(!scanning() || !gpdma_circular_view(GPDMA1_TRIGGER_TIM5_TRGO, &view)) return columns;
    const int64_t length = view.length;
    for(uint32_t line = 0; line < kSteps; line++) {
        // Line `line` is shown in step vsync_step + 1 + line (plus whole
        // passes); that step shows the byte sent at the trigger before it.
        const int64_t trigger = (int64_t)vsync_step_ + (int64_t)line;
        // The second modulo keeps the index in range when the trigger comes before the buffer's
        // first one: length 24, first 30 and trigger 5 give 23.
        const int64_t index = (((trigger - (int64_t)view.first_trigger) % length) + length) % length;
        columns[line] = column_of(view.source[index]);
    }
    return columns;
}

std::vector<uint16_t> LedMatrixModel::duties() {
    std::vector<uint32_t> sum(kWidth * kHeight * 3, 0);
    if(operating()) {
        const std::vector<int> columns = scan_columns();
        for(uint32_t step = 0; step < kSteps; step++) {
            const int position = columns[step];
            if(position < 0) continue;
            for(uint32_t k = 0; k < kChips; k++) {
                // With fewer than 24 lines the memory repeats across the pass, so several steps
                // can add to one pixel.
                const uint32_t line = step % lines(k);
                const uint32_t third = 2 - k / 3;
                const uint32_t colour = 2 - k % 3; // chip colours are blue, green, red
                const uint32_t x = (uint32_t)position + 24 * third;
                for(uint32_t channel = 0; channel < kChannels; channel++) {
                    // Channel 0 drives row 15, channel 7 row 8, channel 8 row 0 and channel 15 row
                    // 7.
                    const uint32_t y = channel >= 8 ? channel - 8 : 15 - channel;
                    sum[(y * kWidth + x) * 3 + colour] += chips_[k].memory[line * kChannels + channel];
                }
            }
        }
    }
    std::vector<uint16_t> out(sum.size());
    // Sums over a pass can go past 16 bits when steps repeat a position, so each one is capped at
    // 65535.
    for(size_t i = 0; i < sum.size(); i++) out[i] = (uint16_t)std::min<uint32_t>(sum[i], 65535);
    return out;
}

view::Picture LedMatrixModel::image() {
    view::Picture picture(kWidth, kHeight);
    const std::vector<uint16_t> duty = duties();
    for(size_t i = 0; i < duty.size(); i++) {
        // 0 stays 0 and 65535 gives 255; a half duty of 32768 gives 255 × 0.5^0.35 ≈ 200.
        picture.rgb[i] = (uint8_t)std::lround(255.0 * std::pow(duty[i] / 65535.0, 0.35));
    }
    return picture;
}

void LedMatrixModel::report() {
    // The flag is cleared even with no callback set; the callback runs only when the picture
    // differs from the last one it was given.
    data_since_report_ = false;
    if(!callback_) return;
    view::Picture picture = image();
    if(picture == reported_) return;
    reported_ = picture;
    callback_(reported_, sim::clock_now_ns());
}

} // namespace host
