// The charger driver against the charger model: probing, limits as they land
// in the registers, the fixed configuration, flags, signed measurements and
// the power-path switch.
#include <gtest/gtest.h>

#include <string>

#include "drivers/bq25798/bq25798.h"
#include "models/bq25798/bq25798_model.h"
#include "testing/board_fixture.h"

using host::Bq25798Model;
using host::testing::run_on_board;

namespace {

// The one I2C bus handle that every driver call in these tests is given.
const VoraHalI2cBusHandle* const bus = &vora_hal_i2c_handle_1;

// Runs body with the bus acquired and the model of this run at hand.
host::testing::RunResult with_charger(const std::function<void(Bq25798Model&)>& body,
                                      host::Bq25798ModelOptions options = {}) {
    Bq25798Model::set_default_options(options);
    auto result = run_on_board([&] {
        Bq25798Model& model = Bq25798Model::instance();
        // Driver calls in each body run with the bus held by this wrapper. A body that stops the
        // run early never reaches the release.
        vora_hal_i2c_acquire(bus);
        body(model);
        vora_hal_i2c_release(bus);
    });
    Bq25798Model::set_default_options({});
    return result;
}

} // namespace

// The expected logs show how the part byte splits up. Bits 5 to 3 give the part number and bits 2
// to 0 the revision. For example 0x19 gives pn 3 rev 1, and 0x21 gives pn 4 rev 1, which is
// rejected.
TEST(Bq25798, ProbeAcceptsOnlyPartNumberThree) {
    const struct {
        uint8_t part;
        bool present;
        const char* log;
    } cases[] = {
        {0x19, true, "ret: 1 pn: 3 rev: 1"},
        {0x18, true, "ret: 1 pn: 3 rev: 0"},
        {0x21, false, "ret: 1 pn: 4 rev: 1"},
        {0x00, false, "ret: 1 pn: 0 rev: 0"},
    };
    for(const auto& c : cases) {
        host::Bq25798ModelOptions options;
        options.part_information = c.part;
        const auto result = with_charger([&](Bq25798Model&) { EXPECT_EQ(bq25798_init(bus), c.present); }, options);
        EXPECT_NE(result.console.find(c.log), std::string::npos) << result.console;
    }
    const auto result = with_charger([](Bq25798Model& model) {
        // A failed first transfer makes init return false and log zero for both fields.
        model.fail_transfers(1);
        EXPECT_FALSE(bq25798_init(bus));
    });
    EXPECT_NE(result.console.find("ret: 0 pn: 0 rev: 0"), std::string::npos);
}

// Limits are stored in units of 10 mA or 10 mV, and remainders are dropped. So 3300 mA becomes
// 330, and 1505 mA becomes 150 rather than 151.
TEST(Bq25798, LimitsLandInTheirRegisters) {
    with_charger([](Bq25798Model& model) {
        EXPECT_TRUE(bq25798_set_input_current_limit(bus, 3300));
        EXPECT_EQ(model.reg16(0x06), 330);
        EXPECT_TRUE(bq25798_set_input_current_limit(bus, 1505));
        EXPECT_EQ(model.reg16(0x06), 150);
        EXPECT_TRUE(bq25798_set_charge_voltage_limit(bus, 4200));
        EXPECT_EQ(model.reg16(0x01), 420);
        EXPECT_TRUE(bq25798_set_charge_current_limit(bus, 1500));
        EXPECT_EQ(model.reg16(0x03), 150);
        EXPECT_TRUE(bq25798_set_charge_current_limit(bus, 5000));
        // The charge current field is 9 bits wide (0x1FF = 511), so the maximum of 500 passes
        // unchanged.
        EXPECT_EQ(model.reg16(0x03), 500 & 0x1FF);
        model.fail_transfers(1);
        EXPECT_FALSE(bq25798_set_charge_current_limit(bus, 1000));
    });
}

// Only bit 5 (0x20) of register 0x0F changes between 0xA2 and 0x82; the other bits stay as they
// were.
TEST(Bq25798, ChargeEnableKeepsTheOtherBits) {
    with_charger([](Bq25798Model& model) {
        EXPECT_TRUE(bq25798_is_charge_enabled(bus));
        EXPECT_TRUE(bq25798_charge_enable(bus, false));
        EXPECT_EQ(model.reg(0x0F), 0x82);
        EXPECT_FALSE(bq25798_is_charge_enabled(bus));
        EXPECT_TRUE(bq25798_charge_enable(bus, true));
        EXPECT_EQ(model.reg(0x0F), 0xA2);
        model.fail_transfers(1);
        EXPECT_FALSE(bq25798_is_charge_enabled(bus)); // a failed read reads as disabled
    });
}

TEST(Bq25798, ResetAndFixedConfiguration) {
    with_charger([](Bq25798Model& model) {
        model.set_reg(0x12, 0x01);
        EXPECT_TRUE(bq25798_set_charge_current_limit(bus, 300));
        EXPECT_TRUE(bq25798_reset(bus));
        // 100 in 10 mA units is the 1 A default.
        EXPECT_EQ(model.reg16(0x03), 100); // back to the default 1 A
        EXPECT_EQ(model.reg(0x12), 0x00);
        EXPECT_TRUE(bq25798_set_cfg(bus));
        EXPECT_EQ(model.reg(0x10) & 0x0F, 0x00); // watchdog off, WD_RST cleared again
        EXPECT_EQ(model.reg(0x28), 0xFE);
        EXPECT_EQ(model.reg(0x29), 0xFF);
        EXPECT_EQ(model.reg(0x2A), 0xFF);
        EXPECT_EQ(model.reg(0x2B), 0xFF);
        EXPECT_EQ(model.reg(0x2E), 0x80);
        EXPECT_EQ(model.reg(0x11), 0x00);
        EXPECT_EQ(model.reg(0x12), 0x10);
        // The expression works out to 0xB4: bit 1 cleared, bits 5 and 7 set.
        EXPECT_EQ(model.reg(0x14), (0x16 & ~0x02) | 0x20 | 0x80);
        EXPECT_EQ(model.reg(0x17), 0x72);
        EXPECT_EQ(model.reg(0x18), 0x34);
        // 50 in 10 mA units is an input limit of 500 mA.
        EXPECT_EQ(model.reg16(0x06), 50);
        // Transfer failures do not change the answer.
        model.fail_transfers(100);
        EXPECT_TRUE(bq25798_set_cfg(bus));
    });
}

