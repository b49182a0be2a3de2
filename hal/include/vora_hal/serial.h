#pragma once
// Serial ports: the driver of the USART/UART peripherals for the holder of an
// acquired handle (see serial_control.h). Reception is interrupt driven, byte
// by byte through the receive FIFO; transmission is polled.
#include <cstddef>
#include <cstdint>

typedef enum : uint8_t {
    VoraHalSerialIdUsart1 = 0,
    VoraHalSerialIdUsart2 = 1,
    VoraHalSerialIdUsart3 = 2,
    VoraHalSerialIdUart4 = 3,
    VoraHalSerialIdUart5 = 4,
    VoraHalSerialIdUsart6 = 5,
    VoraHalSerialIdMax = 6, // also: no port
} VoraHalSerialId;

typedef struct {
    VoraHalSerialId id;
    bool in_use;
} VoraHalSerialHandle;

typedef enum : uint8_t {
    VoraHalSerialDirectionNone = 0,
    VoraHalSerialDirectionTx = 1,
    VoraHalSerialDirectionRx = 2,
    VoraHalSerialDirectionTxRx = 3,
} VoraHalSerialDirection;

typedef enum : uint8_t {
    VoraHalSerialConfigDataBits7 = 0,
    VoraHalSerialConfigDataBits8 = 1,
    VoraHalSerialConfigDataBits9 = 2,
} VoraHalSerialConfigDataBits;

typedef enum : uint8_t {
    VoraHalSerialConfigParityNone = 0,
    VoraHalSerialConfigParityEven = 1,
    VoraHalSerialConfigParityOdd = 2,
} VoraHalSerialConfigParity;

typedef enum : uint8_t {
    VoraHalSerialConfigStopBits_0_5 = 0,
    VoraHalSerialConfigStopBits_1 = 1,
    VoraHalSerialConfigStopBits_1_5 = 2,
    VoraHalSerialConfigStopBits_2 = 3,
} VoraHalSerialConfigStopBits;

typedef enum : uint8_t {
    VoraHalSerialHwFlowControlNone = 0,
    VoraHalSerialHwFlowControlRts = 1,
    VoraHalSerialHwFlowControlCts = 2,
    VoraHalSerialHwFlowControlRtsCts = 3,
} VoraHalSerialHwFlowControl;

// Bit set passed to the receive callback.
typedef enum : uint32_t {
    VoraHalSerialRxEventData = 1,
    VoraHalSerialRxEventIdle = 2, // defined, never produced
    VoraHalSerialRxEventFrameError = 4,
    VoraHalSerialRxEventNoiseError = 8,
    VoraHalSerialRxEventParityError = 16,
    VoraHalSerialRxEventOverrunError = 32,
} VoraHalSerialRxEvent;

typedef enum : uint8_t {
    VoraHalSerialAutoBaudRateModeStartBit = 0,
    VoraHalSerialAutoBaudRateModeFallingEdge = 1,
    VoraHalSerialAutoBaudRateMode0x7FFrame = 2,
    VoraHalSerialAutoBaudRateMode0x55Frame = 3,
} VoraHalSerialAutoBaudRateMode;

// Runs in interrupt context: it may only move bytes (vora_hal_serial_rx while
// vora_hal_serial_rx_available) and signal threads.
typedef void (*VoraHalSerialRxCallback)(VoraHalSerialHandle* handle, VoraHalSerialRxEvent event, void* context);

// Brings the port up: system clock as kernel clock, TxRx, 8N1, the rate, no
// flow control, FIFO on, enabled, both FIFOs cleared. Double init stops.
void vora_hal_serial_init(VoraHalSerialHandle* handle, uint32_t baud_rate);
// Takes the port down; nothing for a port that is not initialized.
void vora_hal_serial_deinit(VoraHalSerialHandle* handle);

void vora_hal_serial_set_config(
    VoraHalSerialHandle* handle,
    VoraHalSerialConfigDataBits data_bits,
    VoraHalSerialConfigParity parity,
    VoraHalSerialConfigStopBits stop_bits);

void vora_hal_serial_set_baud_rate(VoraHalSerialHandle* handle, uint32_t baud_rate);
// The rate the port's dividers produce (not necessarily the one asked for).
uint32_t vora_hal_serial_get_baud_rate(VoraHalSerialHandle* handle);
// 10 to 20000000.
bool vora_hal_serial_is_baud_rate_supported(VoraHalSerialHandle* handle, uint32_t baud_rate);
// Detects the peer's rate from its next character, yielding between polls.
// True only when a rate was detected within `timeout_ms`.
bool vora_hal_serial_set_auto_baud_rate(
    VoraHalSerialHandle* handle,
    VoraHalSerialAutoBaudRateMode mode,
    uint32_t timeout_ms);

void vora_hal_serial_set_transfer_direction(VoraHalSerialHandle* handle, VoraHalSerialDirection direction);
// Nothing on a port without RTS and CTS pins.
void vora_hal_serial_set_hw_flow_control(VoraHalSerialHandle* handle, VoraHalSerialHwFlowControl flow_control);

// Polled: returns the bytes written before the time-out (0xFFFFFFFF: no
// limit). Does not wait for the last byte to leave the wire.
size_t vora_hal_serial_tx(VoraHalSerialHandle* handle, const uint8_t* buffer, size_t size, uint32_t timeout_ms);

void vora_hal_serial_set_rx_callback(VoraHalSerialHandle* handle, VoraHalSerialRxCallback callback, void* context);
void vora_hal_serial_async_rx_start(VoraHalSerialHandle* handle, bool report_errors);
void vora_hal_serial_async_rx_stop(VoraHalSerialHandle* handle);
bool vora_hal_serial_rx_available(VoraHalSerialHandle* handle);
uint8_t vora_hal_serial_rx(VoraHalSerialHandle* handle);

// Flushes the transmit and/or receive FIFO.
void vora_hal_serial_clear(VoraHalSerialHandle* handle, VoraHalSerialDirection direction);

void vora_hal_serial_suspend(VoraHalSerialHandle* handle);
void vora_hal_serial_resume(VoraHalSerialHandle* handle);
bool vora_hal_serial_is_enabled(VoraHalSerialHandle* handle);
