#pragma once
// Inside the serial driver: the port table, the baud-rate arithmetic and the
// register-level steps. The portable driver (checks, slots, polling,
// interrupts, the control) is written over these steps, which program the
// USART registers (serial_port.cpp) on the chip and against the desktop
// board's USART model alike; only the pause of a busy-wait is the board's.
#include <cstdint>

#include "vora_hal/interrupt.h"
#include "vora_hal/serial.h"

// A pin of the port table: port letter index (A = 0) and pin number, or
// kVoraHalSerialNoPin.
typedef struct {
    uint8_t port;
    uint8_t number;
} VoraHalSerialPin;

inline constexpr VoraHalSerialPin kVoraHalSerialNoPin = {0xFF, 0xFF};

inline constexpr bool vora_hal_serial_pin_exists(VoraHalSerialPin pin) {
    return pin.port != 0xFF;
}

typedef struct {
    const char* peripheral;
    uint8_t alt_function;
    VoraHalSerialPin tx;
    VoraHalSerialPin rx;
    VoraHalSerialPin rts;
    VoraHalSerialPin cts;
    VoraHalInterruptId interrupt;
} VoraHalSerialResource;

extern const VoraHalSerialResource vora_hal_serial_resources[VoraHalSerialIdMax];

// ----- Baud-rate arithmetic ---------------------------------------------------------

inline constexpr uint32_t kVoraHalSerialBaudMin = 10;
inline constexpr uint32_t kVoraHalSerialBaudMax = 20000000;

// What the rate registers hold: oversampling by 8 (else 16), the prescaler
// index (0 to 11) and the baud register.
typedef struct {
    bool over8;
    uint8_t prescaler;
    uint32_t brr;
} VoraHalSerialDivider;

uint32_t vora_hal_serial_prescaler_divider(uint8_t prescaler);
// The dividers for `baud_rate` from a kernel clock of `clock_hz`.
VoraHalSerialDivider vora_hal_serial_divider_for(uint32_t clock_hz, uint32_t baud_rate);
// The rate that dividers produce (0 for an empty baud register).
uint32_t vora_hal_serial_divider_rate(uint32_t clock_hz, VoraHalSerialDivider divider);
// The baud register for `baud_rate` with the oversampling and prescaler kept.
uint32_t vora_hal_serial_divider_brr(uint32_t clock_hz, bool over8, uint8_t prescaler, uint32_t baud_rate);

// Start-up of the board: every driver slot empty.
void vora_hal_serial_forget_all(void);
// Waits (a bounded time) until what was written has left the wire.
void vora_hal_serial_wait_tx_complete(VoraHalSerialHandle* handle);

// ----- Register-level steps ---------------------------------------------------------

// Status flags, as the port reports them.
typedef enum : uint32_t {
    VoraHalSerialPortFlagRxNotEmpty = 1U << 0,
    VoraHalSerialPortFlagTxNotFull = 1U << 1,
    VoraHalSerialPortFlagTxAck = 1U << 2,
    VoraHalSerialPortFlagRxAck = 1U << 3,
    VoraHalSerialPortFlagAutoBaudDone = 1U << 4,
    VoraHalSerialPortFlagAutoBaudError = 1U << 5,
    VoraHalSerialPortFlagFrameError = 1U << 6,
    VoraHalSerialPortFlagNoiseError = 1U << 7,
    VoraHalSerialPortFlagParityError = 1U << 8,
    VoraHalSerialPortFlagOverrun = 1U << 9,
    VoraHalSerialPortFlagTxComplete = 1U << 10, // FIFO empty and the last stop bit sent
} VoraHalSerialPortFlag;

// The bus clock on (the peripheral from its reset state) or off; the clock
// plan selects the system clock as the kernel clock.
void vora_hal_serial_port_power(VoraHalSerialId id, bool on);
// The peripheral enable bit.
void vora_hal_serial_port_enable(VoraHalSerialId id, bool enabled);
bool vora_hal_serial_port_is_enabled(VoraHalSerialId id);
// Transmitter and receiver enable bits, by atomic read-modify-write, and the
// pins for the direction.
void vora_hal_serial_port_set_direction(VoraHalSerialId id, VoraHalSerialDirection direction);
void vora_hal_serial_port_set_frame(
    VoraHalSerialId id,
    VoraHalSerialConfigDataBits data_bits,
    VoraHalSerialConfigParity parity,
    VoraHalSerialConfigStopBits stop_bits);
void vora_hal_serial_port_set_divider(VoraHalSerialId id, VoraHalSerialDivider divider);
VoraHalSerialDivider vora_hal_serial_port_get_divider(VoraHalSerialId id);
// FIFO mode on with the default thresholds.
void vora_hal_serial_port_enable_fifo(VoraHalSerialId id);
void vora_hal_serial_port_set_flow_control(VoraHalSerialId id, VoraHalSerialHwFlowControl flow_control);
// Auto-baud mode and enable; `enabled` false switches detection off.
void vora_hal_serial_port_set_auto_baud(VoraHalSerialId id, bool enabled, VoraHalSerialAutoBaudRateMode mode);
// Reading the status register (takes what is due on the desktop board).
uint32_t vora_hal_serial_port_get_flags(VoraHalSerialId id);
// Write-one-to-clear of the error flags.
void vora_hal_serial_port_clear_flags(VoraHalSerialId id, uint32_t flags);
void vora_hal_serial_port_write(VoraHalSerialId id, uint8_t byte);
uint8_t vora_hal_serial_port_read(VoraHalSerialId id);
// Flush requests of the transmit and/or receive FIFO.
void vora_hal_serial_port_flush(VoraHalSerialId id, VoraHalSerialDirection direction);
// Receive-FIFO-not-empty and error interrupt enables, by atomic
// read-modify-write.
void vora_hal_serial_port_set_rx_interrupts(VoraHalSerialId id, bool data, bool errors);
// One round of a busy-wait on the port's flags. Nothing on the chip; the
// desktop board lets simulated time pass up to the next moment the port may
// change (a tick at most).
void vora_hal_serial_port_poll_pause(VoraHalSerialId id);
