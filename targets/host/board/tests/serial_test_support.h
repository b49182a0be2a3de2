#pragma once
// Helpers of the serial tests: a peer that records what a port sends, a
// receiver that moves bytes from the receive interrupt into a stream buffer,
// and the options of a run whose crash ends the process.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_clock.h"
#include "testing/board_fixture.h"
#include "models/uart/uart.h"
#include "vora/core/stream_buffer.h"
#include "vora_hal/serial.h"

namespace serial_test {

inline host::testing::RunOptions crash_options() {
    host::testing::RunOptions options;
    options.echo_console = true;
    options.board.debug_flag = true; // a crash halts: the process exits with 2
    return options;
}

struct Recorder : host::UartPeer {
    std::vector<host::UartByte> bytes;
    std::vector<host::UartLine> lines;
    void uart_receive(const host::UartByte& byte) override {
        bytes.push_back(byte);
    }
    void uart_line_changed(const host::UartLine& line) override {
        lines.push_back(line);
    }
    std::string text() const {
        std::string text;
        for(const auto& byte : bytes) text.push_back((char)byte.value);
        return text;
    }
};

// Runs the receive side of one port: every byte of every Data event goes
// into `buffer`; the events seen and the time of the last one are kept.
struct Receiver {
    VoraHalSerialHandle* handle = nullptr;
    VoraStreamBuffer* buffer = nullptr;
    bool drain = true; // false: leave the bytes in the port's FIFO
    uint32_t events = 0;
    uint32_t interrupts = 0;
    uint64_t last_ns = 0;

    static void on_rx(VoraHalSerialHandle* handle, VoraHalSerialRxEvent event, void* context) {
        Receiver* self = (Receiver*)context;
        self->events |= event;
        self->interrupts++;
        self->last_ns = sim::clock_now_ns();
        while(self->drain && vora_hal_serial_rx_available(handle)) {
            uint8_t byte = vora_hal_serial_rx(handle);
            vora_stream_buffer_send(self->buffer, &byte, 1, 0);
        }
    }

    void start(VoraHalSerialHandle* port, bool report_errors) {
        handle = port;
        buffer = vora_stream_buffer_alloc(1024, 1);
        vora_hal_serial_set_rx_callback(port, on_rx, this);
        vora_hal_serial_async_rx_start(port, report_errors);
    }

    void stop() {
        vora_hal_serial_async_rx_stop(handle);
        vora_hal_serial_set_rx_callback(handle, nullptr, nullptr);
        vora_stream_buffer_free(buffer);
    }

    // Waits until `size` bytes have come or `timeout_ms` has passed.
    std::vector<uint8_t> take(size_t size, uint32_t timeout_ms) {
        std::vector<uint8_t> got(size);
        size_t have = 0;
        while(have < size) {
            size_t n = vora_stream_buffer_receive(buffer, got.data() + have, size - have, timeout_ms);
            if(!n) break;
            have += n;
        }
        got.resize(have);
        return got;
    }
};

// Time of an 8N1 character at the rate a port actually runs at.
inline double frame_ns(uint32_t rate) {
    return 10e9 / rate;
}

} // namespace serial_test
