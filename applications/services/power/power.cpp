// The power service thread: start-up, the once-a-second update of charger
// state and battery charge, and the charger's interrupt line.
#include <cmath>
#include <cstring>

#include "power_i.h"
#include "toolbox/dsp.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"
#include "vora/core/pubsub.h"
#include "vora/core/record.h"
#include "vora_hal/gpio.h"
#include "vora_hal/i2c.h"

namespace {

// Each batch of charger accesses below runs between acquiring and releasing this bus.
const VoraHalI2cBusHandle* const charger_bus = &vora_hal_i2c_handle_1;

constexpr uint32_t kUpdateIntervalMs = 1000;
constexpr uint32_t kChargeVoltageLimitMv = 4200;
constexpr float kVoltageFilterAlpha = 0.9f;
constexpr float kChargeFilterAlpha = 0.95f;
// Readings below this value are taken raw instead of filtered. Because power_run sets
// voltage_battery to 0, the first tick seeds the filter with a real reading rather than ramping up
// from 0 mV.
constexpr float kVoltageUnfilteredBelowMv = 2500.0f;

// Indexed by bit number of the 32-bit interrupt flag word; a null entry means that bit is never
// named in the log. The tab indents each name under the flag header line.
const char* const kFlagNames[32] = {
    "\tVbus present", "\tAC1 present", "\tAC2 present", "\tPower good", "\tPoor source", "\tWatchdog",
    "\tVindpm Votg", "\tIindpm Iotg", "\tBC1.2 done", "\tVbat present", "\tThermal regulation", nullptr,
    "\tVbus status", nullptr, "\tICO status", "\tCharge status", "\tTop off timer", "\tPre charge timer",
    "\tTrickle charge timer", "\tFast charge timer", "\tVsys min regulation", "\tADC done", "\tDP DM done", nullptr,
    "\tThermal shutdown", "\tThermal warm", "\tThermal cool", "\tThermal cold", "\tVbat OTG low", nullptr, nullptr,
    nullptr,
};

// Relies on the enum order from trickle to taper. Termination counts as not charging, so a full
// battery reads as discharging.
bool charge_stat_is_charging(uint8_t chg_stat) {
    return (chg_stat >= Bq25798ChargerStatusChargeStatTrickle && chg_stat <= Bq25798ChargerStatusChargeStatTaper) ||
           chg_stat == Bq25798ChargerStatusChargeStatTopOff;
}

bool charge_stat_starts_pd(uint8_t chg_stat) {
    return chg_stat == Bq25798ChargerStatusChargeStatFast || chg_stat == Bq25798ChargerStatusChargeStatTaper ||
           chg_stat == Bq25798ChargerStatusChargeStatTopOff ||
           chg_stat == Bq25798ChargerStatusChargeStatTermination;
}

// Start events sit at 0, 2 and 4, and each Stop event is start + 1. For example, Low (1) maps to 2
// (LowStart), and 2 + 1 = 3 is LowStop. This mapping depends on the value order in power.h.
PowerEventType state_start_event(PowerBatteryState state) {
    return (PowerEventType)(PowerEventBatteryNormalStart + 2 * state);
}

// Runs in interrupt context and only releases the semaphore; the I2C work happens in
// power_gpio_callback on the event loop.
void power_gpio_isr(void* context) {
    vora_semaphore_release(((Power*)context)->gpio_semaphore);
}

// The loop calls this only when a message is waiting, so a 0 timeout suffices, and an empty queue
// fails the check.
void power_message_callback(void* object, void* context) {
    Power* power = (Power*)context;
    PowerMessage message;
    vora_check(vora_message_queue_get((VoraMessageQueue*)object, &message, 0) == VoraStatusOk);
    power_handle_message(power, &message);
}

void power_set_battery_ready(Power* power, bool ready) {
    power->state.battery_ready = ready;
    power_publish(power, ready ? PowerEventBatteryPresent : PowerEventBatteryNotPresent);
}

void power_update_battery_state(Power* power) {
    // On a change, the Stop event of the old state is published first, then the Start event of the
    // new one.
    const PowerBatteryState next = power_battery_state_next(power->battery_state, power->info.charge, power->info.is_charging);
    if(next == power->battery_state) return;
    VORA_LOG_D(
        POWER_TAG,
        "Battery state transition: %s -> %s",
        power_battery_state_name(power->battery_state),
        power_battery_state_name(next));
    power_publish(power, (PowerEventType)(state_start_event(power->battery_state) + 1));
    power->battery_state = next;
    power_publish(power, state_start_event(next));
}

void power_update_charge(Power* power, int32_t current_ma) {
    const float estimate =
        (float)power_get_battery_charge(power->bat_cal, (int32_t)power->info.voltage_battery, current_ma);
    // A negative value, the -1 from power_alloc, means there is no estimate yet, so the first one
    // is taken unfiltered.
    if(power->charge_last < 0) {
        power->charge_last = estimate;
    } else if(current_ma > 0 ? estimate > power->charge_last : estimate < power->charge_last) {
        // The shown charge only rises while charging and only falls while discharging.
        power->charge_last = dsp_low_pass(estimate, power->charge_last, kChargeFilterAlpha);
    }
    // Subscribers hear only changes of the rounded whole percent.
    const uint8_t charge = (uint8_t)lroundf(power->charge_last);
    if(charge != power->info.charge) {
        power->info.charge = charge;
        power_publish(power, PowerEventChargeAmountUpdate);
    }
}

void power_update(void* context) {
    Power* power = (Power*)context;
    Bq25798ChargerStatus status = {};
    Bq25798ChargerFault fault = {};
    Bq25798AdcValues adc = {};
    vora_hal_i2c_acquire(charger_bus);
    // && short-circuits, so a failed read skips the later ones, and charge_enabled is read only
    // when all three succeed. The bus is released before any state changes.
    const bool ok = bq25798_get_charger_status(charger_bus, &status) &&
                    bq25798_get_charger_fault(charger_bus, &fault) && bq25798_get_adc_values(charger_bus, &adc);
    const bool charge_enabled = ok && bq25798_is_charge_enabled(charger_bus);
    vora_hal_i2c_release(charger_bus);
    if(!ok) {
        // A missed read must not stop the device: keep the last values and
        // try again at the next tick. A run of failures is logged once.
        if(!power->charger_read_failed) VORA_LOG_E(POWER_TAG, "Charger read failed");
        power->charger_read_failed = true;
        return;
    }
    power->charger_read_failed = false;
    // Ensures the raw register bytes fit the debug arrays they are copied into.
    static_assert(sizeof(power->info.debug.charger_status) == sizeof(status.data));
    static_assert(sizeof(power->info.debug.charger_fault) == sizeof(fault.data));
    memcpy(power->info.debug.charger_status, status.data, sizeof(status.data));
    memcpy(power->info.debug.charger_fault, fault.data, sizeof(fault.data));

    // Each presence change publishes exactly one event; a steady state publishes nothing.
    if(!power->state.battery_ready && status.vbat_present_stat) {
        power_set_battery_ready(power, true);
        VORA_LOG_I(POWER_TAG, "Battery is ready");
    } else if(power->state.battery_ready && !status.vbat_present_stat) {
        power_set_battery_ready(power, false);
        VORA_LOG_I(POWER_TAG, "Battery is not present");
    }
    // Updated without publishing; the USB connection event comes only from power_gpio_callback.
    power->state.usb_connected = status.vbus_present;

    if(power->info.voltage_battery < kVoltageUnfilteredBelowMv) {
        power->info.voltage_battery = adc.bat_v;
    } else {
        power->info.voltage_battery = dsp_low_pass(adc.bat_v, power->info.voltage_battery, kVoltageFilterAlpha);
    }

    const bool is_charging = charge_stat_is_charging(status.chg_stat);
    if(is_charging != power->info.is_charging) {
        power->info.is_charging = is_charging;
        power_publish(power, PowerEventChargingStateUpdate);
    }

    // Runs after the voltage filter so it uses this tick's voltage, and before the state update,
    // which reads the new charge and charging flag.
    power_update_charge(power, adc.bat_i);

    power->info.is_full_charged = status.chg_stat == Bq25798ChargerStatusChargeStatTermination;
    power->info.current_battery = adc.bat_i;
    // Negative USB current is clamped to 0 because the field is unsigned.
    power->info.current_usb = adc.usb_i > 0 ? (uint32_t)adc.usb_i : 0;
    power->info.voltage_usb = adc.usb_v;
    power->info.temperature_charger = adc.temp_charger;
    power->info.temperature_battery = adc.temp_bat_pct;
    power->info.charge_ilim_usb = power->input_current_limit;
    power->info.charge_ilim_battery = power->charger_current_limit;
    power->info.charge_enabled = charge_enabled;

    // PD starts once, the first time the charger reports fast, taper, top-off or termination;
    // power_run clears pd_initialized.
    if(charge_stat_starts_pd(status.chg_stat) && !power->state.pd_initialized) {
        VORA_LOG_I(POWER_TAG, "Initializing USB PD");
        power->state.pd_initialized = true;
        power_usb_pd_start(power->usb_pd);
    }

    power_update_battery_state(power);
}

void power_log_flags(uint32_t flags) {
    VORA_LOG_D(POWER_TAG, "Charger Interrupt flags: %08lX", (unsigned long)flags);
    for(uint32_t bit = 0; bit < 32; bit++) {
        if((flags & (1U << bit)) && kFlagNames[bit]) VORA_LOG_D(POWER_TAG, "%s", kFlagNames[bit]);
    }
}

// A 0-timeout acquire suffices because the loop calls this only after the ISR has released the
// semaphore.
void power_gpio_callback(void* object, void* context) {
    Power* power = (Power*)context;
    vora_check(vora_semaphore_acquire((VoraSemaphore*)object, 0) == VoraStatusOk);
    uint32_t flags = 0;
    Bq25798ChargerStatus status = {};
    vora_hal_i2c_acquire(charger_bus);
    const bool flags_ok = bq25798_get_charger_irq_flags(charger_bus, &flags);
    const bool status_ok = bq25798_get_charger_status(charger_bus, &status);
    // A VBUS change is acted on only if both reads succeeded and the VBUS flag bit is set.
    const bool vbus_changed = flags_ok && status_ok && (flags & Bq25798ChargerFlagVbusPresent);
    if(vbus_changed && status.vbus_present) {
        // When VBUS appears, the input current limit is written again.
        bq25798_set_input_current_limit(charger_bus, power->input_current_limit);
    }
    // The ADC is enabled on every interrupt, whatever the reads returned.
    bq25798_adc_enable(charger_bus, true);
    vora_hal_i2c_release(charger_bus);

    if(flags_ok) power_log_flags(flags);
    // Compared with the stored value because power_update also overwrites usb_connected each tick
    // without publishing.
    if(vbus_changed && status.vbus_present != power->state.usb_connected) {
        power->state.usb_connected = status.vbus_present;
        power_publish(power, PowerEventUsbConnectionStateUpdate);
    }
}

Power* power_alloc(void) {
    Power* power = (Power*)vora_malloc(sizeof(Power));
    power->thread = vora_thread_get_current_id();
    power->event_loop = vora_event_loop_alloc();
    // Maximum count 1 and initially empty; only the ISR releases it.
    power->gpio_semaphore = vora_semaphore_alloc(1, 0);
    power->message_queue = vora_message_queue_alloc(4, sizeof(PowerMessage));
    power->input_current_limit = 500;
    power->charger_current_limit = 1500;
    power->charger_enabled = true;
    power->battery_state = PowerBatteryStateNormal;
    power->info.charge = 0;
    // -1 marks that no charge estimate exists yet; see power_update_charge.
    power->charge_last = -1.0f;
    // The built-in calibration stays in use until a loaded file replaces it.
    power->bat_cal = power_get_crude_calibration();
    vora_event_loop_subscribe_message_queue(
        power->event_loop, power->message_queue, VoraEventLoopEventIn, power_message_callback, power);

    VoraMessageQueue* pd_queue = nullptr;
    power->usb_pd = power_usb_pd_alloc(&pd_queue);
    vora_event_loop_subscribe_message_queue(
        power->event_loop, pd_queue, VoraEventLoopEventIn, power_usb_pd_msg_handler, power->usb_pd);

    vora_event_loop_tick_set(power->event_loop, kUpdateIntervalMs, power_update, power);
    // Served once the loop runs, when the storage service is up.
    power_load_bat_cal(power, POWER_BAT_CAL_FACTORY_PATH);
    power->event_pubsub = vora_pubsub_alloc();
    return power;
}

// The GPIO subscription and interrupt are set up before the charger is initialised. The record is
// created only after charger setup, the initial state and the limits are in place.
[[noreturn]] void power_run(Power* power) {
    VORA_LOG_I(POWER_TAG, "Configuring interrupt source");
    vora_event_loop_subscribe_semaphore(
        power->event_loop, power->gpio_semaphore, VoraEventLoopEventIn, power_gpio_callback, power);
    vora_hal_gpio_init(&gpio_bq25798_irq, GpioModeInterruptFall, GpioPullNo, GpioSpeedLow);
    vora_hal_gpio_add_int_callback(&gpio_bq25798_irq, power_gpio_isr, power);

    VORA_LOG_I(POWER_TAG, "Initializing charger");
    Bq25798ChargerStatus status = {};
    vora_hal_i2c_acquire(charger_bus);
    // An absent charger does not stop the service. If the status read fails, status stays zeroed,
    // so USB reads as disconnected and the battery as not present.
    power->state.charger_alive = bq25798_init(charger_bus);
    if(power->state.charger_alive) {
        VORA_LOG_I(POWER_TAG, "Charger is ready");
        bq25798_reset(charger_bus);
        bq25798_set_cfg(charger_bus);
    } else {
        VORA_LOG_E(POWER_TAG, "Charger is absent");
    }
    bq25798_get_charger_status(charger_bus, &status);
    vora_hal_i2c_release(charger_bus);

    power->state.usb_connected = status.vbus_present;
    // Publishes the initial presence event whatever its value.
    power_set_battery_ready(power, status.vbat_present_stat);
    VORA_LOG_I(POWER_TAG, power->state.battery_ready ? "Battery is present" : "Battery is not present");

    power->state.pd_initialized = false;
    // Zero forces the first tick to take the raw ADC voltage.
    power->info.voltage_battery = 0;
    vora_hal_i2c_acquire(charger_bus);
    bq25798_set_charge_current_limit(charger_bus, power->charger_current_limit);
    bq25798_set_charge_voltage_limit(charger_bus, kChargeVoltageLimitMv);
    vora_hal_i2c_release(charger_bus);

    vora_record_create(RECORD_POWER, power);
    VORA_LOG_I(POWER_TAG, "Running event loop");
    vora_event_loop_run(power->event_loop);
    // Reaching this line is fatal, since the service must run for as long as the device does.
    vora_crash("Power service stopped");
}

} // namespace

