// The desktop board's I2C bus: transfers delivered to device models by
// address, timed at 400 kHz on the simulated clock.
#include "board/i2c_bus.h"

#include <map>
#include <vector>

#include "board/board.h"
#include "kernel_port/host_port.h"
#include "sim/sim_clock.h"
#include "vora/core/check.h"
#include "vora_hal/i2c.h"

namespace {

struct Bus {
    uint64_t run_id = 0;
    bool configured = false;
    std::map<uint8_t, host::I2cDevice*> devices;
};
Bus bus;

Bus& current() {
    if(bus.run_id != host::board_run_id()) {
        bus = Bus{};
        bus.run_id = host::board_run_id();
    }
    return bus;
}

void spend(size_t bytes) {
    sim::clock_busy_step(bytes * host::kI2cByteNs);
    host::checkpoint();
}

} // namespace

namespace host {

void i2c_attach(uint8_t address, I2cDevice* device) {
    if(device) {
        current().devices[address] = device;
    } else {
        current().devices.erase(address);
    }
}

} // namespace host

void vora_hal_i2c_port_configure(uint32_t peripheral, bool enabled) {
    vora_check(peripheral == 1);
    current().configured = enabled;
}

bool vora_hal_i2c_port_transfer(uint32_t peripheral, uint8_t address, const uint8_t* head, size_t head_size,
    const uint8_t* tx_data, size_t tx_size, uint8_t* rx_data, size_t rx_size, uint32_t timeout) {
    (void)timeout; // a missing device answers NACK at once; the model never stretches the clock
    Bus& b = current();
    vora_check(peripheral == 1 && b.configured);
    auto found = b.devices.find(address);
    spend(1); // the address byte
    if(found == b.devices.end()) return false;
    host::I2cDevice* device = found->second;
    if(head_size + tx_size > 0 || rx_size == 0) {
        std::vector<uint8_t> bytes;
        if(head_size) bytes.insert(bytes.end(), head, head + head_size);
        if(tx_size) bytes.insert(bytes.end(), tx_data, tx_data + tx_size);
        spend(bytes.size());
        if(!device->write(bytes.data(), bytes.size())) return false;
    }
    if(rx_size > 0) {
        spend(1 + rx_size); // repeated start with the address, then the data
        if(!device->read(rx_data, rx_size)) return false;
    }
    return true;
}
