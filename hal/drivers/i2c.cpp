// I2C bus ownership: the bus mutex, the event order of acquire and release,
// and the transfer helpers built on one write-then-read transfer.
#include "vora_hal/i2c.h"

#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora/core/mutex.h"
#include "vora_hal/bus.h"

namespace {

// Created by the Init event and freed by Deinit. The Lock and Unlock events use it, so it must
// exist between those two.
VoraMutex* bus_1_mutex;

// Bus 1's callback: Init and Deinit manage the mutex, Lock and Unlock take and give it, and
// Activate and Deactivate switch the clock and the pins.
void bus_1_event(VoraHalI2cBus* bus, VoraHalI2cBusEvent event) {
    switch(event) {
    case VoraHalI2cBusEventInit:
        bus_1_mutex = vora_mutex_alloc(VoraMutexTypeNormal);
        break;
    case VoraHalI2cBusEventDeinit:
        vora_mutex_free(bus_1_mutex);
        bus_1_mutex = nullptr;
        break;
    case VoraHalI2cBusEventLock:
        // Waits without limit for the current owner to release the bus.
        vora_check(vora_mutex_acquire(bus_1_mutex, VoraWaitForever) == VoraStatusOk);
        break;
    case VoraHalI2cBusEventUnlock:
        vora_check(vora_mutex_release(bus_1_mutex) == VoraStatusOk);
        break;
    case VoraHalI2cBusEventActivate:
        // The clock is enabled before the port is configured. Deactivate undoes both steps in
        // reverse order.
        vora_hal_bus_enable(VoraHalBusI2C1);
        vora_hal_i2c_port_configure(bus->peripheral, true);
        break;
    case VoraHalI2cBusEventDeactivate:
        vora_hal_i2c_port_configure(bus->peripheral, false);
        vora_hal_bus_disable(VoraHalBusI2C1);
        break;
    }
}

bool transfer(const VoraHalI2cBusHandle* handle, uint8_t address, const uint8_t* head, size_t head_size,
    const uint8_t* tx, size_t tx_size, uint8_t* rx, size_t rx_size, uint32_t timeout) {
    // Only the handle that currently owns the bus may transfer.
    vora_check(handle && handle->bus->current_handle == handle);
    // Hands head, tx and rx to the port in one call and returns the port's result.
    return vora_hal_i2c_port_transfer(
        handle->bus->peripheral, address, head, head_size, tx, tx_size, rx, rx_size, timeout);
}

bool transfer(const VoraHalI2cBusHandle* handle, uint8_t address, const uint8_t* tx, size_t tx_size, uint8_t* rx,
    size_t rx_size, uint32_t timeout) {
    // Calls the first overload with no head: only tx and rx.
    return transfer(handle, address, nullptr, 0, tx, tx_size, rx, rx_size, timeout);
}

} // namespace

VoraHalI2cBus vora_hal_i2c_bus_1 = {1, nullptr, bus_1_event};
const VoraHalI2cBusHandle vora_hal_i2c_handle_1 = {&vora_hal_i2c_bus_1, nullptr};

// Must run before any acquire, because it creates the mutex that the Lock event waits on.
void vora_hal_i2c_init_early(void) {
    vora_hal_i2c_bus_1.current_handle = nullptr;
    vora_hal_i2c_bus_1.callback(&vora_hal_i2c_bus_1, VoraHalI2cBusEventInit);
}

void vora_hal_i2c_deinit_early(void) {
    vora_hal_i2c_bus_1.callback(&vora_hal_i2c_bus_1, VoraHalI2cBusEventDeinit);
}

void vora_hal_i2c_init(void) {
    VORA_LOG_I("VoraHalI2c", "Init OK");
}

void vora_hal_i2c_acquire(const VoraHalI2cBusHandle* handle) {
    vora_check(handle && handle->bus);
    VoraHalI2cBus* bus = handle->bus;
    // The mutex is taken before ownership is checked, so the check sees no other holder. A handle
    // left current without a release crashes here.
    bus->callback(bus, VoraHalI2cBusEventLock);
    vora_check(bus->current_handle == nullptr);
    bus->current_handle = handle;
    // The bus hardware is turned on before the handle's own callback runs.
    bus->callback(bus, VoraHalI2cBusEventActivate);
    if(handle->callback) handle->callback(handle, VoraHalI2cBusHandleEventActivate);
}

