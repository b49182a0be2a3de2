// Line timing and sampling of the UART model, and its calls for peers.
#include <algorithm>

#include "sim/sim_clock.h"
#include "models/uart/uart.h"
#include "models/uart/uart_device.h"

namespace host {

uint64_t uart_frame_ns(const UartLine& line, uint32_t baud_rate) {
    uint32_t rate = baud_rate ? baud_rate : line.baud_rate;
    if(!rate) return 0;
    // Start bit, word and stop bits, counted in half bits.
    uint64_t half_bits = 2U * (1U + line.word_bits) + line.stop_half_bits;
    return (half_bits * 1000000000ULL + rate) / (2ULL * rate);
}

namespace {

// The sender's bit under the middle of each of the receiver's bits 0 to 9
// (0 the start bit, 9 the stop bit or idle line), for the last pair of rates
// asked: a link keeps its rates for many bytes, and the divisions are then
// done once.
struct BitMap {
    uint32_t tx_rate = 0;
    uint32_t rx_rate = 0;
    uint8_t tx_bit[10] = {};
    bool exact = false; // every bit lands on its own: the byte comes through whole
};

const BitMap& bit_map(uint32_t tx_rate, uint32_t rx_rate) {
    thread_local BitMap map;
    if(map.tx_rate == tx_rate && map.rx_rate == rx_rate) return map;
    map.tx_rate = tx_rate;
    map.rx_rate = rx_rate;
    map.exact = true;
    for(uint32_t k = 0; k < 10; k++) {
        const uint64_t tx_bit = (uint64_t)(2U * k + 1U) * tx_rate / (2ULL * rx_rate);
        map.tx_bit[k] = (uint8_t)std::min<uint64_t>(tx_bit, 9);
        map.exact = map.exact && map.tx_bit[k] == k;
    }
    return map;
}

} // namespace

UartSample uart_resample(uint8_t value, uint32_t tx_rate, uint32_t rx_rate) {
    if(tx_rate == rx_rate) return {value, false};
    if(!tx_rate || !rx_rate) return {0, true};
    const BitMap& map = bit_map(tx_rate, rx_rate);
    if(map.exact) return {value, false};
    // The level of the sender's line: start bit 0, data bits least
    // significant first, then the stop bit and the idle line at 1.
    auto level = [&](uint32_t k) -> uint32_t {
        const uint32_t tx_bit = map.tx_bit[k];
        if(tx_bit == 0) return 0;
        if(tx_bit <= 8) return (value >> (tx_bit - 1U)) & 1U;
        return 1;
    };
    uint8_t sampled = 0;
    for(uint32_t k = 1; k <= 8; k++) sampled |= (uint8_t)(level(k) << (k - 1U));
    return {sampled, level(0) != 0 || level(9) == 0};
}

void uart_attach(VoraHalSerialId id, UartPeer* peer) {
    uart_device(id).attach(peer);
}

UartPeer* uart_attached(VoraHalSerialId id) {
    return uart_device(id).attached();
}

UartLine uart_line(VoraHalSerialId id) {
    return uart_device(id).line();
}

uint64_t uart_send(VoraHalSerialId id, const uint8_t* data, size_t size, uint32_t baud_rate, UartFault fault) {
    UartDevice& device = uart_device(id);
    UartLine frame = device.line();
    uint64_t frame_ns = uart_frame_ns(frame, baud_rate);
    for(size_t i = 0; i < size; i++) {
        uint64_t start = std::max(sim::clock_now_ns(), device.send_free_ns());
        device.send_at(data[i], baud_rate, start + frame_ns, fault);
    }
    return device.send_free_ns();
}

void uart_send_at(VoraHalSerialId id, uint8_t value, uint32_t baud_rate, uint64_t arrival_ns, UartFault fault) {
    uart_device(id).send_at(value, baud_rate, arrival_ns, fault);
}

uint64_t uart_send_free_ns(VoraHalSerialId id) {
    return uart_device(id).send_free_ns();
}

} // namespace host
