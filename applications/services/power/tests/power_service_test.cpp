// The power service with the charger model and the storage service: start-up,
// battery presence, USB plugging, the battery states, the calibration file,
// charger read failures, and shutdown and reboot reaching the board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/power/bat_cal/power_bat_cal.h"
#include "power_fixture.h"
#include "services/power/power_i.h"
#include "vora/core/kernel.h"

using namespace power_test;

namespace {

// Path of the calibration file below the backup partition. run_power places it under /bkp, where
// the service's log looks for it.
const char* const kCalPath = "/recovery/resources/power/factory.bat_cal";

// Appends a 16-bit value, low byte first.
void put16(std::string& out, uint16_t value) {
    out.push_back((char)(value & 0xFF));
    out.push_back((char)(value >> 8));
}

// A calibration of two bands whose curves put every voltage from 3100 mV up
// at 100 %: a charge of 100 shows that the file is in use.
std::string high_cal(uint16_t percent_points = 5, uint16_t current_points = 2) {
    // The seven-character signature is followed by a zero byte, which is the version the loader
    // checks, as wrong_version below shows by setting it to 1.
    std::string out = "zelbcal";
    out.push_back('\0');
    // With the default arguments, the loader logs tol=+/-7%, a 20 % step and -3000 to 3000 mA for
    // this header.
    put16(out, 7);
    put16(out, 3000);
    put16(out, percent_points);
    put16(out, current_points);
    // One curve per current point: two 16-bit values, percent_points minus four single bytes, then
    // two more 16-bit values. With five points that leaves one byte in the middle.
    for(uint16_t c = 0; c < current_points; c++) {
        put16(out, 2000);
        put16(out, 2100);
        for(uint16_t p = 2; p + 2 < percent_points; p++) out.push_back(10);
        put16(out, 2500);
        put16(out, 3000);
    }
    return out;
}

// Waits ms of board time, then reads the shown charge through the service.
uint8_t charge_after(Context& c, uint32_t ms) {
    vora_delay_ms(ms);
    PowerInfo info = {};
    power_get_info(c.power, &info);
    return info.charge;
}

} // namespace

// Starts with the default options. The registers are checked right after power_is_battery_ready
// has answered, and the battery readings after three seconds.
TEST(PowerService, StartsTheChargerAndSetsItsLimits) {
    const auto result = run_power([](Context& c) {
        EXPECT_TRUE(power_is_battery_ready(c.power));
        EXPECT_FALSE(power_is_usb_connected(c.power));
        EXPECT_EQ(c.charger.reg16(0x03), 150);  // charge current 1500 mA
        EXPECT_EQ(c.charger.reg16(0x01), 420);  // charge voltage 4200 mV
        EXPECT_EQ(c.charger.reg16(0x06), 50);   // input current 500 mA
        EXPECT_EQ(c.charger.reg(0x28), 0xFE);
        vora_delay_ms(3000);
        PowerInfo info = {};
        power_get_info(c.power, &info);
        EXPECT_NEAR(info.voltage_battery, (float)c.charger.battery_voltage_mv(), 15.0f);
        EXPECT_EQ(info.current_battery, -150);
        EXPECT_FALSE(info.is_charging);
        EXPECT_GT(info.charge, 20);
        EXPECT_LT(info.charge, 80);
    });
    for(const char* line : {"[Power] \x1b[0mConfiguring interrupt source", "Initializing charger", "Charger is ready",
                            "Battery is present", "Running event loop"}) {
        EXPECT_NE(result.console.find(line), std::string::npos) << line << "\n" << result.console;
    }
    // No calibration file on the card: the built-in one stays.
    EXPECT_NE(result.console.find("Failed to open file: /bkp/recovery/resources/power/factory.bat_cal"),
              std::string::npos);
}

TEST(PowerService, AbsentChargerIsLoggedAndTheServiceRuns) {
    PowerSetup setup;
    // With this part information value instead of the default, the service logs the charger as
    // absent yet still answers requests.
    setup.charger.part_information = 0x21;
    const auto result = run_power(
        [](Context& c) {
            vora_delay_ms(2500);
            EXPECT_FALSE(power_is_usb_connected(c.power));
        },
        setup);
    EXPECT_NE(result.console.find("Charger is absent"), std::string::npos);
}

