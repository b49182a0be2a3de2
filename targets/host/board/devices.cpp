// The standard set of devices of the desktop board.
#include "board/devices.h"

#include <memory>

#include "models/bq25798/bq25798_model.h"
#include "models/led_matrix/led_matrix_model.h"
#include "models/ssd1320/ssd1320_model.h"
#include "models/sdmmc/sdmmc_host_model.h"
#include "models/siwx917/siwx917.h"
#include "models/ucpd/usbc_source.h"

namespace {
// Holds the USB-C source model between calls, so that each call can replace the previous run's
// cable.
std::unique_ptr<host::UsbcSource> cable;
}

namespace host {

// Devices are attached in a fixed order. The charger's options are stored before instance(), so
// the model starts with them. Only the card's insertion can fail. Without a card the result is
// true.
bool board_attach_devices(const BoardDevices& devices) {
    cable.reset();
    if(devices.charger) {
        Bq25798ModelOptions options;
        options.battery_present = devices.battery_present;
        options.battery_charge = devices.battery_charge;
        Bq25798Model::set_default_options(options);
        Bq25798Model::instance();
    }
    if(devices.usb != UsbCable::None) {
        UsbcSourceOptions options;
        if(devices.usb == UsbCable::TypeC) {
            options.behaviour = UsbcSourceOptions::Behaviour::TypeCOnly;
        } else {
            // Pd cable: two fixed offers, 5000 mV and 9000 mV, each at 3000 mA.
            options.pdos = {UsbcSourceOptions::fixed_pdo(5000, 3000), UsbcSourceOptions::fixed_pdo(9000, 3000)};
        }
        cable = std::make_unique<UsbcSource>(options);
        cable->plug();
    }
    if(devices.coprocessor) siwx917::attach();
    if(devices.panels) {
        LedMatrixModel::instance();
        Ssd1320Model::instance();
    }
    return devices.card ? sdmmc_card_insert(*devices.card) : true;
}

} // namespace host
