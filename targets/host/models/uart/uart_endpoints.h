#pragma once
// Endpoints of the UART model: the console and a wire between two ports.
// (The host pty endpoint is in uart_pty.h.)
#include <cstdint>
#include <cstdio>
#include <string>

#include "models/uart/uart.h"

namespace host {

// The console: what the firmware sends goes to the board's console output
// (host::board_console_write: standard output unless the run says otherwise)
// or to a file.
class UartConsole : public UartPeer {
public:
    enum class LineEnding {
        Raw, // bytes as sent
        Host, // CR LF becomes LF; a lone CR stays
    };
    explicit UartConsole(LineEnding line_ending = LineEnding::Raw);
    ~UartConsole() override;
    UartConsole(const UartConsole&) = delete;
    UartConsole& operator=(const UartConsole&) = delete;

    // Appends to the file at `path` from now on; false when it cannot be
    // opened (the console output is kept then).
    bool open_file(const std::string& path);

    void uart_receive(const UartByte& byte) override;
    bool uart_takes_bytes_when_written() const override {
        return true;
    }

private:
    void emit(uint8_t value);

    LineEnding line_ending_;
    FILE* file_ = nullptr;
    bool pending_cr_ = false;
};

// The console every power-on attaches to VoraHalSerialIdUsart6.
UartPeer* uart_default_console();

// A null-modem wire: each port's transmit line drives the other's receive
// line, with no delay. Attaches both ports while it exists (in this power-on).
class UartWire {
public:
    UartWire(VoraHalSerialId a, VoraHalSerialId b);
    ~UartWire();
    UartWire(const UartWire&) = delete;
    UartWire& operator=(const UartWire&) = delete;

private:
    struct End : UartPeer {
        VoraHalSerialId to = VoraHalSerialIdMax;
        void uart_receive(const UartByte& byte) override;
    };
    VoraHalSerialId a_;
    VoraHalSerialId b_;
    End to_b_;
    End to_a_;
    uint64_t run_id_;
};

} // namespace host
