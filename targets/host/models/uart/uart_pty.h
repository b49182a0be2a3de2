#pragma once
// A host pty on a port, for a real outside program (a terminal, a Kermit,
// a test script). A host thread reads what the program writes and posts it
// into the simulation, where it arrives on the port's receive line at the
// port's own rate (a pty has no line rate); what the firmware sends is
// written to the program at each character's arrival time. Meant for
// real-time runs: in virtual time the clock does not wait for the program.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "models/uart/uart.h"

namespace host {

class UartPty : public UartPeer {
public:
    UartPty() = default;
    ~UartPty() override;
    UartPty(const UartPty&) = delete;
    UartPty& operator=(const UartPty&) = delete;

    // Opens a new pty pair in raw mode. `link`, when not empty, becomes a
    // symbolic link to the program's side (replacing an older link) and is
    // removed again when this object goes. Host side: before or during a run.
    bool open(const std::string& link = {});
    // The program's side, e.g. /dev/pts/7.
    const std::string& device_path() const {
        return device_path_;
    }

    // On the board (firmware context, after power-on): attaches the pty to
    // port `id` and starts the bridge thread.
    void start(VoraHalSerialId id);
    // Detaches the pty and ends the bridge thread; nothing when not started.
    void stop();

    void uart_receive(const UartByte& byte) override;

private:
    void bridge();

    int master_ = -1;
    int device_ = -1; // kept open so that reads never fail when the program closes
    std::string device_path_;
    std::string link_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::shared_ptr<std::atomic<bool>> alive_;
    VoraHalSerialId id_ = VoraHalSerialIdMax;
    uint64_t run_id_ = 0;
};

} // namespace host
