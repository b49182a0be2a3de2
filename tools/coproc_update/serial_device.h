#pragma once
// A host serial device (a USB serial adapter, or one end of a pty pair) on a
// port of the desktop board. The device follows the port's rate; what the
// outside sends is posted into the simulation at the port's rate, what the
// firmware sends is written at each character's arrival time. The
// co-processor's reset and boot-strap lines can drive the adapter's DTR and
// RTS lines (asserted while the board's line is low), as is usual for
// boards wired to an adapter. Meant for real-time runs.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "models/uart/uart.h"

namespace coproc_update {

class SerialDevice : public host::UartPeer {
public:
    SerialDevice() = default;
    ~SerialDevice() override;
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens the device raw at 115200 baud, 8N1. False when it cannot.
    bool open(const std::string& path);
    // On the board (firmware context): attaches to `id` and starts bridging.
    // With `reset_lines`, gpio_917_rst drives DTR and gpio_917_swo RTS.
    void start(VoraHalSerialId id, bool reset_lines);
    void stop();

    void uart_receive(const host::UartByte& byte) override;
    void uart_line_changed(const host::UartLine& line) override;

private:
    void bridge();
    void set_modem_line(int line, bool board_level);

    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::shared_ptr<std::atomic<bool>> alive_;
    VoraHalSerialId id_ = VoraHalSerialIdMax;
    uint32_t rate_ = 0;
};

} // namespace coproc_update
