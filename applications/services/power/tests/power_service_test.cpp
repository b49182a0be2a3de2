// The power service on the desktop board with the charger model: start-up,
// battery presence, USB plugging, the calibration file and charger faults.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bq25798/bq25798_model.h"
#include "power.h"
#include "testing/board_fixture.h"
#include "vora/core/kernel.h"
#include "vora/core/record.h"
#include "vora/core/thread.h"

extern std::map<std::string, std::vector<uint8_t>> test_storage_files;

using host::Bq25798Model;
using host::testing::run_on_board;

namespace {

std::vector<PowerEventType> events;

void on_event(const void* message, void*) {
    events.push_back(((const PowerEvent*)message)->type);
}

int storage_dummy;

// Starts the service with the charger model and subscribes to its events.
Power* start_power(Bq25798Model& model) {
    (void)model;
    events.clear();
    vora_record_create("storage", &storage_dummy);
    VoraThread* thread = vora_thread_alloc_service("PowerSrv", 2048, power_srv_app, nullptr);
    vora_thread_start(thread);
    Power* power = (Power*)vora_record_open("power");
    vora_pubsub_subscribe(power_get_pubsub(power), on_event, nullptr);
    return power;
}

} // namespace

TEST(PowerService, UsbPlugAndBatteryPresenceEventsComeOnceInOrder) {
    test_storage_files.clear();
    const auto result = run_on_board([] {
        Bq25798Model& model = Bq25798Model::instance();
        Power* power = start_power(model);
        EXPECT_TRUE(power_is_battery_ready(power));
        EXPECT_FALSE(power_is_usb_connected(power));
        vora_delay_ms(2500);
        events.clear();
        model.plug_usb();
        vora_delay_ms(1500);
        EXPECT_TRUE(power_is_usb_connected(power));
        model.unplug_usb();
        vora_delay_ms(1500);
        model.set_battery_present(false);
        vora_delay_ms(1500);
        EXPECT_FALSE(power_is_battery_ready(power));
        model.set_battery_present(true);
        vora_delay_ms(1500);
        std::vector<PowerEventType> usb_and_battery;
        for(auto e : events) {
            if(e == PowerEventUsbConnectionStateUpdate || e == PowerEventBatteryNotPresent ||
               e == PowerEventBatteryPresent) {
                usb_and_battery.push_back(e);
            }
        }
        EXPECT_EQ(usb_and_battery,
                  (std::vector<PowerEventType>{PowerEventUsbConnectionStateUpdate, PowerEventUsbConnectionStateUpdate,
                                               PowerEventBatteryNotPresent, PowerEventBatteryPresent}));
        // The charger's limits as the service set them.
        EXPECT_EQ(model.reg16(0x03), 150);
        EXPECT_EQ(model.reg16(0x01), 420);
    });
    EXPECT_NE(result.console.find("Charger is ready"), std::string::npos) << result.console;
    EXPECT_NE(result.console.find("Failed to open file: /bkp/recovery/resources/power/factory.bat_cal"),
              std::string::npos);
}

TEST(PowerService, OneFailedChargerReadDoesNotStopTheDevice) {
    test_storage_files.clear();
    const auto result = run_on_board([] {
        Bq25798Model& model = Bq25798Model::instance();
        Power* power = start_power(model);
        vora_delay_ms(1500);
        model.fail_transfers(1);
        vora_delay_ms(2000);
        PowerInfo info = {};
        power_get_info(power, &info);
        EXPECT_GT(info.voltage_battery, 3000.0f);
    });
    EXPECT_NE(result.console.find("Charger read failed"), std::string::npos) << result.console;
    EXPECT_EQ(result.reason, host::StopReason::None);
}

TEST(PowerService, ShutdownPowersTheBoardOff) {
    test_storage_files.clear();
    const auto result = run_on_board([] {
        Bq25798Model& model = Bq25798Model::instance();
        Power* power = start_power(model);
        power_off(power);
        vora_delay_ms(1000);
        ADD_FAILURE() << "still running";
    });
    EXPECT_EQ(result.reason, host::StopReason::PowerOff);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), PowerEventShutdown);
}