TEST(PowerService, PlugAndBatteryPresenceEventsComeOnceInOrder) {
    run_power([](Context& c) {
        vora_delay_ms(2500);
        // Start-up events are dropped so that only those caused by the steps below are compared.
        events.clear();
        c.charger.plug_usb();
        vora_delay_ms(1500);
        EXPECT_TRUE(power_is_usb_connected(c.power));
        EXPECT_EQ(c.charger.reg16(0x06), 50); // the input limit programmed again on plugging
        c.charger.unplug_usb();
        vora_delay_ms(1500);
        EXPECT_FALSE(power_is_usb_connected(c.power));
        c.charger.set_battery_present(false);
        vora_delay_ms(1500);
        EXPECT_FALSE(power_is_battery_ready(c.power));
        c.charger.set_battery_present(true);
        vora_delay_ms(1500);
        EXPECT_TRUE(power_is_battery_ready(c.power));
        // Plugging and unplugging each give a connection update followed by a charging update.
        // Battery removal and return give one event each, with no repeats.
        EXPECT_EQ(events_of({PowerEventUsbConnectionStateUpdate, PowerEventBatteryNotPresent,
                             PowerEventBatteryPresent, PowerEventChargingStateUpdate}),
                  (std::vector<PowerEventType>{PowerEventUsbConnectionStateUpdate, PowerEventChargingStateUpdate,
                                               PowerEventUsbConnectionStateUpdate, PowerEventChargingStateUpdate,
                                               PowerEventBatteryNotPresent, PowerEventBatteryPresent}));
    });
}

TEST(PowerService, BatteryGoesLowThenCriticalAndChargingBringsItBack) {
    PowerSetup setup;
    // Starting at 30 % puts the battery in the Normal state first.
    setup.charger.battery_charge = 0.3f;
    const auto result = run_power(
        [](Context& c) {
            vora_delay_ms(3000);
            events.clear();
            c.charger.set_battery_charge(0.05f);
            // Two minutes let the lagging shown charge fall through the Low threshold.
            vora_delay_ms(120000);
            EXPECT_EQ(events_of({PowerEventBatteryNormalStop, PowerEventBatteryLowStart}).size(), 2u);
            c.charger.set_battery_charge(0.0f);
            vora_delay_ms(120000);
            // A low but not empty charge while discharging never climbs back.
            c.charger.set_battery_charge(0.10f);
            vora_delay_ms(30000);
            // Plugging in starts charging, which forces Normal straight from Critical.
            c.charger.plug_usb();
            vora_delay_ms(3000);
            EXPECT_EQ(events_of({PowerEventBatteryNormalStart, PowerEventBatteryNormalStop, PowerEventBatteryLowStart,
                                 PowerEventBatteryLowStop, PowerEventBatteryCriticalStart,
                                 PowerEventBatteryCriticalStop}),
                      (std::vector<PowerEventType>{PowerEventBatteryNormalStop, PowerEventBatteryLowStart,
                                                   PowerEventBatteryLowStop, PowerEventBatteryCriticalStart,
                                                   PowerEventBatteryCriticalStop, PowerEventBatteryNormalStart}));
        },
        setup);
    EXPECT_EQ(count(result.console, "Battery state transition"), 0u); // debug lines stay below the threshold
}

TEST(PowerService, TheShownChargeOnlyFallsWhileDischarging) {
    run_power([](Context& c) {
        const uint8_t start = charge_after(c, 3000);
        c.charger.set_battery_charge(0.9f); // a higher estimate while discharging
        // The higher estimate is ignored while discharging, so after ten seconds the shown charge
        // is unchanged.
        EXPECT_EQ(charge_after(c, 10000), start);
        c.charger.set_battery_charge(0.2f);
        vora_delay_ms(30000);
        PowerInfo info = {};
        power_get_info(c.power, &info);
        EXPECT_LT(info.charge, start);
        // The shown charge follows the estimate with a lag.
        const uint8_t estimate =
            power_get_battery_charge(power_get_crude_calibration(), (int32_t)info.voltage_battery, info.current_battery);
        // Thirty seconds after the estimate drops to 20 %, the shown charge has fallen but stays
        // above what the crude calibration gives for the present voltage and current.
        EXPECT_GT(info.charge, estimate);
    });
}

