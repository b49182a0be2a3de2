#pragma once
// What is fitted around the chip on a whole desktop board: the charger with
// its battery, the USB-C cable (if any) and the SiWx917 co-processor with
// its bootloader, and the two display panels. Tests of one device attach only that device; the
// simulator and the host commands attach the whole set at each power-on.
#include <cstdint>
#include <optional>

#include "models/sdmmc/sdmmc_card.h"

namespace host {

enum class UsbCable {
    None, // nothing plugged
    TypeC, // a Type-C source without Power Delivery (3 A Rp)
    Pd, // a Power Delivery 3.0 source offering 5 V and 9 V at 3 A
};

struct BoardDevices {
    bool charger = true;
    bool battery_present = true;
    float battery_charge = 0.8f; // 0 .. 1
    UsbCable usb = UsbCable::None;
    bool coprocessor = true;
    // The front LED matrix and the back OLED.
    bool panels = true;
    // A card in the SD slot (SD or eMMC on a raw image); none by default.
    std::optional<SdmmcCardOptions> card;
};

// Attaches the devices for the current power-on (call after board_power_on,
// before or while the firmware runs). False when the card's image cannot be
// opened.
bool board_attach_devices(const BoardDevices& devices);

} // namespace host
