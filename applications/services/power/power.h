#pragma once
// Power service: the battery charger, the battery charge estimate and the
// USB Power Delivery sink. Runs as the thread "PowerSrv" and is published as
// the record "power". Changes are published as PowerEvent on its channel.
#include <cstdint>

#include "vora/core/pubsub.h"

typedef struct Power Power;

typedef enum : uint8_t {
    PowerEventBatteryNormalStart = 0,
    PowerEventBatteryNormalStop = 1,
    PowerEventBatteryLowStart = 2,
    PowerEventBatteryLowStop = 3,
    PowerEventBatteryCriticalStart = 4,
    PowerEventBatteryCriticalStop = 5,
    PowerEventBatteryNotPresent = 6,
    PowerEventBatteryPresent = 7,
    PowerEventChargingStateUpdate = 8,
    PowerEventChargeAmountUpdate = 9,
    PowerEventUsbConnectionStateUpdate = 10,
    PowerEventShutdown = 11,
} PowerEventType;

typedef struct {
    PowerEventType type;
} PowerEvent;

typedef enum : uint8_t {
    PowerBatteryStateNormal = 0,
    PowerBatteryStateLow = 1,
    PowerBatteryStateCritical = 2,
} PowerBatteryState;

typedef enum : uint8_t {
    PowerRebootHardware = 0,
    PowerRebootNormal = 1,
    PowerRebootNormalU5 = 2,
    PowerRebootNormal917 = 3,
    PowerRebootDfuU5 = 4,
    PowerRebootDfu917 = 5,
} PowerRebootMode;

typedef struct {
    uint8_t charger_status[5];
    uint8_t charger_fault[2];
} PowerInfoDebug;

typedef struct {
    bool is_charging;
    bool is_full_charged;
    bool charge_enabled;
    uint8_t charge;            // %
    int32_t current_battery;   // mA, positive while charging
    uint32_t current_usb;      // mA
    float voltage_battery;     // mV, filtered
    float voltage_usb;         // mV
    float temperature_charger; // degrees C
    float temperature_battery; // thermistor reading, % of the regulation voltage
    uint32_t charge_ilim_usb;     // mA
    uint32_t charge_ilim_battery; // mA
    PowerInfoDebug debug;
} PowerInfo;

#define POWER_PD_CAP_COUNT 7

typedef struct {
    uint32_t voltage_min; // mV
    uint32_t voltage_max; // mV
    uint32_t current_max; // mA
    uint8_t pdo_id;
    bool is_fixed;
} PowerPdCap;

typedef struct {
    uint8_t cap_number;
    uint8_t cc_line;
    uint8_t cap_id;
    uint32_t voltage_set;          // mV
    uint32_t current_max;          // mA
    uint32_t passive_mode_current; // mA
    PowerPdCap cap[POWER_PD_CAP_COUNT];
} PowerPdInfo;

// Thread entry of the service: allocates the service and runs it; never returns.
int32_t power_srv_app(void* context);

VoraPubSub* power_get_pubsub(Power* power);

// Requests served by the service thread; each waits for the answer.
bool power_is_battery_ready(Power* power);
bool power_is_usb_connected(Power* power);
void power_get_info(Power* power, PowerInfo* info);
void power_get_pd_info(Power* power, PowerPdInfo* info);
void power_enable_charge(Power* power, bool enable);
void power_set_charge_current(Power* power, int32_t current_ma);
void power_pd_request(Power* power, int32_t voltage_mv);
void power_off(Power* power);
void power_reboot(Power* power, PowerRebootMode mode);

// Queued without waiting: loads the battery calibration file at path.
void power_load_bat_cal(Power* power, const char* path);

// Called by the USB PD sink when a contract changes; queued without waiting.
void power_on_usb_pd_update(Power* power, uint32_t voltage_mv, uint32_t current_ma);