TEST(PowerService, AValidCalibrationFileReplacesTheBuiltInOne) {
    PowerSetup setup;
    setup.bkp_files[kCalPath] = high_cal();
    const auto result = run_power([](Context& c) { EXPECT_EQ(charge_after(c, 3000), 100); }, setup);
    // The logged summary shows the header was read as written.
    EXPECT_NE(result.console.find("Loaded cal: -3000mA<=I<=3000mA, Istep=3000mA, %step=20%, tol=+/-7%"),
              std::string::npos)
        << result.console;
}

TEST(PowerService, BrokenCalibrationFilesLeaveTheBuiltInOne) {
    std::string wrong_version = high_cal();
    // Byte 7, the zero after the signature, is the version; setting it to 1 makes the loader
    // refuse the file.
    wrong_version[7] = 1;
    const struct {
        std::string file;
        const char* log;
    } cases[] = {
        {high_cal().substr(0, 10), "Incomplete header: /bkp/recovery/resources/power/factory.bat_cal"},
        {"zelbcaX" + high_cal().substr(7), "Signature mismatch: /bkp/recovery/resources/power/factory.bat_cal"},
        {wrong_version, "Unsupported version: /bkp/recovery/resources/power/factory.bat_cal declares 1, we only support 0"},
        {high_cal(3), "Invalid header: /bkp/recovery/resources/power/factory.bat_cal"},
        {high_cal().substr(0, high_cal().size() - 1), "Incomplete curves: /bkp/recovery/resources/power/factory.bat_cal"},
    };
    // Each case is a fresh run. A charge between 20 and 100 shows the built-in calibration is
    // still in use, and the log names the reason the file was rejected: a cut header, a changed
    // signature, version 1, three percent points, or curves one byte short.
    for(const auto& item : cases) {
        PowerSetup setup;
        setup.bkp_files[kCalPath] = item.file;
        const auto result = run_power(
            [](Context& c) {
                const uint8_t charge = charge_after(c, 3000);
                EXPECT_LT(charge, 100);
                EXPECT_GT(charge, 20);
            },
            setup);
        EXPECT_NE(result.console.find(item.log), std::string::npos) << item.log << "\n" << result.console;
    }
}

TEST(PowerService, OneFailedChargerReadKeepsTheLastValues) {
    const auto result = run_power([](Context& c) {
        vora_delay_ms(2500);
        PowerInfo before = {};
        power_get_info(c.power, &before);
        // A single failed transfer: the unchanged charge shows the last values were kept.
        c.charger.fail_transfers(1);
        vora_delay_ms(1000);
        PowerInfo after = {};
        power_get_info(c.power, &after);
        EXPECT_EQ(after.charge, before.charge);
        vora_delay_ms(2000);
        EXPECT_TRUE(power_is_battery_ready(c.power));
        // Unplugging while the charger cannot be read is seen once it answers again.
        c.charger.fail_transfers(3);
        c.charger.set_battery_present(false);
        vora_delay_ms(6000);
        EXPECT_FALSE(power_is_battery_ready(c.power));
    });
    // Four failed transfers in two runs of failures give two log lines, one per run.
    EXPECT_EQ(count(result.console, "Charger read failed"), 2u) << result.console;
}

TEST(PowerService, ChargeControlRequests) {
    run_power([](Context& c) {
        power_enable_charge(c.power, false);
        // Because power_call waits for the handler, bit 0x20 of register 0x0F is already cleared
        // when the call returns.
        EXPECT_EQ(c.charger.reg(0x0F) & 0x20, 0);
        power_set_charge_current(c.power, 1000);
        EXPECT_EQ(c.charger.reg16(0x03), 100);
        power_enable_charge(c.power, true);
        // power_get_info returns cached info, so the wait lets an update reflect the new settings.
        vora_delay_ms(1500);
        PowerInfo info = {};
        power_get_info(c.power, &info);
        EXPECT_TRUE(info.charge_enabled);
        EXPECT_EQ(info.charge_ilim_battery, 1000u);
    });
}

