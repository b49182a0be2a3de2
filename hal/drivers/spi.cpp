// SPI bus ownership: bus mutex, event order and chip select.
#include "vora_hal/spi.h"

#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora/core/mutex.h"
#include "vora_hal/bus.h"

namespace {

// Created on the Init event and freed on Deinit. Lock and Unlock block on it, so it must exist
// before the first acquire.
VoraMutex* bus_1_mutex;

void bus_1_event(VoraHalSpiBus* bus, VoraHalSpiBusEvent event) {
    switch(event) {
    case VoraHalSpiBusEventInit:
        bus_1_mutex = vora_mutex_alloc(VoraMutexTypeNormal);
        break;
    case VoraHalSpiBusEventDeinit:
        vora_mutex_free(bus_1_mutex);
        bus_1_mutex = nullptr;
        break;
    case VoraHalSpiBusEventLock:
        vora_check(vora_mutex_acquire(bus_1_mutex, VoraWaitForever) == VoraStatusOk);
        break;
    case VoraHalSpiBusEventUnlock:
        vora_check(vora_mutex_release(bus_1_mutex) == VoraStatusOk);
        break;
    case VoraHalSpiBusEventActivate:
        // The bus clock is switched on before the port's registers are touched. On Deactivate it
        // is switched off only after them.
        vora_hal_bus_enable(VoraHalBusSPI1);
        vora_hal_spi_port_configure(bus->peripheral, true);
        break;
    case VoraHalSpiBusEventDeactivate:
        vora_hal_spi_port_configure(bus->peripheral, false);
        vora_hal_bus_disable(VoraHalBusSPI1);
        break;
    }
}

// Chip select is driven high before the pin becomes an output, so the display is never selected
// while the pin changes mode.
void back_display_event(const VoraHalSpiBusHandle* handle, VoraHalSpiBusHandleEvent event) {
    switch(event) {
    case VoraHalSpiBusHandleEventInit:
        vora_hal_gpio_write(handle->cs, true);
        vora_hal_gpio_init_simple(handle->cs, GpioModeOutputPushPull);
        break;
    case VoraHalSpiBusHandleEventDeinit:
        vora_hal_gpio_init_simple(handle->cs, GpioModeAnalog);
        break;
    case VoraHalSpiBusHandleEventActivate:
        // Only the data and clock pins are given to the peripheral, and only while this handle
        // holds the bus. Otherwise they rest in analog mode.
        vora_hal_gpio_init_ex(handle->mosi, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedVeryHigh, 5);
        vora_hal_gpio_init_ex(handle->sck, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedVeryHigh, 5);
        break;
    case VoraHalSpiBusHandleEventDeactivate:
        vora_hal_gpio_init_simple(handle->mosi, GpioModeAnalog);
        vora_hal_gpio_init_simple(handle->sck, GpioModeAnalog);
        break;
    }
}

// The caller must hold the bus through this handle. Chip select is low only for the transfer and
// is raised again even when the transfer fails.
bool exchange(const VoraHalSpiBusHandle* handle, const uint8_t* tx, uint8_t* rx, size_t size, uint32_t timeout) {
    vora_check(handle && handle->bus->current_handle == handle);
    vora_hal_gpio_write(handle->cs, false);
    const bool ok = vora_hal_spi_port_exchange(handle->bus->peripheral, handle->preset, tx, rx, size, timeout);
    vora_hal_gpio_write(handle->cs, true);
    return ok;
}

} // namespace

// Bus number 1, with no handle holding it yet.
VoraHalSpiBus vora_hal_spi_bus_1 = {1, bus_1_event, nullptr};
// Mode 3 (clock idle high, data taken on the rising edge), as the SSD1320
// expects it.
const VoraHalSpiPreset vora_hal_spi_preset_back_display = {10000000, 3};
const VoraHalSpiBusHandle vora_hal_spi_bus_handle_back_display = {&vora_hal_spi_bus_1, back_display_event, nullptr,
    &gpio_back_display_spi_sdin, &gpio_back_display_spi_sclk, &gpio_back_display_cs, &vora_hal_spi_preset_back_display};

// This must run before any acquire: it clears the holder, creates the bus mutex and parks chip
// select high.
void vora_hal_spi_config_init_early(void) {
    vora_hal_spi_bus_1.current_handle = nullptr;
    vora_hal_spi_bus_1.callback(&vora_hal_spi_bus_1, VoraHalSpiBusEventInit);
    back_display_event(&vora_hal_spi_bus_handle_back_display, VoraHalSpiBusHandleEventInit);
}

void vora_hal_spi_config_init(void) {
    VORA_LOG_I("VoraHalSpiConfig", "Init OK");
}

// The call blocks on the bus lock while another handle holds the bus. After the lock it claims the
// bus, then powers the bus, then the handle's pins.
void vora_hal_spi_acquire(const VoraHalSpiBusHandle* handle) {
    vora_check(handle && handle->bus);
    VoraHalSpiBus* bus = handle->bus;
    bus->callback(bus, VoraHalSpiBusEventLock);
    vora_check(bus->current_handle == nullptr);
    bus->current_handle = handle;
    bus->callback(bus, VoraHalSpiBusEventActivate);
    if(handle->callback) handle->callback(handle, VoraHalSpiBusHandleEventActivate);
}

// Teardown runs in the reverse order of acquire. Unlocking last means the next holder finds
// current_handle null.
void vora_hal_spi_release(const VoraHalSpiBusHandle* handle) {
    vora_check(handle && handle->bus);
    VoraHalSpiBus* bus = handle->bus;
    vora_check(bus->current_handle == handle);
    if(handle->callback) handle->callback(handle, VoraHalSpiBusHandleEventDeactivate);
    bus->callback(bus, VoraHalSpiBusEventDeactivate);
    bus->current_handle = nullptr;
    bus->callback(bus, VoraHalSpiBusEventUnlock);
}

bool vora_hal_spi_bus_tx(const VoraHalSpiBusHandle* handle, const uint8_t* buffer, size_t size, uint32_t timeout) {
    // A null receive buffer makes the port transmit only.
    return exchange(handle, buffer, nullptr, size, timeout);
}

bool vora_hal_spi_bus_rx(const VoraHalSpiBusHandle* handle, uint8_t* buffer, size_t size, uint32_t timeout) {
    // With no transmit buffer, the port sends 0xFF for each byte it reads.
    return exchange(handle, nullptr, buffer, size, timeout);
}

bool vora_hal_spi_bus_trx(const VoraHalSpiBusHandle* handle, const uint8_t* tx_buffer, uint8_t* rx_buffer,
    size_t size, uint32_t timeout) {
    return exchange(handle, tx_buffer, rx_buffer, size, timeout);
}