TEST(Bq25798, FlagsStatusAndSignedMeasurements) {
    with_charger([](Bq25798Model& model) {
        EXPECT_TRUE(bq25798_set_cfg(bus));
        model.set_battery_present(false);
        model.set_battery_present(true);
        model.plug_usb();
        uint32_t flags = 0;
        EXPECT_TRUE(bq25798_get_charger_irq_flags(bus, &flags));
        // The low 16 bits must be exactly 0x209. Bit 15 may be set or not.
        EXPECT_EQ(flags & 0x0000FFFFU, 0x00000209U | (flags & 0x8000U)); // VBUS, power good, battery
        EXPECT_TRUE(bq25798_get_charger_irq_flags(bus, &flags));
        EXPECT_EQ(flags, 0U); // cleared by the read

        Bq25798ChargerStatus status = {};
        EXPECT_TRUE(bq25798_get_charger_status(bus, &status));
        EXPECT_TRUE(status.vbus_present);
        EXPECT_TRUE(status.vbat_present_stat);
        EXPECT_EQ(status.chg_stat, Bq25798ChargerStatusChargeStatFast);

        model.unplug_usb();
        model.set_system_load(700);
        Bq25798AdcValues adc = {};
        EXPECT_TRUE(bq25798_get_adc_values(bus, &adc));
        // With USB unplugged the battery carries the 700 mA load, so the current reads as
        // negative.
        EXPECT_EQ(adc.bat_i, -700);
        EXPECT_EQ(adc.usb_v, 0);
        EXPECT_EQ(adc.bat_v, model.battery_voltage_mv());
        // 563 × 0.0976563 ≈ 54.98 percent.
        EXPECT_FLOAT_EQ(adc.temp_bat_pct, 563 * 0.0976563f);
        EXPECT_GT(adc.temp_charger, 20.0f);

        // Die temperature below zero comes back negative.
        EXPECT_TRUE(bq25798_adc_enable(bus, false));
        model.set_reg(0x41, 0xFF);
        // 0xFFF6 read as a signed 16-bit value is -10. In half-degree units that is -5.0 °C.
        model.set_reg(0x42, 0xF6); // -10 half degrees
        EXPECT_TRUE(bq25798_get_adc_values(bus, &adc));
        EXPECT_FLOAT_EQ(adc.temp_charger, -5.0f);
        model.fail_transfers(1);
        EXPECT_FALSE(bq25798_get_adc_values(bus, &adc));
    });
}

TEST(Bq25798, PowerSwitchWritesTheModeWithoutDelay) {
    for(auto mode : {Bq25798PowerOff, Bq25798PowerShutdown, Bq25798PowerReset}) {
        Bq25798Model* charger = nullptr;
        // The pointer is kept so the register can be checked after the run has stopped.
        const auto result = with_charger([&](Bq25798Model& model) {
            charger = &model;
            model.set_reg(0x11, 0x00);
            // The release and acquire that follow give the board a point at which to stop.
            // Reaching ADD_FAILURE means the switch did not end the run.
            bq25798_power_switch(bus, mode);
            vora_hal_i2c_release(bus);
            vora_hal_i2c_acquire(bus);
            ADD_FAILURE() << "still running";
        });
        // The mode is shifted left by one with bit 0 set.
        EXPECT_EQ(charger->reg(0x11), (uint8_t)((mode << 1) | 1));
        EXPECT_EQ(result.reason, mode == Bq25798PowerReset ? host::StopReason::Reset : host::StopReason::PowerOff);
    }
}

namespace {

// Runs with the halting options, so a failed vora_check ends the process for EXPECT_DEATH to
// catch. The bus is acquired and never released.
void on_board_halting(const std::function<void()>& body) {
    host::testing::run_on_board(
        [&] {
            Bq25798Model::instance();
            vora_hal_i2c_acquire(bus);
            body();
        },
        host::testing::halting_options());
}

} // namespace

TEST(Bq25798DeathTest, LimitsAboveTheirMaximumStopTheSystem) {
    // 3300 mA is the largest input limit accepted. One milliamp more stops the system.
    on_board_halting([] { EXPECT_TRUE(bq25798_set_input_current_limit(bus, 3300)); });
    EXPECT_DEATH(on_board_halting([] { bq25798_set_input_current_limit(bus, 3301); }), "vora_check failed");
    EXPECT_DEATH(on_board_halting([] { bq25798_set_charge_current_limit(bus, 5001); }), "vora_check failed");
    EXPECT_DEATH(on_board_halting([] { bq25798_set_charge_voltage_limit(bus, 4201); }), "vora_check failed");
    // 4 lies outside the enum's modes.
    EXPECT_DEATH(on_board_halting([] { bq25798_power_switch(bus, (Bq25798PowerSwitch)4); }), "vora_check failed");
    EXPECT_DEATH(on_board_halting([] { bq25798_get_charger_status(bus, nullptr); }), "vora_check failed");
}
