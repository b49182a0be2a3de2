/*
 * Bridges a host pseudo-terminal to a simulated port. open creates the pty pair, makes the
 * program's side raw and the master non-blocking; start attaches this object as the port's peer
 * and runs bridge on a host thread, which polls the master and posts each chunk it reads into the
 * simulation; uart_receive writes the firmware's bytes back to the master. stop joins the thread
 * and detaches only within the power-on that started it.
 */
#include "models/uart/uart_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "board/board.h"
#include "sim/sim_clock.h"

namespace host {

UartPty::~UartPty() {
    stop();
    if(device_ >= 0) close(device_);
    if(master_ >= 0) close(master_);
    if(!link_.empty()) unlink(link_.c_str());
}

bool UartPty::open(const std::string& link) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if(master < 0) return false;
    if(grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) {
        close(master);
        return false;
    }
    std::string path = ptsname(master);
    int device = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if(device < 0) {
        close(master);
        return false;
    }
    termios mode{};
    tcgetattr(device, &mode);
    cfmakeraw(&mode);
    tcsetattr(device, TCSANOW, &mode);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    if(!link.empty()) {
        unlink(link.c_str());
        if(symlink(path.c_str(), link.c_str()) != 0) {
            close(device);
            close(master);
            return false;
        }
        link_ = link;
    }
    master_ = master;
    device_ = device;
    device_path_ = path;
    return true;
}

void UartPty::start(VoraHalSerialId id) {
    if(master_ < 0 || thread_.joinable()) return;
    id_ = id;
    run_id_ = board_run_id();
    // Each start gets a fresh flag, so closures posted by an earlier thread that run after stop
    // see false and drop their bytes.
    alive_ = std::make_shared<std::atomic<bool>>(true);
    stopping_ = false;
    sim::external_source_add();
    uart_attach(id, this);
    thread_ = std::thread([this] { bridge(); });
}

void UartPty::stop() {
    if(!thread_.joinable()) return;
    stopping_ = true;
    thread_.join();
    *alive_ = false;
    if(run_id_ == board_run_id()) {
        sim::external_source_remove();
        if(uart_attached(id_) == this) uart_attach(id_, nullptr);
    }
}

void UartPty::bridge() {
    std::vector<uint8_t> buffer(256);
    while(!stopping_) {
        pollfd wait{master_, POLLIN, 0};
        // The 20 ms poll timeout bounds how long stop waits for the loop to notice stopping_.
        if(poll(&wait, 1, 20) <= 0) continue;
        ssize_t got = read(master_, buffer.data(), buffer.size());
        if(got <= 0) continue;
        std::vector<uint8_t> bytes(buffer.begin(), buffer.begin() + got);
        sim::external_post([alive = alive_, id = id_, bytes = std::move(bytes)] {
            if(!*alive) return;
            uint32_t rate = uart_line(id).baud_rate;
            // Bytes arrive at the port's own current rate; while no rate is set they are dropped.
            if(rate) uart_send(id, bytes.data(), bytes.size(), rate);
        });
    }
}

void UartPty::uart_receive(const UartByte& byte) {
    // A program that does not read loses what does not fit in the pty.
    ssize_t written = write(master_, &byte.value, 1);
    (void)written;
}

} // namespace host
