#pragma once
// The UART model's peripheral: one per port with its enable bits, frame,
// dividers, 8-deep FIFOs, status flags, interrupt enables and auto-baud
// detection, timed at the rate its dividers make of the port's kernel clock.
// The USART register model (usart_model.h) drives it.
#include <cstdint>

#include "sim/ring.h"

#include "models/uart/uart.h"
#include "vora_hal/bus.h"
#include "vora_hal/serial_port.h"

namespace host {

class UartDevice {
public:
    static constexpr size_t kFifoDepth = 8;

    explicit UartDevice(VoraHalSerialId id);
    // Power-on state: everything off, FIFOs empty, console on its port.
    void reset();

    // Kernel and bus clock; off resets the registers.
    void power(bool on);
    bool powered() const {
        return powered_;
    }
    void enable(bool on);
    bool enabled() const;
    void set_direction(bool tx, bool rx);
    void set_frame(uint8_t word_bits, uint8_t parity, uint8_t stop_half_bits);
    void set_divider(VoraHalSerialDivider divider);
    VoraHalSerialDivider divider() const;
    void set_fifo(bool on);
    void set_flow_control(bool rts, bool cts);
    bool rts() const {
        return rts_;
    }
    bool cts() const {
        return cts_;
    }
    void set_auto_baud(bool enabled, VoraHalSerialAutoBaudRateMode mode);
    // Forgets the last measurement; measures again on the next character
    // while auto-baud is on.
    void request_auto_baud();
    uint32_t flags() const; // VoraHalSerialPortFlag bits
    void clear_flags(uint32_t flags);
    void write(uint8_t value);
    uint8_t read();
    void flush(bool tx, bool rx);
    void set_rx_interrupts(bool data, bool errors);
    // Whether the receive FIFO holds its full depth.
    bool rx_full() const;
    // The next moment after `now` at which the transmitter changes a flag,
    // or sim::kNever.
    uint64_t next_tx_change_ns(uint64_t now) const;

    // Line side (uart.h).
    void attach(UartPeer* peer);
    UartPeer* attached() const;
    UartLine line() const;
    void send_at(uint8_t value, uint32_t baud_rate, uint64_t arrival_ns, UartFault fault);
    uint64_t send_free_ns() const;

private:
    struct TxChar {
        uint8_t value;
        uint32_t baud_rate;
        uint64_t start_ns;
        uint64_t end_ns;
        uint64_t event;
    };
    struct RxChar {
        uint8_t value;
        uint32_t baud_rate;
        uint64_t end_ns;
        UartFault fault;
    };

    uint32_t rate() const;
    // depth characters written are still waiting for the line.
    bool tx_full(uint64_t now, size_t depth) const;
    void tx_done();
    void tx_discard(bool with_shift_register);
    void rx_schedule(uint64_t at_ns);
    void rx_arrive();
    void rx_take(const RxChar& c);
    bool rx_detect_rate(const RxChar& c);
    void raise_if_due();
    void line_changed();

    VoraHalSerialId id_;
    VoraHalBus bus_;
    UartPeer* peer_ = nullptr;
    bool powered_ = false;
    bool enabled_ = false;
    bool tx_on_ = false;
    bool rx_on_ = false;
    uint8_t word_bits_ = 8;
    uint8_t parity_ = 0;
    uint8_t stop_half_bits_ = 2;
    VoraHalSerialDivider divider_{};
    bool fifo_ = false;
    bool rts_ = false;
    bool cts_ = false;
    bool auto_baud_ = false;
    VoraHalSerialAutoBaudRateMode auto_baud_mode_ = VoraHalSerialAutoBaudRateModeStartBit;
    bool rx_data_ie_ = false;
    bool rx_error_ie_ = false;
    uint32_t status_ = 0; // latched flags: auto-baud and errors
    sim::Ring<TxChar> tx_;
    uint64_t tx_end_ns_ = 0;
    sim::Ring<RxChar> line_;
    uint64_t line_free_ns_ = 0;
    uint64_t line_event_ = 0;
    sim::Ring<uint8_t> rx_fifo_;
};

// The port's model; it starts afresh at each power-on of the board.
UartDevice& uart_device(VoraHalSerialId id);
// The peripheral clock gate of a port.
VoraHalBus uart_bus(VoraHalSerialId id);

} // namespace host
