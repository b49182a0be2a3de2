#pragma once
// The UART model of the desktop board, as seen from the far end of a port's
// lines. Each character takes its frame (start bit, word, stop bits: 10 bits
// for 8N1) at the sender's rate on the simulated clock. A port's transmit
// line goes to one attached peer: the console, another port (a wire), a
// device model or a host pty. Attachments last for one power-on; at each
// power-on every port starts off with the console on VoraHalSerialIdUsart6
// and nothing on the others.
#include <cstddef>
#include <cstdint>

#include "vora_hal/serial.h"

namespace host {

// A port's line settings, as its registers make them.
struct UartLine {
    uint32_t baud_rate = 0; // 0 while the port is off
    uint8_t word_bits = 8; // 7, 8 or 9, parity bit included
    uint8_t parity = 0; // 0 none, 1 even, 2 odd
    uint8_t stop_half_bits = 2; // 1, 2, 3 or 4 (0.5 to 2 stop bits)
    bool transmitting = false; // enabled with its transmitter on
    bool receiving = false; // enabled with its receiver on
};

// Time of one character of `line`'s frame at `baud_rate` (0: the line's own).
uint64_t uart_frame_ns(const UartLine& line, uint32_t baud_rate = 0);

// A character on a line: its value as sent, when its last stop bit ended and
// the rate it was sent at.
struct UartByte {
    uint8_t value;
    uint64_t arrival_ns;
    uint32_t baud_rate;
};

// What a receiver sampling at `rx_rate` makes of an 8N1 character sent at
// `tx_rate`: each bit is read in its middle; a stop bit read as 0 is a
// framing error. Equal rates give the character back.
struct UartSample {
    uint8_t value;
    bool frame_error;
};
UartSample uart_resample(uint8_t value, uint32_t tx_rate, uint32_t rx_rate);

// Something at the far end of a port.
class UartPeer {
public:
    virtual ~UartPeer() = default;
    // A character the firmware sent, called at its arrival time (later when
    // the CPU could not take device events meanwhile; `arrival_ns` is exact).
    // A peer at another rate can tell from `baud_rate` (see uart_resample).
    virtual void uart_receive(const UartByte& byte) = 0;
    // The port's line settings changed; also called on attach.
    virtual void uart_line_changed(const UartLine& line) {
        (void)line;
    }
    // The console takes characters as the firmware writes them, so that
    // nothing still on the wire is lost when the board halts.
    virtual bool uart_takes_bytes_when_written() const {
        return false;
    }
};

// Faults a peer can put on a character it sends.
enum class UartFault : uint8_t { None, Frame, Noise, Parity };

// Attaches `peer` (not owned) to the port's lines; null leaves them open.
void uart_attach(VoraHalSerialId id, UartPeer* peer);
UartPeer* uart_attached(VoraHalSerialId id);
UartLine uart_line(VoraHalSerialId id);

// Sends characters to the port at the peer's own `baud_rate`: each starts when
// the line is free (not before now) and lasts one frame. Returns when the
// last one will have arrived.
uint64_t uart_send(VoraHalSerialId id, const uint8_t* data, size_t size, uint32_t baud_rate,
                   UartFault fault = UartFault::None);
// One character whose frame ends at `arrival_ns` (not before now, nor before
// the line is free): what a wire from another port uses.
void uart_send_at(VoraHalSerialId id, uint8_t value, uint32_t baud_rate, uint64_t arrival_ns,
                  UartFault fault = UartFault::None);
// When the port's receive line is free again.
uint64_t uart_send_free_ns(VoraHalSerialId id);

} // namespace host
