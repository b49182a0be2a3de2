/*
 * Describes SPI buses and the per-device handles that share them. A bus names its peripheral, an
 * event callback and the handle it currently has, while each handle binds one bus to its MISO,
 * MOSI, SCK and chip-select pins and to a baud-rate and mode preset. Acquiring, releasing and the
 * three transfer calls all take a handle, so they know both the bus and the device being
 * addressed. The port functions at the end work one level lower, on a bare peripheral number and a
 * preset.
 */
#pragma once
// SPI bus ownership and transfers, with the same acquire and release order
// as the I2C bus.
#include <cstddef>
#include <cstdint>

#include "vora_hal/gpio.h"

typedef struct VoraHalSpiBus VoraHalSpiBus;
typedef struct VoraHalSpiBusHandle VoraHalSpiBusHandle;

// Bus events, reported through the bus's callback; lock and unlock sit beside init/deinit and
// activate/deactivate.
typedef enum {
    VoraHalSpiBusEventInit,
    VoraHalSpiBusEventDeinit,
    VoraHalSpiBusEventLock,
    VoraHalSpiBusEventUnlock,
    VoraHalSpiBusEventActivate,
    VoraHalSpiBusEventDeactivate,
} VoraHalSpiBusEvent;

// Handle events have no lock pair, only init/deinit and activate/deactivate.
typedef enum {
    VoraHalSpiBusHandleEventInit,
    VoraHalSpiBusHandleEventDeinit,
    VoraHalSpiBusHandleEventActivate,
    VoraHalSpiBusHandleEventDeactivate,
} VoraHalSpiBusHandleEvent;

// The bus callback gets the bus as mutable, while the handle callback below gets its handle as
// const.
typedef void (*VoraHalSpiBusEventCallback)(VoraHalSpiBus* bus, VoraHalSpiBusEvent event);
typedef void (*VoraHalSpiBusHandleEventCallback)(const VoraHalSpiBusHandle* handle, VoraHalSpiBusHandleEvent event);

struct VoraHalSpiBus {
    uint32_t peripheral;
    VoraHalSpiBusEventCallback callback;
    // Const pointer: the bus refers to a handle but does not change it.
    const VoraHalSpiBusHandle* current_handle;
};

typedef struct {
    uint32_t baud_rate_hz;
    uint8_t mode; // clock polarity and phase, 0..3
} VoraHalSpiPreset;

struct VoraHalSpiBusHandle {
    VoraHalSpiBus* bus;
    VoraHalSpiBusHandleEventCallback callback;
    const GpioPin* miso;
    const GpioPin* mosi;
    const GpioPin* sck;
    const GpioPin* cs;
    // Held by pointer, so several handles can share one const preset.
    const VoraHalSpiPreset* preset;
};

extern VoraHalSpiBus vora_hal_spi_bus_1;
extern const VoraHalSpiPreset vora_hal_spi_preset_back_display;
extern const VoraHalSpiBusHandle vora_hal_spi_bus_handle_back_display;

void vora_hal_spi_config_init_early(void);
void vora_hal_spi_config_init(void);

void vora_hal_spi_acquire(const VoraHalSpiBusHandle* handle);
void vora_hal_spi_release(const VoraHalSpiBusHandle* handle);
// Each transfer returns false on failure, and timeout bounds the whole call.
bool vora_hal_spi_bus_tx(const VoraHalSpiBusHandle* handle, const uint8_t* buffer, size_t size, uint32_t timeout);
bool vora_hal_spi_bus_rx(const VoraHalSpiBusHandle* handle, uint8_t* buffer, size_t size, uint32_t timeout);
bool vora_hal_spi_bus_trx(const VoraHalSpiBusHandle* handle, const uint8_t* tx_buffer, uint8_t* rx_buffer,
    size_t size, uint32_t timeout);

// The bus hardware: full-duplex exchange on the selected device (either
// buffer may be null), chip select driven by the caller.
bool vora_hal_spi_port_exchange(uint32_t peripheral, const VoraHalSpiPreset* preset, const uint8_t* tx, uint8_t* rx,
    size_t size, uint32_t timeout);
// Turns the peripheral on or off, with no preset involved.
void vora_hal_spi_port_configure(uint32_t peripheral, bool enabled);
