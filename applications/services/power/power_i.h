#pragma once
// Inside of the power service: its instance, its messages and the pieces
// that the service's files share.
#include "services/storage/api_lock.h"
#include "drivers/bq25798/bq25798.h"
#include "power.h"
#include "services/power/bat_cal/power_bat_cal.h"
#include "services/power/usb_pd/power_usb_pd.h"
#include "vora/core/event_loop.h"
#include "vora/core/message_queue.h"
#include "vora/core/semaphore.h"
#include "vora/core/thread.h"

#define POWER_TAG "Power"
#define RECORD_POWER "power"

typedef enum : uint8_t {
    PowerMessageTypeOff = 0,
    PowerMessageTypeReboot = 1,
    PowerMessageTypeGetInfo = 2,
    PowerMessageTypeIsUsbConnected = 3,
    PowerMessageTypeIsBatteryReady = 4,
    PowerMessageTypeChargeEnable = 5,
    PowerMessageTypeSetChargeCurrent = 6,
    PowerMessageTypePdGetInfo = 7,
    PowerMessageTypePdRequest = 8,
    PowerMessageTypeLoadBatCal = 9,
    PowerMessageTypeUsbPdUpdate = 10,
} PowerMessageType;

typedef struct {
    PowerMessageType type;
    VoraApiLock lock;
    union {
        PowerRebootMode reboot_mode;
        struct {
            uint32_t voltage;
            uint32_t current;
        } pd_mode;
        PowerInfo* power_info;
        PowerPdInfo* pd_info;
        bool* param_bool;
        int32_t* param_int;
        char* param_str_owned;
    };
} PowerMessage;

typedef struct {
    bool charger_alive;
    bool battery_ready;
    bool usb_connected;
    bool pd_initialized;
} PowerState;

struct Power {
    VoraEventLoop* event_loop;
    VoraMessageQueue* message_queue;
    VoraSemaphore* gpio_semaphore;
    PowerUsbPd* usb_pd;
    VoraPubSub* event_pubsub;
    PowerState state;
    PowerInfo info;
    PowerPdInfo pd_info;
    uint32_t input_current_limit;
    uint32_t charger_current_limit;
    bool charger_enabled;
    PowerBatteryState battery_state;
    const PowerBatCalibration* bat_cal;
    bool tried_to_load_storage_cal;
    float charge_last;
    bool charger_read_failed; // the last update could not read the charger
    VoraThreadId thread; // the service thread, which alone drains message_queue
};

const char* power_battery_state_name(PowerBatteryState state);
// The next battery state from the charge in percent and whether it charges.
PowerBatteryState power_battery_state_next(PowerBatteryState state, uint8_t charge, bool is_charging);

// Message handling on the service thread.
void power_handle_message(Power* power, PowerMessage* message);
void power_publish(Power* power, PowerEventType type);
