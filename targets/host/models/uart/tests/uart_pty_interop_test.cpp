// A port bridged to a host pty, in real time, with socat echoing everything
// back: the bytes come back intact, and the simulated clock shows each
// character taking its 10 bit times out and in.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <numeric>
#include <thread>

#include "../../../board/tests/serial_test_support.h"
#include "uart/uart_pty.h"
#include "vora_hal/serial_control.h"

extern char** environ;

using serial_test::frame_ns;
using serial_test::Receiver;

namespace {

// socat on the program's side of the pty, copying what it reads back to it.
class Echo {
public:
    explicit Echo(const std::string& device) {
        std::string address = device + ",raw,echo=0";
        const char* argv[] = {"socat", "-b1", address.c_str(), "EXEC:cat", nullptr};
        started_ = posix_spawnp(&pid_, "socat", nullptr, nullptr, (char* const*)argv, environ) == 0;
        // Give it the time to open the device and set it up.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~Echo() {
        if(!started_) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool started() const {
        return started_;
    }

private:
    pid_t pid_ = 0;
    bool started_ = false;
};

TEST(UartPty, ARealProgramEchoesThroughThePortInRealTime) {
    host::UartPty pty;
    ASSERT_TRUE(pty.open());
    Echo echo(pty.device_path());
    ASSERT_TRUE(echo.started());
    for(uint32_t rate : {115200U, 921600U}) {
        host::testing::RunOptions options;
        options.board.time_mode = sim::TimeMode::Real;
        host::testing::run_on_board(
            [&pty, rate] {
                pty.start(VoraHalSerialIdUsart2);
                VoraHalSerialHandle* port = vora_hal_serial_control_acquire(VoraHalSerialIdUsart2);
                vora_hal_serial_init(port, rate);
                Receiver receiver;
                receiver.start(port, true);

                std::vector<uint8_t> data(200);
                std::iota(data.begin(), data.end(), (uint8_t)0);
                uint64_t start = sim::clock_now_ns();
                EXPECT_EQ(vora_hal_serial_tx(port, data.data(), data.size(), VoraWaitForever), data.size());
                uint64_t tx_done = sim::clock_now_ns();
                EXPECT_EQ(receiver.take(data.size(), 5000), data) << rate;
                EXPECT_EQ(receiver.events, (uint32_t)VoraHalSerialRxEventData);

                double frame = frame_ns(vora_hal_serial_get_baud_rate(port));
                // Real time adds the host's delays, never takes time away:
                // the write returns once the last byte is in the FIFO, and
                // the echo of the last byte follows the first one out.
                EXPECT_GE((double)(tx_done - start), (data.size() - 9) * frame - 200);
                EXPECT_LT((double)(tx_done - start), (data.size() - 9) * frame + 1e9);
                EXPECT_GE((double)(receiver.last_ns - start), (data.size() + 1) * frame - 200);

                receiver.stop();
                vora_hal_serial_control_release(port);
                pty.stop();
            },
            options);
    }
}

} // namespace
