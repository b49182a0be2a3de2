// The serial control on the desktop board: the console log on its port at
// 230400 baud, handing ports out and back, moving the log, and misuse.
#include <gtest/gtest.h>

#include "serial_test_support.h"
#include "models/uart/uart.h"
#include "vora/core/log.h"
#include "vora_hal/serial_control.h"

using host::testing::run_on_board;
using serial_test::crash_options;
using serial_test::frame_ns;
using serial_test::Recorder;

namespace {

// Runs code on the desktop board with run_on_board and checks the console text it returns. It also
// checks the rate the UART model reports for a port and what a Recorder attached to USART1
// received. The tests cover the boot and test log on USART6, and how acquiring that port silences
// logging until the port is released. They also cover moving the log to USART1 or to no port with
// set_logging_config, and misuse that ends in a failed check with exit code 2.
TEST(SerialControl, BootLogArrivesOnTheConsolePortAtItsRate) {
    uint32_t console_rate = 0;
    auto result = run_on_board([&console_rate] {
        console_rate = host::uart_line(VoraHalSerialIdUsart6).baud_rate;
        VORA_LOG_I("Test", "hello");
    });
    // Log lines end with CR LF, and an ANSI reset follows the tag.
    EXPECT_NE(result.console.find("[I][VoraHalNvm] \x1b[0mInit OK\r\n"), std::string::npos) << result.console;
    EXPECT_NE(result.console.find("[I][Test] \x1b[0mhello\r\n"), std::string::npos);
    // 160 MHz / 230400 gives a baud register of 694, and 160000000 / 694 reads back as 230547.
    EXPECT_EQ(console_rate, 230547u); // 230400 as the dividers make it
    // Polled output: the run lasts at least as long as all but the last nine
    // characters took on the wire.
    EXPECT_GE((double)result.end_ns, (result.console.size() - 9) * frame_ns(console_rate));
}

TEST(SerialControl, HoldingTheConsolePortStopsTheLogUntilReleased) {
    bool second_acquire_refused = false;
    auto result = run_on_board([&second_acquire_refused] {
        EXPECT_FALSE(vora_hal_serial_control_is_in_use(VoraHalSerialIdUsart6));
        VoraHalSerialHandle* console = vora_hal_serial_control_acquire(VoraHalSerialIdUsart6);
        ASSERT_NE(console, nullptr);
        EXPECT_EQ(console->id, VoraHalSerialIdUsart6);
        EXPECT_TRUE(vora_hal_serial_control_is_in_use(VoraHalSerialIdUsart6));
        // A port already held cannot be acquired a second time; the call returns nullptr.
        second_acquire_refused = vora_hal_serial_control_acquire(VoraHalSerialIdUsart6) == nullptr;
        VORA_LOG_I("Test", "while held");
        // The holder has the port to itself.
        vora_hal_serial_init(console, 115200);
        vora_hal_serial_tx(console, (const uint8_t*)"[own bytes]", 11, VoraWaitForever);
        vora_hal_serial_control_release(console);
        VORA_LOG_I("Test", "after release");
    });
    EXPECT_TRUE(second_acquire_refused);
    // The line logged while the port was held is dropped, not delayed: it never appears.
    EXPECT_EQ(result.console.find("while held"), std::string::npos);
    size_t own = result.console.find("[own bytes]");
    size_t after = result.console.find("after release");
    EXPECT_NE(own, std::string::npos);
    EXPECT_NE(after, std::string::npos);
    EXPECT_LT(own, after);
}

TEST(SerialControl, LoggingMovesToAnotherPortOrNowhere) {
    // The recorder is static so the capture-less lambda can use it. It is reset on every test run.
    static Recorder usart1;
    usart1 = Recorder();
    auto result = run_on_board([] {
        host::uart_attach(VoraHalSerialIdUsart1, &usart1);
        vora_hal_serial_control_set_logging_config(VoraHalSerialIdUsart1, 115200);
        VORA_LOG_I("Test", "on usart1");
        // VoraHalSerialIdMax as the log port switches logging off.
        vora_hal_serial_control_set_logging_config(VoraHalSerialIdMax, 115200);
        VORA_LOG_I("Test", "nowhere");
        // A held port cannot carry the log; releasing it brings the log back.
        VoraHalSerialHandle* held = vora_hal_serial_control_acquire(VoraHalSerialIdUsart1);
        // Pointing the log at a held port drops the next line. After the release, the log resumes
        // on USART1 at 921600 baud.
        vora_hal_serial_control_set_logging_config(VoraHalSerialIdUsart1, 921600);
        VORA_LOG_I("Test", "while usart1 is held");
        vora_hal_serial_control_release(held);
        VORA_LOG_I("Test", "usart1 again");
        vora_hal_serial_control_set_logging_config(VoraHalSerialIdUsart6, 230400);
        VORA_LOG_I("Test", "console again");
        // The recorder is detached before the lambda returns, so later board output does not reach
        // it.
        host::uart_attach(VoraHalSerialIdUsart1, nullptr);
    });
    std::string usart1_text = usart1.text();
    EXPECT_NE(usart1_text.find("on usart1"), std::string::npos);
    EXPECT_NE(usart1_text.find("usart1 again"), std::string::npos);
    EXPECT_EQ(usart1_text.find("nowhere"), std::string::npos);
    // Searching for "held" also covers "while usart1 is held".
    EXPECT_EQ(usart1_text.find("held"), std::string::npos);
    EXPECT_EQ(usart1_text.find("console again"), std::string::npos);
    EXPECT_EQ(result.console.find("on usart1"), std::string::npos);
    EXPECT_NE(result.console.find("console again"), std::string::npos);
    // The peer saw both rates the log asked for, as the dividers make them.
    bool saw_115200 = false, saw_921600 = false;
    for(const auto& line : usart1.lines) {
        // 160 MHz / 115200 gives a register of 1389, read back as 115190. 921600 gives 174, read
        // back as 919540.
        saw_115200 |= line.baud_rate == 115190;
        saw_921600 |= line.baud_rate == 919540;
    }
    EXPECT_TRUE(saw_115200);
    EXPECT_TRUE(saw_921600);
    // Characters came one frame apart at 115190 baud.
    ASSERT_GT(usart1.bytes.size(), 2u);
    // The gap between two characters must be within 1 ns of one frame, which shows the log writes
    // back to back.
    EXPECT_NEAR((double)(usart1.bytes[2].arrival_ns - usart1.bytes[1].arrival_ns), frame_ns(115190), 1);
}

// Each misuse runs in its own child process. The first case releases a port twice. 9599 and
// 4000001 are refused as log rates. VoraHalSerialIdMax is refused by acquire, although
// set_logging_config accepts it to switch logging off.
TEST(SerialControlDeath, MisuseIsAFailedCheck) {
    struct Case {
        const char* name;
        void (*misuse)();
    } cases[] = {
        {"release a free port",
         [] {
             VoraHalSerialHandle* port = vora_hal_serial_control_acquire(VoraHalSerialIdUsart2);
             vora_hal_serial_control_release(port);
             vora_hal_serial_control_release(port);
         }},
        {"release null", [] { vora_hal_serial_control_release(nullptr); }},
        {"log rate too low", [] { vora_hal_serial_control_set_logging_config(VoraHalSerialIdUsart6, 9599); }},
        {"log rate too high", [] { vora_hal_serial_control_set_logging_config(VoraHalSerialIdUsart6, 4000001); }},
        {"log port id", [] { vora_hal_serial_control_set_logging_config((VoraHalSerialId)7, 230400); }},
        {"acquire id", [] { vora_hal_serial_control_acquire(VoraHalSerialIdMax); }},
    };
    for(const Case& c : cases) {
        EXPECT_EXIT(run_on_board(c.misuse, crash_options()), ::testing::ExitedWithCode(2),
                    "\\[CRASH\\]\\[(Test|SerialControlDriver)\\] vora_check failed")
            << c.name;
    }
}

} // namespace
