#pragma once
// The BQ25798 charger on the desktop board, at I2C address 0xD6, with the
// battery it charges and the USB input in front of it.
//
// The register map is the chip's, as far as this firmware uses it: limits,
// controls, status, faults, interrupt flags (cleared on read) with their
// masks, the measurement converter and the part number. The battery is a
// charge counter with an open-circuit voltage curve and an internal
// resistance; it charges and discharges with time on the simulated clock.
// An unmasked flag event pulses the interrupt line low for 256 us.
#include <array>
#include <cstddef>
#include <cstdint>

namespace host {

struct Bq25798ModelOptions {
    bool battery_present = true;
    float battery_charge = 0.5f;    // 0 .. 1
    uint32_t capacity_mah = 3000;
    uint32_t resistance_mohm = 80;  // battery's internal resistance
    uint32_t system_load_ma = 150;  // drawn by the device from the system rail
    uint8_t part_information = 0x19; // PN 3 (BQ25798), revision 1
};

class Bq25798Model {
public:
    // The model of the current board run, attached to I2C bus 1 and reset to
    // `options` at the first call of each run.
    static Bq25798Model& instance();
    static void set_default_options(const Bq25798ModelOptions& options);

    // USB input: plugged at `voltage_mv` offering up to `current_ma`.
    void plug_usb(uint32_t voltage_mv = 5000, uint32_t current_ma = 3000);
    void unplug_usb();
    // A new contract on the cable changes the bus voltage and what it offers.
    void set_usb_supply(uint32_t voltage_mv, uint32_t current_ma);
    bool usb_plugged() const { return vbus_mv_ != 0; }

    void set_battery_present(bool present);
    void set_battery_charge(float charge);
    float battery_charge();
    void set_system_load(uint32_t current_ma);
    // The next `count` transfers fail (no acknowledge).
    void fail_transfers(uint32_t count) { fail_count_ = count; }

    // Register contents as the chip holds them (no read side effects).
    uint8_t reg(uint8_t address);
    uint16_t reg16(uint8_t address);
    void set_reg(uint8_t address, uint8_t value) { regs_[address] = value; }
    uint32_t transfers() const { return transfers_; }

    // Bus side.
    bool write(const uint8_t* data, size_t size);
    bool read(uint8_t* data, size_t size);

    uint32_t battery_current_ma(); // positive while charging
    uint32_t battery_voltage_mv();

private:
    void reset(const Bq25798ModelOptions& options);
    void reset_registers();
    void advance();
    void update_status();
    void raise_flags(uint32_t flags);
    void register_written(uint8_t address);
    int32_t charge_current_ma() const;
    uint32_t open_circuit_mv() const;
    void convert();

    Bq25798ModelOptions options_;
    std::array<uint8_t, 0x50> regs_{};
    uint8_t pointer_ = 0;
    uint64_t last_ns_ = 0;
    uint32_t vbus_mv_ = 0;
    uint32_t source_ma_ = 0;
    bool battery_present_ = true;
    double charge_mah_ = 0;
    uint32_t load_ma_ = 0;
    bool done_ = false;
    uint32_t fail_count_ = 0;
    uint32_t transfers_ = 0;
};

} // namespace host
