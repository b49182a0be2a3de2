// Requests to the power service: the client calls, which queue a message,
// and their handling on the service thread.
#include <cstdio>

#include "power_i.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"
#include "vora_hal/cortex.h"
#include "vora_hal/i2c.h"
#include "vora_hal/init.h"
#include "vora_hal/power.h"

namespace {

// Every charger access in this file goes through this bus and is bracketed by vora_hal_i2c_acquire
// and vora_hal_i2c_release.
const VoraHalI2cBusHandle* const charger_bus = &vora_hal_i2c_handle_1;

// Queues a message without waiting for its answer. Off the service thread the put blocks until the
// queue has room. On the service thread it never blocks: while the queue is full, each pass takes
// out the oldest message and handles it at once, so earlier messages still run in queue order and
// the new one goes in behind them. A subscriber that reports five PD updates from inside a publish
// therefore keeps the service running even when the queue fills.
void power_send(Power* power, PowerMessage* message) {
    vora_check(power);
    if(vora_thread_get_current_id() == power->thread) {
        // Only this thread drains the queue: waiting for room would wait
        // forever. Make room by serving the oldest messages, in order.
        while(vora_message_queue_put(power->message_queue, message, 0) != VoraStatusOk) {
            PowerMessage oldest;
            vora_check(vora_message_queue_get(power->message_queue, &oldest, 0) == VoraStatusOk);
            // Handling here also releases a caller waiting on that message's lock, as the service
            // loop would.
            power_handle_message(power, &oldest);
        }
        return;
    }
    vora_check(vora_message_queue_put(power->message_queue, message, VoraWaitForever) == VoraStatusOk);
}

// Sends a message and waits until the service has answered it.
void power_call(Power* power, PowerMessage* message) {
    // The lock starts locked and is released at the end of power_handle_message. Waiting here
    // keeps the stack-held message, and the answer pointers it carries, valid until the handler
    // has written through them.
    message->lock = api_lock_alloc_locked();
    power_send(power, message);
    api_lock_wait_unlock_and_free(message->lock);
}

// Sends one power-switch command to the charger while holding the bus; the power argument is
// unused.
void power_switch(Power* power, Bq25798PowerSwitch mode) {
    vora_hal_i2c_acquire(charger_bus);
    bq25798_power_switch(charger_bus, mode);
    vora_hal_i2c_release(charger_bus);
    (void)power;
}

// The shutdown event is published before the switch command is sent. A true full selects
// Bq25798PowerShutdown; otherwise Bq25798PowerOff is used.
void power_shutdown(Power* power, bool full) {
    power_publish(power, PowerEventShutdown);
    power_switch(power, full ? Bq25798PowerShutdown : Bq25798PowerOff);
}

void power_do_reboot(Power* power, PowerRebootMode mode) {
    // Every mode except PowerRebootNormal917 announces a shutdown first. Resetting only the 917
    // returns to the service, and the tests expect no event for it.
    if(mode != PowerRebootNormal917) power_publish(power, PowerEventShutdown);
    switch(mode) {
    case PowerRebootHardware:
        power_switch(power, Bq25798PowerReset);
        // After the charger is told to reset, 100 ms are allowed; reaching the crash means the
        // reset did not take effect in that time.
        vora_delay_ms(100);
        vora_crash("Should never happen");
    case PowerRebootNormal:
        vora_hal_power_reset_917(false);
        vora_hal_power_reset();
    case PowerRebootNormalU5:
        vora_hal_power_reset();
    case PowerRebootNormal917:
        vora_hal_power_reset_917(false);
        return;
    case PowerRebootDfuU5:
        vora_hal_deinit_early();
        vora_hal_cortex_jump(VoraHalCortexJumpDFU);
    case PowerRebootDfu917:
        vora_hal_power_reset_917(true);
        return;
    }
    // A mode outside the enum matches no case and ends here.
    vora_crash("Invalid reboot mode");
}

// Records a PD contract reported through power_on_usb_pd_update, so it runs on the service thread.
// It logs the source's capabilities, copies them into pd_info for power_get_pd_info, stores the
// contract voltage and current, and programs the charger's input current limit to the contract
// current.
void power_apply_pd_contract(Power* power, uint32_t voltage_mv, uint32_t current_ma) {
    VORA_LOG_I(POWER_TAG, "USB PD Mode: %.3fV %.3fA", (double)voltage_mv / 1000.0, (double)current_ma / 1000.0);
    PowerUsbPdCapability caps;
    power_usb_pd_get_capabilities(power->usb_pd, &caps);
    VORA_LOG_I(
        POWER_TAG,
        "PD Capabilities: %u (default %.3fA)",
        (unsigned)caps.cap_number,
        (double)caps.passive_mode_current / 1000.0);
    PowerPdInfo* info = &power->pd_info;
    info->cap_number = caps.cap_number;
    info->cc_line = caps.cc_line;
    info->cap_id = caps.cap_id_current;
    info->passive_mode_current = caps.passive_mode_current;
    // At most POWER_PD_CAP_COUNT entries are copied even if the source reports more, while
    // cap_number keeps the reported count.
    for(uint8_t i = 0; i < caps.cap_number && i < POWER_PD_CAP_COUNT; i++) {
        const PowerUsbPdCapabilityEntry* cap = &caps.cap[i];
        if(cap->is_fixed) {
            VORA_LOG_I(
                POWER_TAG,
                "[%u] fixed %.3fV %.3fA",
                (unsigned)cap->pdo_id,
                (double)cap->voltage_max / 1000.0,
                (double)cap->current_max / 1000.0);
        } else {
            VORA_LOG_I(
                POWER_TAG,
                "[%u] PPS %.3f-%.3fV %.3fA",
                (unsigned)cap->pdo_id,
                (double)cap->voltage_min / 1000.0,
                (double)cap->voltage_max / 1000.0,
                (double)cap->current_max / 1000.0);
        }
        info->cap[i] = {cap->voltage_min, cap->voltage_max, cap->current_max, cap->pdo_id, cap->is_fixed};
    }
    info->voltage_set = voltage_mv;
    info->current_max = current_ma;
    // A 5 V contract from a source offering more than one capability triggers a 9000 mV request,
    // but only once PD is initialized.
    if(voltage_mv == 5000 && caps.cap_number > 1 && power->state.pd_initialized) {
        power_usb_pd_request_power(power->usb_pd, 9000, 0);
    }
    // The charger draws at most what the contract allows.
    power->input_current_limit = current_ma;
    vora_hal_i2c_acquire(charger_bus);
    // For example, a 1400 mA contract leaves register 0x06 at 140 in the tests.
    bq25798_set_input_current_limit(charger_bus, power->input_current_limit);
    vora_hal_i2c_release(charger_bus);
}

} // namespace

