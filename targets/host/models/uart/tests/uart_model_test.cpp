// The UART model on its own: frame timing, what a receiver at another rate
// samples, and the console's line endings.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "models/uart/uart.h"
#include "models/uart/uart_endpoints.h"

namespace {

TEST(UartFrame, TimeOfOneCharacterFollowsTheFrameAndTheRate) {
    struct Case {
        uint8_t word_bits;
        uint8_t parity;
        uint8_t stop_half_bits;
        uint32_t rate;
        uint64_t ns;
    } cases[] = {
        {8, 0, 2, 115200, 86806}, // 10 bits: 86805.6 ns
        {8, 0, 2, 921600, 10851}, // 10850.7 ns
        {8, 0, 2, 230400, 43403},
        {9, 1, 2, 115200, 95486}, // 8E1: 11 bits
        {8, 0, 4, 9600, 1145833}, // 8N2: 11 bits
        {7, 0, 1, 1000, 8500000}, // 7 bits, half a stop bit: 8.5 bits
    };
    for(const Case& c : cases) {
        host::UartLine line;
        line.word_bits = c.word_bits;
        line.parity = c.parity;
        line.stop_half_bits = c.stop_half_bits;
        line.baud_rate = c.rate;
        EXPECT_EQ(host::uart_frame_ns(line), c.ns) << c.rate << " " << (int)c.word_bits;
    }
    host::UartLine off;
    EXPECT_EQ(host::uart_frame_ns(off), 0u);
    EXPECT_EQ(host::uart_frame_ns(off, 115200), 86806u);
}

TEST(UartResample, ReceiverAtAnotherRateSamplesMidBit) {
    struct Case {
        uint8_t value;
        uint32_t tx_rate;
        uint32_t rx_rate;
        uint8_t expect;
        bool frame_error;
    } cases[] = {
        {0xA5, 115200, 115200, 0xA5, false},
        {0xA5, 115200, 115190, 0xA5, false}, // the divider's rounding is harmless
        {0x55, 115200, 112000, 0x55, false}, // 2.8 % slow still reads right
        // Sent twice as fast: the receiver's start bit sees data bit 0, its
        // bits 1 to 3 see data bits 2, 4 and 6, the rest the stop bit and the
        // idle line. A start bit read as 1 spoils the character.
        {0x0F, 230400, 115200, 0xF9, true},
        {0x00, 230400, 115200, 0xF8, false},
        // Sent at half the rate: every sender bit is read twice, the stop
        // bit falls on data bit 4 (0 here).
        {0x00, 57600, 115200, 0x00, true},
        {0xFF, 57600, 115200, 0xFE, false},
    };
    for(const Case& c : cases) {
        host::UartSample sample = host::uart_resample(c.value, c.tx_rate, c.rx_rate);
        EXPECT_EQ(sample.value, c.expect) << std::hex << (int)c.value << std::dec << " " << c.tx_rate << "->" << c.rx_rate;
        EXPECT_EQ(sample.frame_error, c.frame_error) << c.tx_rate << "->" << c.rx_rate;
    }
}

std::string console_file_after(host::UartConsole::LineEnding ending, const std::string& sent) {
    char path[] = "/tmp/uart_console_XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    {
        host::UartConsole console(ending);
        EXPECT_TRUE(console.open_file(path));
        for(char c : sent) console.uart_receive({(uint8_t)c, 0, 230400});
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path);
    return text.str();
}

TEST(UartConsole, HostLineEndingsTurnCrLfIntoLf) {
    using Ending = host::UartConsole::LineEnding;
    struct Case {
        Ending ending;
        std::string sent;
        std::string written;
    } cases[] = {
        {Ending::Host, "1 [I] boot\r\n2 [I] up\r\n", "1 [I] boot\n2 [I] up\n"},
        {Ending::Host, "progress 10%\rprogress 20%\r\n", "progress 10%\rprogress 20%\n"},
        {Ending::Host, "\r\r\n\n", "\r\n\n"},
        {Ending::Host, "tail\r", "tail\r"}, // a CR still waiting for its LF goes out at the end
        {Ending::Raw, "a\r\nb\r", "a\r\nb\r"},
    };
    for(const Case& c : cases) {
        EXPECT_EQ(console_file_after(c.ending, c.sent), c.written);
    }
}

TEST(UartConsole, AFileThatCannotBeOpenedIsRefused) {
    host::UartConsole console;
    EXPECT_FALSE(console.open_file("/nonexistent-folder/console.log"));
}

} // namespace
