#pragma once
// I2C bus ownership and transfers. A thread acquires a handle (taking the
// bus mutex), transfers, and releases it from the same thread.
#include <cstddef>
#include <cstdint>

typedef struct VoraHalI2cBus VoraHalI2cBus;
typedef struct VoraHalI2cBusHandle VoraHalI2cBusHandle;

typedef enum {
    VoraHalI2cBusEventInit,
    VoraHalI2cBusEventDeinit,
    VoraHalI2cBusEventLock,
    VoraHalI2cBusEventUnlock,
    VoraHalI2cBusEventActivate,
    VoraHalI2cBusEventDeactivate,
} VoraHalI2cBusEvent;

typedef enum {
    VoraHalI2cBusHandleEventActivate,
    VoraHalI2cBusHandleEventDeactivate,
} VoraHalI2cBusHandleEvent;

typedef void (*VoraHalI2cBusEventCallback)(VoraHalI2cBus* bus, VoraHalI2cBusEvent event);
typedef void (*VoraHalI2cBusHandleEventCallback)(const VoraHalI2cBusHandle* handle, VoraHalI2cBusHandleEvent event);

struct VoraHalI2cBus {
    uint32_t peripheral; // I2C instance number
    const VoraHalI2cBusHandle* current_handle;
    VoraHalI2cBusEventCallback callback;
};

struct VoraHalI2cBusHandle {
    VoraHalI2cBus* bus;
    VoraHalI2cBusHandleEventCallback callback;
};

extern VoraHalI2cBus vora_hal_i2c_bus_1;
extern const VoraHalI2cBusHandle vora_hal_i2c_handle_1;

// Early init: bus 1 Init event. Normal init logs "Init OK".
void vora_hal_i2c_init_early(void);
void vora_hal_i2c_deinit_early(void);
void vora_hal_i2c_init(void);

void vora_hal_i2c_acquire(const VoraHalI2cBusHandle* handle);
void vora_hal_i2c_release(const VoraHalI2cBusHandle* handle);

// Transfers on an acquired handle; addresses are 8-bit (the 7-bit address
// shifted left); true on success, false after the timeout (milliseconds).
bool vora_hal_i2c_tx(const VoraHalI2cBusHandle* handle, uint8_t address, const uint8_t* data, size_t size, uint32_t timeout);
bool vora_hal_i2c_rx(const VoraHalI2cBusHandle* handle, uint8_t address, uint8_t* data, size_t size, uint32_t timeout);
bool vora_hal_i2c_trx(const VoraHalI2cBusHandle* handle, uint8_t address, const uint8_t* tx_data, size_t tx_size,
    uint8_t* rx_data, size_t rx_size, uint32_t timeout);
bool vora_hal_i2c_is_device_ready(const VoraHalI2cBusHandle* handle, uint8_t address, uint32_t timeout);
bool vora_hal_i2c_read_reg_8(const VoraHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint8_t* data, uint32_t timeout);
bool vora_hal_i2c_read_reg_16(const VoraHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint16_t* data, uint32_t timeout);
bool vora_hal_i2c_read_mem(const VoraHalI2cBusHandle* handle, uint8_t address, uint8_t mem_address, uint8_t* data,
    size_t size, uint32_t timeout);
bool vora_hal_i2c_write_reg_8(const VoraHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint8_t data, uint32_t timeout);
bool vora_hal_i2c_write_reg_16(const VoraHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint16_t data, uint32_t timeout);
bool vora_hal_i2c_write_mem(const VoraHalI2cBusHandle* handle, uint8_t address, uint8_t mem_address, const uint8_t* data,
    size_t size, uint32_t timeout);

// One transfer as the peripheral does it: a write part (head then tx, one
// write), then after a repeated start a read part, in reload chunks of at
// most 255 bytes. With no parts at all it only addresses the device.
// Programmed on the I2C registers (i2c_port.cpp) on both boards.
bool vora_hal_i2c_port_transfer(uint32_t peripheral, uint8_t address, const uint8_t* head, size_t head_size,
    const uint8_t* tx_data, size_t tx_size, uint8_t* rx_data, size_t rx_size, uint32_t timeout);
void vora_hal_i2c_port_configure(uint32_t peripheral, bool enabled);

// The peripheral's synchronisation of SCL, in kernel clock cycles, that adds
// to the low and high periods of every SCL period.
inline constexpr uint32_t kVoraHalI2cSyncCycles = 8;
// The timing register for a bus at `bus_hz` (at most 400 kHz) on a kernel
// clock of `kernel_hz`.
uint32_t vora_hal_i2c_timing_for(uint32_t kernel_hz, uint32_t bus_hz);