// Runs one request on the service thread and, when the message carries a lock, releases its
// waiting caller afterwards. Queries copy from the service's cached state rather than reading the
// charger. ChargeEnable and SetChargeCurrent store the new setting before programming the charger.
void power_handle_message(Power* power, PowerMessage* message) {
    switch(message->type) {
    case PowerMessageTypeOff:
        power_shutdown(power, false);
        break;
    case PowerMessageTypeReboot:
        power_do_reboot(power, message->reboot_mode);
        break;
    case PowerMessageTypeGetInfo:
        // A null answer pointer is a caller error and fails the check.
        vora_check(message->power_info);
        *message->power_info = power->info;
        break;
    case PowerMessageTypeIsUsbConnected:
        vora_check(message->param_bool);
        *message->param_bool = power->state.usb_connected;
        break;
    case PowerMessageTypeIsBatteryReady:
        vora_check(message->param_bool);
        *message->param_bool = power->state.battery_ready;
        break;
    case PowerMessageTypeChargeEnable:
        vora_check(message->param_bool);
        power->charger_enabled = *message->param_bool;
        vora_hal_i2c_acquire(charger_bus);
        bq25798_charge_enable(charger_bus, power->charger_enabled);
        vora_hal_i2c_release(charger_bus);
        break;
    case PowerMessageTypeSetChargeCurrent:
        // Negative currents fail the check. The value is stored unsigned, so 1000 mA leaves
        // register 0x03 at 100 in the tests.
        vora_check(message->param_int && *message->param_int >= 0);
        power->charger_current_limit = (uint32_t)*message->param_int;
        vora_hal_i2c_acquire(charger_bus);
        bq25798_set_charge_current_limit(charger_bus, power->charger_current_limit);
        vora_hal_i2c_release(charger_bus);
        break;
    case PowerMessageTypePdGetInfo:
        vora_check(message->pd_info);
        *message->pd_info = power->pd_info;
        break;
    case PowerMessageTypePdRequest:
        vora_check(message->param_int);
        // Without a ready battery or an initialized PD sink the request is dropped, yet the caller
        // is still released below.
        if(power->state.battery_ready && power->state.pd_initialized) {
            power_usb_pd_request_power(power->usb_pd, (uint32_t)*message->param_int, 0);
        }
        break;
    case PowerMessageTypeLoadBatCal: {
        vora_check(message->param_str_owned);
        // The flag is set even when loading fails. The current calibration is freed only after a
        // replacement has loaded, so a broken file leaves the old one in use.
        power->tried_to_load_storage_cal = true;
        const PowerBatCalibration* calibration = power_load_bat_calibration(message->param_str_owned);
        if(calibration) {
            power_bat_calibration_free(power->bat_cal);
            power->bat_cal = calibration;
        }
        // The handler owns the path duplicated by power_load_bat_cal and frees it whether or not
        // loading worked.
        vora_free(message->param_str_owned);
        break;
    }
    case PowerMessageTypeUsbPdUpdate:
        power_apply_pd_contract(power, message->pd_mode.voltage, message->pd_mode.current);
        break;
    default:
        vora_crash("Invalid power message");
    }
    // Messages sent with power_send alone keep the zero lock from their designated initializer, so
    // nothing is unlocked for them.
    if(message->lock) api_lock_unlock(message->lock);
}