const char* power_battery_state_name(PowerBatteryState state) {
    switch(state) {
    case PowerBatteryStateNormal:
        return "Normal";
    case PowerBatteryStateLow:
        return "Low";
    case PowerBatteryStateCritical:
        return "Critical";
    }
    return "Unknown";
}

// Hysteresis keeps the state from flickering. Normal drops to Low at 11% or less, but Low returns
// to Normal only above 18%. Critical is entered at 1% or less and left for Low at 9% or more, or
// straight for Normal above 18%. Charging always gives Normal. For example, a charge of 15% keeps
// both Low and Normal as they are.
PowerBatteryState power_battery_state_next(PowerBatteryState state, uint8_t charge, bool is_charging) {
    if(is_charging) return PowerBatteryStateNormal;
    switch(state) {
    case PowerBatteryStateNormal:
        if(charge <= 1) return PowerBatteryStateCritical;
        if(charge <= 11) return PowerBatteryStateLow;
        return state;
    case PowerBatteryStateLow:
        if(charge > 18) return PowerBatteryStateNormal;
        if(charge <= 1) return PowerBatteryStateCritical;
        return state;
    case PowerBatteryStateCritical:
        if(charge > 18) return PowerBatteryStateNormal;
        if(charge >= 9) return PowerBatteryStateLow;
        return state;
    }
    // Reached only for a state value outside the enum, which is returned unchanged.
    return state;
}

void power_publish(Power* power, PowerEventType type) {
    PowerEvent event = {type};
    vora_pubsub_publish(power->event_pubsub, &event);
}

VoraPubSub* power_get_pubsub(Power* power) {
    vora_check(power);
    return power->event_pubsub;
}

// No return statement is needed because power_run never returns.
int32_t power_srv_app(void* context) {
    (void)context;
    power_run(power_alloc());
}
