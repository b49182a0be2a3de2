// The desktop board's SPI bus: exchanges reach the device whose chip select
// is low, timed at the preset's clock rate.
#include "board/spi_bus.h"

#include <cstring>
#include <vector>

#include "board/board.h"
#include "board/gpio_lines.h"
#include "kernel_port/host_port.h"
#include "sim/sim_clock.h"
#include "vora/core/check.h"
#include "vora_hal/spi.h"

namespace {

// A device together with the chip-select pin that selects it.
struct Attached {
    GpioPin cs;
    host::SpiDevice* device;
};

struct Bus {
    uint64_t run_id = 0;
    bool configured = false;
    std::vector<Attached> devices;
};
Bus bus;

Bus& current() {
    // Each power-on empties the device list and clears `configured`, so devices must be attached
    // again in every run.
    if(bus.run_id != host::board_run_id()) {
        bus = Bus{};
        bus.run_id = host::board_run_id();
    }
    return bus;
}

} // namespace

namespace host {

void spi_attach(const GpioPin& cs, SpiDevice* device) {
    current().devices.push_back(Attached{cs, device});
}

} // namespace host

void vora_hal_spi_port_configure(uint32_t peripheral, bool enabled) {
    // Only peripheral 1 exists on this bus.
    vora_check(peripheral == 1);
    current().configured = enabled;
}

bool vora_hal_spi_port_exchange(uint32_t peripheral, const VoraHalSpiPreset* preset, const uint8_t* tx, uint8_t* rx,
    size_t size, uint32_t timeout) {
    (void)timeout;
    Bus& b = current();
    vora_check(peripheral == 1 && b.configured && preset && preset->baud_rate_hz > 0);
    // The time of the transfer is the bits at the preset rate: 4 bytes at 1 MHz step 32000 ns,
    // before the checkpoint.
    sim::clock_busy_step(size * 8ULL * 1000000000ULL / preset->baud_rate_hz);
    host::checkpoint();
    bool selected = false;
    // Every device whose chip select is low gets the same exchange.
    for(const Attached& attached : b.devices) {
        if(!host::gpio_line_level(attached.cs)) {
            attached.device->exchange(tx, rx, size);
            selected = true;
        }
    }
    // With no device selected, each device still hears the clocks. The result is always true, and
    // `timeout` is unused.
    if(!selected) {
        for(const Attached& attached : b.devices) attached.device->exchange_unselected(size);
        if(rx) memset(rx, 0xFF, size); // nothing drives MISO
    }
    return true;
}