bool power_is_battery_ready(Power* power) {
    bool ready = false;
    // As in each client call below, the designated initializer zeroes every other field, including
    // lock, before power_call allocates one.
    PowerMessage message = {.type = PowerMessageTypeIsBatteryReady};
    message.param_bool = &ready;
    power_call(power, &message);
    return ready;
}

bool power_is_usb_connected(Power* power) {
    bool connected = false;
    PowerMessage message = {.type = PowerMessageTypeIsUsbConnected};
    message.param_bool = &connected;
    power_call(power, &message);
    return connected;
}

void power_get_info(Power* power, PowerInfo* info) {
    PowerMessage message = {.type = PowerMessageTypeGetInfo};
    message.power_info = info;
    power_call(power, &message);
}

void power_get_pd_info(Power* power, PowerPdInfo* info) {
    PowerMessage message = {.type = PowerMessageTypePdGetInfo};
    message.pd_info = info;
    power_call(power, &message);
}

void power_enable_charge(Power* power, bool enable) {
    PowerMessage message = {.type = PowerMessageTypeChargeEnable};
    message.param_bool = &enable;
    power_call(power, &message);
}

void power_set_charge_current(Power* power, int32_t current_ma) {
    PowerMessage message = {.type = PowerMessageTypeSetChargeCurrent};
    message.param_int = &current_ma;
    power_call(power, &message);
}

void power_pd_request(Power* power, int32_t voltage_mv) {
    PowerMessage message = {.type = PowerMessageTypePdRequest};
    message.param_int = &voltage_mv;
    power_call(power, &message);
}

void power_off(Power* power) {
    PowerMessage message = {.type = PowerMessageTypeOff};
    power_call(power, &message);
}

void power_reboot(Power* power, PowerRebootMode mode) {
    PowerMessage message = {.type = PowerMessageTypeReboot};
    message.reboot_mode = mode;
    power_call(power, &message);
}

// Returns without waiting for the load. A null path fails the check before the copy, and the
// service thread frees the copy after trying it.
void power_load_bat_cal(Power* power, const char* path) {
    vora_check(path);
    PowerMessage message = {.type = PowerMessageTypeLoadBatCal};
    message.param_str_owned = vora_strdup(path);
    power_send(power, &message);
}

// Called with the sink's new contract. Because it only queues, the service thread itself may call
// it: power_send then serves older messages instead of blocking.
void power_on_usb_pd_update(Power* power, uint32_t voltage_mv, uint32_t current_ma) {
    PowerMessage message = {.type = PowerMessageTypeUsbPdUpdate};
    message.pd_mode.voltage = voltage_mv;
    message.pd_mode.current = current_ma;
    power_send(power, &message);
}
