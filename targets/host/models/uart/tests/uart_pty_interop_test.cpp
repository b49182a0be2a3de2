// A port bridged to a host pty, in real time, with socat echoing everything
// back: the bytes come back intact, and the simulated clock shows each
// character taking its 10 bit times out and in.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <numeric>
#include <string>

#include "board/tests/serial_test_support.h"
#include "models/uart/uart_pty.h"
#include "vora_hal/serial_control.h"

extern char** environ;

using serial_test::frame_ns;
using serial_test::Receiver;

namespace {

// socat on the program's side of the pty, copying what it reads back to it.
// Started once socat reports (a notice on its standard error) that it has
// the device open in raw mode and runs its copy loop; on a busy machine
// that takes what it takes, so there is no fixed wait.
class Echo {
public:
    explicit Echo(const std::string& device) {
        std::string address = device + ",raw,echo=0";
        const char* argv[] = {"socat", "-d", "-d", "-b1", address.c_str(), "EXEC:cat", nullptr};
        int pipe_fds[2];
        if(pipe(pipe_fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        const bool spawned = posix_spawnp(&pid_, "socat", &actions, nullptr, (char* const*)argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_fds[1]);
        notices_ = pipe_fds[0]; // kept open: socat must never write into a closed pipe
        started_ = spawned && wait_for("starting data transfer loop", std::chrono::seconds(20));
    }
    ~Echo() {
        if(pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if(notices_ >= 0) close(notices_);
    }
    bool started() const {
        return started_;
    }

private:
    bool wait_for(const std::string& text, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string seen;
        while(seen.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd poll_fd = {notices_, POLLIN, 0};
            if(left.count() <= 0 || poll(&poll_fd, 1, (int)left.count()) <= 0) return false;
            char buffer[256];
            const ssize_t got = read(notices_, buffer, sizeof(buffer));
            if(got <= 0) return false;
            seen.append(buffer, (size_t)got);
        }
        return true;
    }

    pid_t pid_ = 0;
    int notices_ = -1;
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