void vora_hal_i2c_release(const VoraHalI2cBusHandle* handle) {
    vora_check(handle && handle->bus);
    VoraHalI2cBus* bus = handle->bus;
    vora_check(bus->current_handle == handle);
    // Release runs the acquire steps in reverse. The mutex is given up last, once current_handle
    // is null again.
    if(handle->callback) handle->callback(handle, VoraHalI2cBusHandleEventDeactivate);
    bus->callback(bus, VoraHalI2cBusEventDeactivate);
    bus->current_handle = nullptr;
    bus->callback(bus, VoraHalI2cBusEventUnlock);
}

bool vora_hal_i2c_tx(const VoraHalI2cBusHandle* handle, uint8_t address, const uint8_t* data, size_t size, uint32_t timeout) {
    return transfer(handle, address, data, size, nullptr, 0, timeout);
}

bool vora_hal_i2c_rx(const VoraHalI2cBusHandle* handle, uint8_t address, uint8_t* data, size_t size, uint32_t timeout) {
    return transfer(handle, address, nullptr, 0, data, size, timeout);
}

bool vora_hal_i2c_trx(const VoraHalI2cBusHandle* handle, uint8_t address, const uint8_t* tx_data, size_t tx_size,
    uint8_t* rx_data, size_t rx_size, uint32_t timeout) {
    return transfer(handle, address, tx_data, tx_size, rx_data, rx_size, timeout);
}

bool vora_hal_i2c_is_device_ready(const VoraHalI2cBusHandle* handle, uint8_t address, uint32_t timeout) {
    // An empty transfer, with only the address, reports whether the device answers.
    return transfer(handle, address, nullptr, 0, nullptr, 0, timeout);
}

bool vora_hal_i2c_read_reg_8(const VoraHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint8_t* data, uint32_t timeout) {
    // The register number goes out, then one byte is read back.
    return transfer(handle, address, &reg, 1, data, 1, timeout);
}

bool vora_hal_i2c_read_reg_16(const VoraHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint16_t* data, uint32_t timeout) {
    uint8_t bytes[2] = {};
    // On failure *data is left untouched. On success the bytes 0x12, 0x34 give 0x1234.
    if(!transfer(handle, address, &reg, 1, bytes, 2, timeout)) return false;
    *data = (uint16_t)((bytes[0] << 8) | bytes[1]); // high byte first
    return true;
}

bool vora_hal_i2c_read_mem(const VoraHalI2cBusHandle* handle, uint8_t address, uint8_t mem_address, uint8_t* data,
    size_t size, uint32_t timeout) {
    return transfer(handle, address, &mem_address, 1, data, size, timeout);
}

bool vora_hal_i2c_write_reg_8(const VoraHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint8_t data, uint32_t timeout) {
    const uint8_t bytes[2] = {reg, data};
    // The register and the value go out in one two-byte write.
    return transfer(handle, address, bytes, 2, nullptr, 0, timeout);
}

bool vora_hal_i2c_write_reg_16(const VoraHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint16_t data, uint32_t timeout) {
    const uint8_t bytes[2] = {(uint8_t)(data >> 8), (uint8_t)(data & 0xFF)}; // high byte first
    // The register goes as the head and the two value bytes as tx, so 0x1234 sends reg, 0x12,
    // 0x34.
    return transfer(handle, address, &reg, 1, bytes, 2, nullptr, 0, timeout);
}

bool vora_hal_i2c_write_mem(const VoraHalI2cBusHandle* handle, uint8_t address, uint8_t mem_address, const uint8_t* data,
    size_t size, uint32_t timeout) {
    // Sends the memory address byte, then size data bytes, with nothing read back.
    return transfer(handle, address, &mem_address, 1, data, size, nullptr, 0, timeout);
}
