/*
 * Bridges a host serial device to a UART port of the simulated board. `open` puts the descriptor
 * in raw 8N1 mode. `start` attaches the object as the port's peer and can tie two board GPIO lines
 * to DTR and RTS. It also starts a host thread that polls the device and posts each batch of bytes
 * into the simulation. Bytes the firmware sends come back through `uart_receive` and are written
 * to the device, and `uart_line_changed` makes the device follow the port's baud rate. `stop`
 * joins the thread, disables any posts still queued and detaches from the port. `open` must
 * succeed before `start` does anything.
 */
#include "serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

#include "board/gpio_lines.h"
#include "sim/sim_clock.h"

namespace coproc_update {

namespace {

// Returns 0 for any rate not listed; the caller then leaves the device's speed as it is.
speed_t termios_speed(uint32_t rate) {
    switch(rate) {
    case 9600: return B9600;
    case 38400: return B38400;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return 0;
    }
}

} // namespace

// Stops first so the bridge thread no longer reads `fd_` when it is closed.
SerialDevice::~SerialDevice() {
    stop();
    if(fd_ >= 0) close(fd_);
}

bool SerialDevice::open(const std::string& path) {
    // `O_NONBLOCK` keeps both `read` in the bridge and `write` in `uart_receive` from blocking;
    // `O_NOCTTY` keeps the device from becoming the controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if(fd < 0) return false;
    termios mode{};
    if(tcgetattr(fd, &mode) != 0) {
        close(fd);
        return false;
    }
    cfmakeraw(&mode);
    // `cfmakeraw` sets 8 data bits. Clearing two-stop-bit, parity and hardware flow control gives
    // 8N1, and `CLOCAL` makes the modem status lines be ignored.
    mode.c_cflag |= CLOCAL | CREAD;
    mode.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    cfsetspeed(&mode, B115200);
    tcsetattr(fd, TCSANOW, &mode);
    fd_ = fd;
    return true;
}

void SerialDevice::start(VoraHalSerialId id, bool reset_lines) {
    // Does nothing when the device is not open or a bridge is already running.
    if(fd_ < 0 || thread_.joinable()) return;
    id_ = id;
    // A fresh flag for each start, so tasks posted by an earlier run still hold the old, cleared
    // flag and stay inert.
    alive_ = std::make_shared<std::atomic<bool>>(true);
    stopping_ = false;
    // Paired with `sim::external_source_remove` in `stop`.
    sim::external_source_add();
    host::uart_attach(id, this);
    if(reset_lines) {
        host::gpio_watch(gpio_917_rst, [this](bool level) { set_modem_line(TIOCM_DTR, level); });
        host::gpio_watch(gpio_917_swo, [this](bool level) { set_modem_line(TIOCM_RTS, level); });
    }
    thread_ = std::thread([this] { bridge(); });
}

void SerialDevice::stop() {
    if(!thread_.joinable()) return;
    stopping_ = true;
    thread_.join();
    *alive_ = false;
    sim::external_source_remove();
    // Detaches only if this object is still the port's peer, so another peer attached since is
    // left in place.
    if(host::uart_attached(id_) == this) host::uart_attach(id_, nullptr);
}

void SerialDevice::set_modem_line(int line, bool board_level) {
    // An asserted modem line pulls the co-processor's line low.
    int bits = line;
    // A low board level sets the modem bit (asserted) and a high level clears it; for example,
    // `gpio_917_rst` going low asserts DTR.
    ioctl(fd_, board_level ? TIOCMBIC : TIOCMBIS, &bits);
}

void SerialDevice::uart_line_changed(const host::UartLine& line) {
    // `rate_` holds the last rate seen, so repeated notifications with the same rate do not
    // reconfigure the device; it is updated even when the rate has no termios speed.
    if(line.baud_rate == 0 || line.baud_rate == rate_) return;
    rate_ = line.baud_rate;
    speed_t speed = termios_speed(rate_);
    if(speed == 0) return; // a pty or an adapter takes what it can
    termios mode{};
    if(tcgetattr(fd_, &mode) != 0) return;
    cfsetspeed(&mode, speed);
    // `TCSADRAIN` lets output already queued go out at the old rate before the switch.
    tcsetattr(fd_, TCSADRAIN, &mode);
}

void SerialDevice::bridge() {
    std::vector<uint8_t> buffer(512);
    while(!stopping_) {
        pollfd wait{fd_, POLLIN, 0};
        // The 20 ms poll bounds how long a `stop` waits for the loop to see `stopping_`.
        if(poll(&wait, 1, 20) <= 0) continue;
        ssize_t got = read(fd_, buffer.data(), buffer.size());
        if(got <= 0) continue;
        std::vector<uint8_t> bytes(buffer.begin(), buffer.begin() + got);
        // The task captures copies of the flag pointer and the port, not `this`. Inside the
        // simulation it sends at the port's current rate, and it drops the bytes while the rate is
        // 0.
        sim::external_post([alive = alive_, id = id_, bytes = std::move(bytes)] {
            if(!*alive) return;
            uint32_t rate = host::uart_line(id).baud_rate;
            if(rate) host::uart_send(id, bytes.data(), bytes.size(), rate);
        });
    }
}

// Up to 100 attempts with 10 ms waits for room, about one second in all; after that the byte is
// dropped.
void SerialDevice::uart_receive(const host::UartByte& byte) {
    // Non-blocking: wait briefly for room rather than lose the byte.
    for(int tries = 0; tries < 100; ++tries) {
        if(write(fd_, &byte.value, 1) == 1) return;
        pollfd wait{fd_, POLLOUT, 0};
        poll(&wait, 1, 10);
    }
}

} // namespace coproc_update
