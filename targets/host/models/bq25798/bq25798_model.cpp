// The BQ25798 charger model with its battery and USB input.
#include "models/bq25798/bq25798_model.h"

#include <algorithm>
#include <cmath>

#include "board/board.h"
#include "board/gpio_lines.h"
#include "kernel_port/host_port.h"
#include "models/i2c/i2c_model.h"
#include "sim/sim_clock.h"
#include "vora_hal/gpio.h"

namespace host {

namespace {

// The bus address at which instance() attaches the model through i2c_attach.
constexpr uint8_t kAddress = 0xD6;
// How long the interrupt line stays low after raise_flags pulls it down; a scheduled event then
// drives it high again.
constexpr uint64_t kIntPulseNs = 256000;
// Delay before a shutdown or reset requested through register 0x11 takes effect, unless bit 0 of
// that register asks for it at once.
constexpr uint64_t kSdrvDelayNs = 10ULL * 1000000000ULL;
// Below this open-circuit voltage the charge current is capped at kPrechargeMa instead of ICHG,
// and the status reports 2.
constexpr uint32_t kPrechargeMv = 3000;
constexpr uint32_t kPrechargeMa = 120;
// The system rail is held at least at this voltage, so system power is computed at max(cell
// voltage, this).
constexpr uint32_t kSysMinMv = 3500;
// Share of input power that reaches system and battery; convert() divides by it to estimate the
// bus current.
constexpr double kEfficiency = 0.9;

// Open-circuit voltage at 0 %, 10 % ... 100 %.
constexpr uint32_t kOcvMv[11] = {3000, 3450, 3580, 3660, 3720, 3780, 3850, 3930, 4010, 4090, 4180};

// Forwards the bus transfers to the model; instance() sets the model pointer before attaching it.
struct Adapter : I2cDevice {
    Bq25798Model* model = nullptr;
    bool write(const uint8_t* data, size_t size) override { return model->write(data, size); }
    bool read(uint8_t* data, size_t size) override { return model->read(data, size); }
};

Bq25798ModelOptions default_options;
Bq25798Model the_model;
Adapter adapter;
// Board run for which the_model was last reset; a new run id makes instance() start from
// default_options again.
uint64_t seen_run = 0;

// Writes to these addresses are dropped, but the register pointer still advances past them.
bool is_read_only(uint8_t address) {
    return (address >= 0x1B && address <= 0x27) || (address >= 0x31 && address <= 0x48);
}

// Flag registers clear when read.
bool is_flag(uint8_t address) {
    return address >= 0x22 && address <= 0x27;
}

} // namespace

// Resets and reattaches the single model lazily, on the first use in each board run, so nothing
// carries over between runs.
Bq25798Model& Bq25798Model::instance() {
    if(seen_run != board_run_id()) {
        seen_run = board_run_id();
        the_model.reset(default_options);
        adapter.model = &the_model;
        i2c_attach(kAddress, &adapter);
    }
    return the_model;
}

// Takes effect at the next run's first instance() call, not on the model already in use.
void Bq25798Model::set_default_options(const Bq25798ModelOptions& options) {
    default_options = options;
}

void Bq25798Model::reset(const Bq25798ModelOptions& options) {
    options_ = options;
    pointer_ = 0;
    last_ns_ = sim::clock_now_ns();
    vbus_mv_ = 0;
    source_ma_ = 0;
    battery_present_ = options.battery_present;
    // For example, charge 0.5 of 2000 mAh gives 1000 mAh.
    charge_mah_ = std::clamp(options.battery_charge, 0.0f, 1.0f) * options.capacity_mah;
    load_ma_ = options.system_load_ma;
    done_ = false;
    fail_count_ = 0;
    transfers_ = 0;
    // Registers come before update_status, which derives the status from VREG, ICHG and the other
    // settings.
    reset_registers();
    update_status();
    // The interrupt line is active low, so high means nothing pending.
    gpio_drive_input(gpio_bq25798_irq, true);
}

// Also runs when a write sets bit 0x40 of register 0x09.
void Bq25798Model::reset_registers() {
    regs_.fill(0);
    regs_[0x01] = 0x01; // VREG 4200 mV
    regs_[0x02] = 0xA4;
    regs_[0x03] = 0x00; // ICHG 1000 mA
    regs_[0x04] = 0x64;
    regs_[0x06] = 0x01; // IINDPM 3000 mA
    regs_[0x07] = 0x2C;
    regs_[0x09] = 0x05; // ITERM 200 mA
    regs_[0x0F] = 0xA2; // EN_AUTO_IBATDIS, EN_CHG, EN_TERM
    regs_[0x10] = 0x85; // WATCHDOG 40 s
    regs_[0x11] = 0x40;
    regs_[0x14] = 0x16;
    regs_[0x2E] = 0x30;
    regs_[0x48] = options_.part_information;
}

uint8_t Bq25798Model::reg(uint8_t address) {
    // Every accessor first brings the battery up to the present simulated time.
    advance();
    return regs_[address];
}

uint16_t Bq25798Model::reg16(uint8_t address) {
    advance();
    // High byte at `address`, low byte at the next one.
    return (uint16_t)((regs_[address] << 8) | regs_[address + 1]);
}

void Bq25798Model::plug_usb(uint32_t voltage_mv, uint32_t current_ma) {
    advance();
    const bool was = vbus_mv_ != 0;
    vbus_mv_ = voltage_mv;
    source_ma_ = current_ma;
    update_status();
    // Flag bits 0 and 3 are raised only when power appears, not when an already present supply is
    // replaced.
    if(!was) raise_flags((1U << 0) | (1U << 3));
}

void Bq25798Model::unplug_usb() {
    advance();
    const bool was = vbus_mv_ != 0;
    vbus_mv_ = 0;
    source_ma_ = 0;
    update_status();
    if(was) raise_flags((1U << 0) | (1U << 3));
}

void Bq25798Model::set_usb_supply(uint32_t voltage_mv, uint32_t current_ma) {
    // Ignored while unplugged; changes the supply without raising any flag.
    if(!vbus_mv_) return;
    advance();
    vbus_mv_ = voltage_mv;
    source_ma_ = current_ma;
    update_status();
}

void Bq25798Model::set_battery_present(bool present) {
    advance();
    if(present == battery_present_) return;
    battery_present_ = present;
    update_status();
    raise_flags(1U << 9);
}

void Bq25798Model::set_battery_charge(float charge) {
    advance();
    charge_mah_ = std::clamp(charge, 0.0f, 1.0f) * options_.capacity_mah;
    // Clears the termination latch so that a lowered charge can start charging again.
    done_ = false;
    update_status();
}

float Bq25798Model::battery_charge() {
    advance();
    return (float)(charge_mah_ / options_.capacity_mah);
}

void Bq25798Model::set_system_load(uint32_t current_ma) {
    advance();
    load_ma_ = current_ma;
}

uint32_t Bq25798Model::open_circuit_mv() const {
    // Linear interpolation in kOcvMv: 45 % gives soc 4.5, i 4, 3720 + 60 × 0.5 = 3750 mV; at 100 %
    // i is held at 9 and the result is 4180.
    const double soc = std::clamp(charge_mah_ / options_.capacity_mah, 0.0, 1.0) * 10.0;
    const size_t i = std::min<size_t>((size_t)soc, 9);
    return (uint32_t)(kOcvMv[i] + (kOcvMv[i + 1] - kOcvMv[i]) * (soc - (double)i));
}

// Current into the battery (negative: out of it) in the present state.
int32_t Bq25798Model::charge_current_ma() const {
    if(!battery_present_) return 0;
    const bool charging = vbus_mv_ && (regs_[0x0F] & 0x20) && !done_;
    // Unplugged, the load is drawn from the cell; plugged but disabled or terminated, no current
    // flows either way.
    if(!vbus_mv_) return -(int32_t)load_ma_;
    if(!charging) return 0;
    const uint32_t ocv = open_circuit_mv();
    // Fields count 10 units each: the default 0x01A4 gives 4200 mV, 0x0064 1000 mA, and 0x012C
    // 3000 mA for IINDPM.
    const uint32_t vreg = (((regs_[0x01] << 8) | regs_[0x02]) & 0x7FF) * 10;
    const uint32_t ichg = (((regs_[0x03] << 8) | regs_[0x04]) & 0x1FF) * 10;
    const uint32_t iindpm = (((regs_[0x06] << 8) | regs_[0x07]) & 0x1FF) * 10;
    const double input_mw = vbus_mv_ * (double)std::min(iindpm, source_ma_) / 1000.0 * kEfficiency;
    const double system_mw = std::max(ocv, kSysMinMv) * (double)load_ma_ / 1000.0;
    // Power left after the system load, as current at the cell voltage: 5000 mV × 3000 mA × 0.9 =
    // 13500 mW; a 100 mA load at 3750 mV takes 375 mW, which leaves 3500 mA before the ICHG cap.
    double current = std::max(0.0, (input_mw - system_mw) * 1000.0 / ocv);
    current = std::min(current, (double)(ocv < kPrechargeMv ? kPrechargeMa : ichg));
    // Constant-voltage taper through the cell resistance: vreg 4200, ocv 4180 and 100 mΩ allow 200
    // mA.
    const double cv_limit = ocv >= vreg ? 0.0 : (vreg - ocv) * 1000.0 / options_.resistance_mohm;
    return (int32_t)std::min(current, cv_limit);
}

uint32_t Bq25798Model::battery_current_ma() {
    advance();
    return (uint32_t)charge_current_ma();
}

uint32_t Bq25798Model::battery_voltage_mv() {
    advance();
    if(!battery_present_) return 0;
    // Terminal voltage is the open-circuit voltage plus the drop over the resistance: higher while
    // charging, lower while discharging.
    const int64_t mv = (int64_t)open_circuit_mv() + (int64_t)charge_current_ma() * options_.resistance_mohm / 1000;
    return (uint32_t)std::max<int64_t>(mv, 0);
}

// Moves the battery forward to the present time in steps of at most a second.
void Bq25798Model::advance() {
    const uint64_t now = sim::clock_now_ns();
    while(last_ns_ < now) {
        // Steps of at most a second, so that the current is recomputed as the charge changes; mA ×
        // ns / 3.6e12 gives mAh, so 1000 mA for 1 s adds about 0.28 mAh.
        const uint64_t step = std::min<uint64_t>(now - last_ns_, 1000000000ULL);
        const int32_t current = charge_current_ma();
        charge_mah_ = std::clamp(charge_mah_ + current * (double)step / 3.6e12, 0.0, (double)options_.capacity_mah);
        last_ns_ += step;
        // Updated after each step, so termination and status-change flags follow the charge as it
        // moves.
        update_status();
    }
}

// Derives the charge status in bits 5 to 7 of 0x1C from the present state, and raises flag bit 15
// when it changes.
void Bq25798Model::update_status() {
    const uint8_t old_chg = (regs_[0x1C] >> 5) & 0x7;
    const uint32_t ocv = open_circuit_mv();
    const uint32_t vreg = (((regs_[0x01] << 8) | regs_[0x02]) & 0x7FF) * 10;
    // The default 0x05 gives 200 mA.
    const uint32_t iterm = (regs_[0x09] & 0x1F) * 40;
    // Recharge once the cell has sagged 200 mV below regulation.
    if(done_ && (!vbus_mv_ || ocv + 200 < vreg)) done_ = false;
    uint8_t chg = 0;
    const int32_t current = charge_current_ma();
    if(battery_present_ && vbus_mv_ && (regs_[0x0F] & 0x20)) {
        const uint32_t ichg = (((regs_[0x03] << 8) | regs_[0x04]) & 0x1FF) * 10;
        if(done_) {
            chg = 7;
        } else if(ocv < kPrechargeMv) {
            chg = 2;
        } else if(ocv + (uint32_t)std::max(current, 0) * options_.resistance_mohm / 1000 + 5 < vreg) {
            chg = 3;
        } else if((uint32_t)current <= iterm && (regs_[0x0F] & 0x02)) {
            done_ = true;
            chg = 7;
        } else {
            chg = (uint32_t)current < ichg ? 4 : 3;
        }
    }
    // The top two bits of 0x1B are kept as they were.
    regs_[0x1B] = (uint8_t)((vbus_mv_ ? 0x01 | 0x02 | 0x08 : 0) | (regs_[0x1B] & 0xC0));
    regs_[0x1C] = (uint8_t)((chg << 5) | ((vbus_mv_ ? 11 : 0) << 1) | (vbus_mv_ ? 1 : 0));
    regs_[0x1D] = battery_present_ ? 0x01 : 0x00;
    if(chg != old_chg) raise_flags(1U << 15);
}

// Flags latch into 0x22 to 0x25 even when masked; only a bit left clear in the masks at 0x28 to
// 0x2B pulses the line. The release event checks the run id, so an old pulse cannot touch a later
// run's line.
void Bq25798Model::raise_flags(uint32_t flags) {
    for(int i = 0; i < 4; i++) regs_[0x22 + i] |= (uint8_t)(flags >> (8 * i));
    uint32_t masks = 0;
    for(int i = 0; i < 4; i++) masks |= (uint32_t)regs_[0x28 + i] << (8 * i);
    if(!(flags & ~masks)) return;
    gpio_drive_input(gpio_bq25798_irq, false);
    const uint64_t run = board_run_id();
    sim::event_schedule_at(sim::clock_now_ns() + kIntPulseNs, [run] {
        if(board_run_id() == run) gpio_drive_input(gpio_bq25798_irq, true);
    });
}

// Fills the result registers; read() calls it only while bit 7 of 0x2E is set.
void Bq25798Model::convert() {
    const int32_t ibat = charge_current_ma();
    const uint32_t vbat = battery_voltage_mv();
    const double system_mw = std::max(vbat, kSysMinMv) * (double)load_ma_ / 1000.0;
    const double charge_mw = std::max(ibat, 0) * (double)vbat / 1000.0;
    const int32_t ibus = vbus_mv_ ? (int32_t)((system_mw + charge_mw) / kEfficiency * 1000.0 / vbus_mv_) : 0;
    const uint32_t vsys = std::max(vbat, vbus_mv_ ? kSysMinMv : 0);
    // For example, 1000 mA of bus current gives 35 °C, stored as 70.
    const int16_t tdie = (int16_t)(2 * (30 + ibus / 200)); // 0.5 C steps
    auto put = [this](uint8_t address, uint16_t value) {
        regs_[address] = (uint8_t)(value >> 8);
        regs_[address + 1] = (uint8_t)value;
    };
    put(0x31, (uint16_t)(int16_t)ibus);
    put(0x33, (uint16_t)(int16_t)ibat);
    put(0x35, (uint16_t)vbus_mv_);
    put(0x37, (uint16_t)vbus_mv_);
    put(0x3B, (uint16_t)vbat);
    put(0x3D, (uint16_t)vsys);
    put(0x3F, 563); // thermistor at 55 % of REGN: room temperature
    put(0x41, (uint16_t)tdie);
}

void Bq25798Model::register_written(uint8_t address) {
    switch(address) {
    case 0x09:
        if(regs_[0x09] & 0x40) reset_registers();
        break;
    case 0x10:
        regs_[0x10] &= (uint8_t)~0x08; // WD_RST clears itself
        break;
    case 0x11: {
        // Bits 1 and 2 select the action: 3 resets the board, 1 or 2 switches it off, 0 does
        // nothing; the event also checks the run id.
        const uint8_t mode = (regs_[0x11] >> 1) & 0x3;
        if(!mode) break;
        const uint64_t delay = (regs_[0x11] & 0x01) ? 0 : kSdrvDelayNs;
        const uint64_t run = board_run_id();
        sim::event_schedule_at(sim::clock_now_ns() + delay, [run, mode] {
            if(board_run_id() == run) stop(mode == 3 ? StopReason::Reset : StopReason::PowerOff);
        });
        break;
    }
    default:
        break;
    }
}

bool Bq25798Model::write(const uint8_t* data, size_t size) {
    transfers_++;
    // While fail_count_ is nonzero, transfers fail without effect but are still counted.
    if(fail_count_) {
        fail_count_--;
        return false;
    }
    advance();
    if(size == 0) return true;
    // The first byte sets the register pointer, and the remaining bytes go to successive
    // addresses.
    pointer_ = data[0];
    for(size_t i = 1; i < size; i++) {
        const uint8_t address = pointer_++;
        if(address >= regs_.size() || is_read_only(address)) continue;
        regs_[address] = data[i];
        register_written(address);
    }
    // Run once after all bytes, so the status reflects the new settings together.
    update_status();
    return true;
}

bool Bq25798Model::read(uint8_t* data, size_t size) {
    transfers_++;
    if(fail_count_) {
        fail_count_--;
        return false;
    }
    advance();
    if(regs_[0x2E] & 0x80) convert();
    for(size_t i = 0; i < size; i++) {
        // Continues from the pointer left by the last write; addresses past the register file read
        // as 0.
        const uint8_t address = pointer_++;
        data[i] = address < regs_.size() ? regs_[address] : 0;
        if(is_flag(address)) regs_[address] = 0;
    }
    return true;
}

} // namespace host
