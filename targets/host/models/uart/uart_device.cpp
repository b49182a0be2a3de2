// The UART model: one peripheral per port, timed on the simulated clock.
//
// Transmit: a written character starts when the previous one has ended and
// lasts one frame; the FIFO holds the characters that have not started yet.
// The FIFO's state is worked out from the clock alone, so a transmitter
// polled with interrupts masked (the crash report) still drains. Each
// character reaches the attached peer by a device event at its end.
//
// Receive: characters from the peer wait on the line and are taken one per
// device event at their end, so that the CPU can take the receive interrupt
// between two of them even when it fell behind the clock.
#include "models/uart/uart_device.h"

#include <algorithm>
#include <cstdlib>

#include "board/board.h"
#include "board/clock_gates.h"
#include "board/interrupts.h"
#include "sim/sim_clock.h"
#include "models/uart/uart_endpoints.h"

namespace host {
namespace {

// The only flags that clear_flags can clear and that raise the error interrupt.
constexpr uint32_t kErrorFlags = VoraHalSerialPortFlagFrameError | VoraHalSerialPortFlagNoiseError |
                                 VoraHalSerialPortFlagParityError | VoraHalSerialPortFlagOverrun;

// The character the auto-baud mode measures on.
bool auto_baud_pattern(VoraHalSerialAutoBaudRateMode mode, uint8_t value) {
    switch(mode) {
    case VoraHalSerialAutoBaudRateModeStartBit:
        // Bit 0 is the first data bit after the start bit.
        return (value & 0x01U) != 0; // start bit followed by a 1
    case VoraHalSerialAutoBaudRateModeFallingEdge:
        return (value & 0x03U) == 0x01U; // 10xx: falling edge to falling edge
    case VoraHalSerialAutoBaudRateMode0x7FFrame:
        return value == 0x7F;
    case VoraHalSerialAutoBaudRateMode0x55Frame:
        return value == 0x55;
    }
    return false;
}

} // namespace

UartDevice::UartDevice(VoraHalSerialId id)
    : id_(id)
    , bus_(uart_bus(id)) {
}

void UartDevice::reset() {
    VoraHalSerialId id = id_;
    *this = UartDevice(id);
    peer_ = id == VoraHalSerialIdUsart6 ? uart_default_console() : nullptr;
}

uint32_t UartDevice::rate() const {
    // 0 while unpowered. Otherwise the rate comes from the bus's kernel clock and the divider.
    return powered_ ? vora_hal_serial_divider_rate(kernel_clock_hz(bus_), divider_) : 0;
}

UartLine UartDevice::line() const {
    UartLine line;
    line.baud_rate = rate();
    line.word_bits = word_bits_;
    line.parity = parity_;
    line.stop_half_bits = stop_half_bits_;
    line.transmitting = powered_ && enabled_ && tx_on_;
    line.receiving = powered_ && enabled_ && rx_on_;
    return line;
}

void UartDevice::line_changed() {
    if(peer_) peer_->uart_line_changed(line());
}

void UartDevice::power(bool on) {
    if(!on) {
        // Drops every transmit character, including the one on the wire. The incoming line queue,
        // its free time and its pending event survive the reset, so that event still finds its
        // characters; rx_take drops them while the port is off.
        tx_discard(true);
        UartPeer* peer = peer_;
        sim::Ring<RxChar> on_line;
        on_line.swap(line_);
        uint64_t line_free = line_free_ns_;
        uint64_t line_event = line_event_;
        *this = UartDevice(id_);
        // What is on the wire stays there; the peripheral forgets the rest.
        peer_ = peer;
        line_.swap(on_line);
        line_free_ns_ = line_free;
        line_event_ = line_event;
    }
    powered_ = on;
    line_changed();
}

void UartDevice::enable(bool on) {
    // Enabling and disabling are ignored while the port is unpowered. Disabling drops the
    // transmitter's characters, the receive FIFO, the status flags and a pending auto-baud.
    if(!powered_) return;
    if(!on) {
        tx_discard(true);
        rx_fifo_.clear();
        status_ = 0;
        auto_baud_ = false;
    }
    enabled_ = on;
    line_changed();
}

bool UartDevice::enabled() const {
    return powered_ && enabled_;
}

void UartDevice::set_direction(bool tx, bool rx) {
    if(!powered_) return;
    // Turning the transmitter off drops its characters, including the one already on the wire.
    if(tx_on_ && !tx) tx_discard(true);
    tx_on_ = tx;
    rx_on_ = rx;
    line_changed();
}

void UartDevice::set_frame(uint8_t word_bits, uint8_t parity, uint8_t stop_half_bits) {
    if(!powered_) return;
    word_bits_ = word_bits;
    parity_ = parity;
    stop_half_bits_ = stop_half_bits;
    line_changed();
}

void UartDevice::set_divider(VoraHalSerialDivider divider) {
    if(!powered_) return;
    divider_ = divider;
    line_changed();
}

VoraHalSerialDivider UartDevice::divider() const {
    return divider_;
}

void UartDevice::set_fifo(bool on) {
    if(powered_) fifo_ = on;
}

void UartDevice::set_flow_control(bool rts, bool cts) {
    if(!powered_) return;
    rts_ = rts;
    cts_ = cts;
}

void UartDevice::set_auto_baud(bool enabled, VoraHalSerialAutoBaudRateMode mode) {
    if(!powered_) return;
    auto_baud_ = enabled;
    auto_baud_mode_ = mode;
    if(enabled) status_ &= ~(VoraHalSerialPortFlagAutoBaudDone | VoraHalSerialPortFlagAutoBaudError);
}

void UartDevice::request_auto_baud() {
    status_ &= ~(VoraHalSerialPortFlagAutoBaudDone | VoraHalSerialPortFlagAutoBaudError);
}

bool UartDevice::tx_full(uint64_t now, size_t depth) const {
    // Characters start in the order written: depth of them wait when the
    // depth-th from the end has not started yet.
    return tx_.size() >= depth && tx_[tx_.size() - depth].start_ns > now;
}

uint32_t UartDevice::flags() const {
    uint32_t flags = status_;
    size_t depth = fifo_ ? kFifoDepth : 1;
    bool sending = powered_ && enabled_ && tx_on_;
    // An inactive transmitter always reports room.
    if(!sending || !tx_full(sim::clock_now_ns(), depth)) flags |= VoraHalSerialPortFlagTxNotFull;
    if(!rx_fifo_.empty()) flags |= VoraHalSerialPortFlagRxNotEmpty;
    if(sending) flags |= VoraHalSerialPortFlagTxAck;
    // tx_end_ns_ is 0 after a reset or when everything is discarded, so the flag shows complete.
    if(tx_end_ns_ <= sim::clock_now_ns()) flags |= VoraHalSerialPortFlagTxComplete;
    if(powered_ && enabled_ && rx_on_) flags |= VoraHalSerialPortFlagRxAck;
    return flags;
}

void UartDevice::clear_flags(uint32_t flags) {
    // Only error flags clear here; the auto-baud flags clear through set_auto_baud or
    // request_auto_baud.
    status_ &= ~(flags & kErrorFlags);
}

uint64_t UartDevice::next_tx_change_ns(uint64_t now) const {
    for(size_t i = 0; i < tx_.size(); i++) {
        if(tx_[i].start_ns > now) return tx_[i].start_ns;
    }
    // The next time a waiting character starts, else the end of the last one, else kNever when the
    // transmitter is idle.
    return tx_end_ns_ > now ? tx_end_ns_ : sim::kNever;
}

void UartDevice::write(uint8_t value) {
    if(!powered_ || !enabled_ || !tx_on_) return;
    uint64_t now = sim::clock_now_ns();
    // The character starts at the later of now and the previous character's end, so characters go
    // out back to back.
    TxChar c{value, rate(), std::max(now, tx_end_ns_), 0, 0};
    c.end_ns = c.start_ns + uart_frame_ns(line());
    tx_end_ns_ = c.end_ns;
    // A peer that takes bytes at write time gets the character immediately, still stamped with its
    // frame's end.
    if(peer_ && peer_->uart_takes_bytes_when_written()) peer_->uart_receive({value, c.end_ns, c.baud_rate});
    // One event per character at its end. These events come in write order, which is why tx_done
    // takes the front.
    c.event = sim::event_schedule_at(c.end_ns, [](void* device) { static_cast<UartDevice*>(device)->tx_done(); }, this);
    tx_.push_back(c);
}

void UartDevice::tx_done() {
    if(tx_.empty()) return;
    TxChar c = tx_.front();
    tx_.pop_front();
    if(peer_ && !peer_->uart_takes_bytes_when_written()) peer_->uart_receive({c.value, c.end_ns, c.baud_rate});
}

void UartDevice::tx_discard(bool with_shift_register) {
    uint64_t now = sim::clock_now_ns();
    // Without the shift register, only characters that have not started are dropped, and the one
    // on the wire finishes.
    while(!tx_.empty() && (with_shift_register || tx_.back().start_ns > now)) {
        sim::event_cancel(tx_.back().event);
        tx_.pop_back();
    }
    tx_end_ns_ = tx_.empty() ? 0 : tx_.back().end_ns;
}

void UartDevice::flush(bool tx, bool rx) {
    if(tx) tx_discard(false);
    if(rx) rx_fifo_.clear();
}

uint8_t UartDevice::read() {
    // An empty FIFO reads as 0.
    if(rx_fifo_.empty()) return 0;
    uint8_t value = rx_fifo_.front();
    rx_fifo_.pop_front();
    return value;
}

void UartDevice::set_rx_interrupts(bool data, bool errors) {
    rx_data_ie_ = data;
    rx_error_ie_ = errors;
    raise_if_due();
}

bool UartDevice::rx_full() const {
    return rx_fifo_.size() >= (fifo_ ? kFifoDepth : 1);
}

void UartDevice::raise_if_due() {
    bool data = rx_data_ie_ && !rx_fifo_.empty();
    bool errors = rx_error_ie_ && (status_ & kErrorFlags);
    // Raised on every call while data or errors are pending with their interrupt enabled, not only
    // when a new one arrives.
    if(data || errors) interrupt_raise(vora_hal_serial_resources[id_].interrupt);
}

// ----- Line side --------------------------------------------------------------------

void UartDevice::attach(UartPeer* peer) {
    peer_ = peer;
    line_changed();
}

UartPeer* UartDevice::attached() const {
    return peer_;
}

uint64_t UartDevice::send_free_ns() const {
    return line_free_ns_;
}

void UartDevice::send_at(uint8_t value, uint32_t baud_rate, uint64_t arrival_ns, UartFault fault) {
    // A character never arrives before now or before the previous one. Example: a character sent
    // for 100 ns while the previous one ends at 150 ns arrives at 150 ns.
    arrival_ns = std::max({arrival_ns, sim::clock_now_ns(), line_free_ns_});
    line_.push_back({value, baud_rate, arrival_ns, fault});
    line_free_ns_ = arrival_ns;
    // Only a character that lands on an empty queue places an event; rx_arrive chains the events
    // for the rest.
    if(line_.size() == 1) rx_schedule(arrival_ns);
}

void UartDevice::rx_schedule(uint64_t at_ns) {
    line_event_ = sim::event_schedule_at(at_ns, [](void* device) { static_cast<UartDevice*>(device)->rx_arrive(); }, this);
}

void UartDevice::rx_arrive() {
    if(line_.empty()) return;
    RxChar c = line_.front();
    line_.pop_front();
    rx_take(c);
    // At least 1 ns after now, so characters already due behind a late event each get their own
    // event, and the CPU can take the interrupt between them.
    if(!line_.empty()) rx_schedule(std::max(line_.front().end_ns, sim::clock_now_ns() + 1));
}

bool UartDevice::rx_detect_rate(const RxChar& c) {
    // One-shot: auto-baud ends on the first character, and Done is set even when detection fails.
    auto_baud_ = false;
    status_ |= VoraHalSerialPortFlagAutoBaudDone;
    uint32_t brr = vora_hal_serial_divider_brr(kernel_clock_hz(bus_), divider_.over8, divider_.prescaler, c.baud_rate);
    // The divider is computed for the sender's rate. A wrong pattern, or a result outside 16 to
    // 0xFFFF, sets the error flag and drops the character.
    if(!auto_baud_pattern(auto_baud_mode_, c.value) || brr < 16 || brr > 0xFFFF) {
        status_ |= VoraHalSerialPortFlagAutoBaudError;
        return false;
    }
    divider_.brr = brr;
    line_changed();
    return true;
}

void UartDevice::rx_take(const RxChar& c) {
    if(!powered_ || !enabled_ || !rx_on_) return;
    uint8_t value = c.value;
    if(auto_baud_) {
        if(!rx_detect_rate(c)) return;
    } else {
        // Without auto-baud, the character is sampled at this port's own rate, which can garble it
        // or set a framing error.
        UartSample sample = uart_resample(c.value, c.baud_rate, rate());
        value = sample.value;
        if(sample.frame_error) status_ |= VoraHalSerialPortFlagFrameError;
    }
    switch(c.fault) {
    case UartFault::Frame:
        status_ |= VoraHalSerialPortFlagFrameError;
        break;
    case UartFault::Noise:
        status_ |= VoraHalSerialPortFlagNoiseError;
        break;
    case UartFault::Parity:
        status_ |= VoraHalSerialPortFlagParityError;
        break;
    case UartFault::None:
        break;
    }
    int data_bits = word_bits_ - (parity_ ? 1 : 0);
    // Parity takes one of the word bits. Example: 8 bits with parity leaves 7 data bits, so the
    // value is masked with 0x7F; 9 bits without parity need no mask.
    if(data_bits < 8) value &= (uint8_t)((1U << data_bits) - 1U);
    // When the FIFO is full, the character is lost and Overrun is set; the FIFO keeps its
    // contents.
    if(rx_fifo_.size() >= (fifo_ ? kFifoDepth : 1)) {
        status_ |= VoraHalSerialPortFlagOverrun;
    } else {
        rx_fifo_.push_back(value);
    }
    raise_if_due();
}

VoraHalBus uart_bus(VoraHalSerialId id) {
    static constexpr VoraHalBus kBuses[VoraHalSerialIdMax] = {
        VoraHalBusUSART1, VoraHalBusUSART2, VoraHalBusUSART3, VoraHalBusUART4, VoraHalBusUART5, VoraHalBusUSART6,
    };
    // Any id outside the table aborts.
    if(id >= VoraHalSerialIdMax) std::abort();
    return kBuses[id];
}

UartDevice& uart_device(VoraHalSerialId id) {
    static UartDevice devices[VoraHalSerialIdMax] = {
        UartDevice(VoraHalSerialIdUsart1), UartDevice(VoraHalSerialIdUsart2), UartDevice(VoraHalSerialIdUsart3),
        UartDevice(VoraHalSerialIdUart4), UartDevice(VoraHalSerialIdUart5), UartDevice(VoraHalSerialIdUsart6),
    };
    static uint64_t seen_run[VoraHalSerialIdMax] = {};
    if(id >= VoraHalSerialIdMax) std::abort();
    // The first access in each board run resets the port, so peers attached in an earlier run are
    // gone.
    if(seen_run[id] != board_run_id()) {
        seen_run[id] = board_run_id();
        devices[id].reset();
    }
    return devices[id];
}

} // namespace host