TEST(PowerService, PowerOffAndRebootReachTheBoard) {
    const struct {
        const char* name;
        std::function<void(Power*)> request;
        host::StopReason reason;
        bool shutdown_event;
    } cases[] = {
        {"off", [](Power* p) { power_off(p); }, host::StopReason::PowerOff, true},
        {"hardware", [](Power* p) { power_reboot(p, PowerRebootHardware); }, host::StopReason::Reset, true},
        {"normal", [](Power* p) { power_reboot(p, PowerRebootNormal); }, host::StopReason::Reset, true},
        {"u5", [](Power* p) { power_reboot(p, PowerRebootNormalU5); }, host::StopReason::Reset, true},
    };
    // Each request must end the board run; reaching ADD_FAILURE means the board was still running
    // a second later. The stop reason and a single shutdown event are checked for every case.
    for(const auto& item : cases) {
        PowerSetup setup;
        setup.stop = item.reason;
        const auto result = run_power(
            [&](Context& c) {
                vora_delay_ms(1500);
                events.clear();
                item.request(c.power);
                vora_delay_ms(1000);
                ADD_FAILURE() << item.name << ": still running";
            },
            setup);
        EXPECT_EQ(result.reason, item.reason) << item.name;
        EXPECT_EQ(events_of({PowerEventShutdown}).size(), item.shutdown_event ? 1u : 0u) << item.name;
    }
    // Resetting only the co-processor keeps the service running, without a shutdown event.
    run_power([](Context& c) {
        events.clear();
        power_reboot(c.power, PowerRebootNormal917);
        EXPECT_TRUE(events_of({PowerEventShutdown}).empty());
        // The 917 reset returns to the service, which still answers the next call.
        EXPECT_TRUE(power_is_battery_ready(c.power));
    });
}

namespace {

// Reports five contract changes from the service's own thread, as the PD
// sink does in a burst.
void report_burst(const void* message, void* context) {
    // Only a connection update starts the burst, so plugging USB fires it from the service thread
    // while it publishes.
    if(((const PowerEvent*)message)->type != PowerEventUsbConnectionStateUpdate) return;
    // Reports 1000, 1100, 1200, 1300 and 1400 mA, all at 5 V.
    for(uint32_t current = 1000; current <= 1400; current += 100) {
        power_on_usb_pd_update((Power*)context, 5000, current);
    }
}

} // namespace

// Reports queued from the power thread itself must not block it; the run only finishes because
// power_send serves its own queue.
TEST(PowerService, ReportsFromItsOwnThreadNeverWaitForItsOwnQueue) {
    const auto result = run_power([](Context& c) {
        power_enable_charge(c.power, false); // no charging: the PD sink stays idle
        vora_pubsub_subscribe(power_get_pubsub(c.power), report_burst, c.power);
        c.charger.plug_usb();
        vora_delay_ms(1500);
        EXPECT_EQ(c.charger.reg16(0x06), 140); // the last report wins
    });
    // Each of the five reports is handled and logs its mode, so none is dropped.
    EXPECT_EQ(count(result.console, "USB PD Mode: 5.000V"), 5u);
}

TEST(PowerBatteryState, HysteresisFallingAndRising) {
    // Falling while discharging: Low at 11 %, Critical at 1 %.
    PowerBatteryState state = PowerBatteryStateNormal;
    std::string falling;
    for(int charge = 20; charge >= 0; charge--) {
        state = power_battery_state_next(state, (uint8_t)charge, false);
        falling += power_battery_state_name(state)[0];
    }
    // From 20 down: nine Normal for 20 to 12, ten Low for 11 to 2, then Critical at 1 and 0.
    EXPECT_EQ(falling, "NNNNNNNNNLLLLLLLLLLCC");
    // Rising: Low again at 9 % (only from Critical), Normal above 18 %.
    std::string rising;
    for(int charge = 0; charge <= 20; charge++) {
        state = power_battery_state_next(state, (uint8_t)charge, false);
        rising += power_battery_state_name(state)[0];
    }
    // From Critical up: Critical for 0 to 8, Low for 9 to 18, then Normal at 19 and 20.
    EXPECT_EQ(rising, "CCCCCCCCCLLLLLLLLLLNN");
    // Low stays Low below 9 % while the charge rises from 2 %.
    EXPECT_EQ(power_battery_state_next(PowerBatteryStateLow, 5, false), PowerBatteryStateLow);
    // Charging forces Normal whatever the charge.
    EXPECT_EQ(power_battery_state_next(PowerBatteryStateCritical, 0, true), PowerBatteryStateNormal);
    // A value outside the enum is named Unknown. Only the first letter of each name is used above.
    EXPECT_STREQ(power_battery_state_name((PowerBatteryState)7), "Unknown");
}
