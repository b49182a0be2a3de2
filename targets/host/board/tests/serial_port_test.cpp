// The serial port driver on the desktop board's UART model: transfers between
// two ports with their timing, receive errors, transmit time-outs, auto-baud,
// frame settings, the port's life cycle and misuse.
#include <gtest/gtest.h>

#include <numeric>

#include "serial_test_support.h"
#include "models/uart/uart_device.h"
#include "models/uart/uart_endpoints.h"
#include "vora/core/kernel.h"
#include "vora_hal/serial_control.h"

using host::testing::run_on_board;
using serial_test::crash_options;
using serial_test::frame_ns;
using serial_test::Receiver;

namespace {

// Drives the serial port driver on the desktop board's UART model, running each test body inside
// run_on_board and timing it with sim::clock_now_ns. Pair joins USART1 and USART3 with a UartWire,
// acquires and initialises both ports and starts a Receiver on port B. Bytes sent from A then
// arrive with their arrival time and the callback's event bits. Other tests feed a port directly
// with host::uart_send at a chosen rate or fault. The death test acquires USART1 and initialises
// it at 115200, then expects each misuse to exit with code 2 and print its message.
constexpr VoraHalSerialId kA = VoraHalSerialIdUsart1;
constexpr VoraHalSerialId kB = VoraHalSerialIdUsart3;

struct Pair {
    // Members are set up in declaration order, so the wire exists before either port is acquired
    // and the receiver is built last.
    host::UartWire wire{kA, kB};
    VoraHalSerialHandle* a = vora_hal_serial_control_acquire(kA);
    VoraHalSerialHandle* b = vora_hal_serial_control_acquire(kB);
    Receiver receiver;

    Pair(uint32_t rate_a, uint32_t rate_b, bool report_errors = true) {
        vora_hal_serial_init(a, rate_a);
        vora_hal_serial_init(b, rate_b);
        // report_errors is passed on to the receiver, which decides whether error events reach its
        // callback.
        receiver.start(b, report_errors);
    }
    ~Pair() {
        // The receiver is stopped before either port is released.
        receiver.stop();
        vora_hal_serial_control_release(a);
        vora_hal_serial_control_release(b);
    }
};

TEST(SerialPort, BytesCrossAWireAtTenBitTimesEach) {
    for(uint32_t rate : {115200U, 921600U}) {
        run_on_board([rate] {
            Pair pair(rate, rate);
            std::vector<uint8_t> data(64);
            // The 64 bytes run from 0x20 to 0x5F.
            std::iota(data.begin(), data.end(), (uint8_t)0x20);
            uint64_t start = sim::clock_now_ns();
            EXPECT_EQ(vora_hal_serial_tx(pair.a, data.data(), data.size(), VoraWaitForever), data.size());
            uint64_t tx_done = sim::clock_now_ns();
            EXPECT_EQ(pair.receiver.take(data.size(), 1000), data);

            // The line runs at the rate the dividers give (115190 for 115200).
            uint32_t line_rate = vora_hal_serial_get_baud_rate(pair.a);
            // The tolerance is 0.5% of the rate, for example 576 at 115200.
            EXPECT_NEAR(line_rate, rate, rate / 200);
            double frame = frame_ns(line_rate);
            // The call returns once the last byte is in the FIFO: 8 queued
            // behind the one on the wire.
            EXPECT_NEAR((double)(tx_done - start), (data.size() - 9) * frame, 64);
            // The last byte arrives after all 64 frames, at about 5.56 ms at 115190 baud.
            EXPECT_NEAR((double)(pair.receiver.last_ns - start), data.size() * frame, 64);
            EXPECT_EQ(pair.receiver.events, (uint32_t)VoraHalSerialRxEventData);
        });
    }
}

TEST(SerialPort, AMismatchedRateArrivesAsFramingErrors) {
    run_on_board([] {
        // B listens at half of A's rate, so the 0x55 arrives changed and flagged as a framing
        // error.
        Pair pair(115200, 57600);
        uint8_t byte = 0x55;
        vora_hal_serial_tx(pair.a, &byte, 1, VoraWaitForever);
        auto got = pair.receiver.take(1, 100);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_NE(got[0], 0x55);
        EXPECT_TRUE(pair.receiver.events & VoraHalSerialRxEventFrameError);
    });
}

TEST(SerialPort, ErrorsReachTheCallbackOnlyWhenAskedFor) {
    struct Case {
        host::UartFault fault;
        bool report_errors;
        uint32_t events;
    } cases[] = {
        {host::UartFault::Noise, true, VoraHalSerialRxEventData | VoraHalSerialRxEventNoiseError},
        {host::UartFault::Frame, true, VoraHalSerialRxEventData | VoraHalSerialRxEventFrameError},
        {host::UartFault::Parity, true, VoraHalSerialRxEventData | VoraHalSerialRxEventParityError},
        {host::UartFault::Noise, false, VoraHalSerialRxEventData},
    };
    for(const Case& c : cases) {
        run_on_board([&c] {
            Pair pair(115200, 115200, c.report_errors);
            uint8_t byte = 0xA7;
            // The fault is injected on the wire into B at the matching rate. The byte itself still
            // arrives intact.
            host::uart_send(kB, &byte, 1, 115200, c.fault);
            auto got = pair.receiver.take(1, 100);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0], 0xA7);
            // Error bits reach the callback only when the receiver was started with report_errors;
            // the Data bit always does.
            EXPECT_EQ(pair.receiver.events, c.events) << (int)c.fault << " " << c.report_errors;
            // Errors are cleared by the handler either way.
            EXPECT_EQ(host::uart_device(kB).flags() & VoraHalSerialPortFlagNoiseError, 0u);
        });
    }
}

TEST(SerialPort, AFullReceiveFifoOverruns) {
    run_on_board([] {
        Pair pair(115200, 115200);
        // With drain off, the receiver leaves bytes in the port.
        pair.receiver.drain = false;
        uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        uint64_t done = host::uart_send(kB, data, sizeof(data), 115200);
        // The sleep is rounded up to the next whole millisecond. 10 frames at 115200 take about
        // 0.87 ms, giving 0 + 1 = 1 ms.
        vora_delay_ms((uint32_t)((done - sim::clock_now_ns()) / 1000000 + 1));
        EXPECT_TRUE(pair.receiver.events & VoraHalSerialRxEventOverrunError);
        std::vector<uint8_t> kept;
        while(vora_hal_serial_rx_available(pair.b)) kept.push_back(vora_hal_serial_rx(pair.b));
        // Only the first 8 of the 10 bytes are kept.
        EXPECT_EQ(kept, std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8}));
    });
}

TEST(SerialPort, TransmitTimeOutShortensTheWrite) {
    run_on_board([] {
        Pair pair(9600, 9600);
        std::vector<uint8_t> data(100, 'x');
        uint64_t start = sim::clock_now_ns();
        // 100 bytes at 9600 baud take about 104 ms, so the 20 ms limit cuts the write short.
        size_t written = vora_hal_serial_tx(pair.a, data.data(), data.size(), 20);
        double waited_ms = (double)(sim::clock_now_ns() - start) / 1e6;
        EXPECT_NEAR(waited_ms, 20, 1);
        // Nine go at once (FIFO and shift register), then one per 1.04 ms.
        double frame_ms = frame_ns(vora_hal_serial_get_baud_rate(pair.a)) / 1e6;
        // The read-back rate is 9599, so one frame is about 1.042 ms, and 9 + 20 / 1.042 gives
        // about 28 bytes.
        EXPECT_NEAR((double)written, 9 + waited_ms / frame_ms, 1);
        EXPECT_EQ(vora_hal_serial_tx(pair.a, data.data(), data.size(), VoraWaitForever), data.size());
        // The receiver gets the shortened write followed by the full second one, with nothing lost
        // between them.
        EXPECT_EQ(pair.receiver.take(written + data.size(), 1000).size(), written + data.size());
    });
}

TEST(SerialPort, AutoBaudDetectsThePeersRateOrFails) {
    struct Case {
        VoraHalSerialAutoBaudRateMode mode;
        uint8_t sent; // 0: nothing is sent
        uint32_t peer_rate;
        bool detected;
    } cases[] = {
        {VoraHalSerialAutoBaudRateMode0x55Frame, 'U', 57600, true},
        {VoraHalSerialAutoBaudRateMode0x7FFrame, 0x7F, 460800, true},
        {VoraHalSerialAutoBaudRateModeStartBit, 0x01, 19200, true},
        {VoraHalSerialAutoBaudRateModeFallingEdge, 0x55, 230400, true},
        {VoraHalSerialAutoBaudRateMode0x55Frame, 'A', 57600, false}, // wrong character
        {VoraHalSerialAutoBaudRateModeFallingEdge, 0x03, 57600, false},
        {VoraHalSerialAutoBaudRateMode0x55Frame, 0, 57600, false}, // silence: time-out
    };
    for(const Case& c : cases) {
        run_on_board([&c] {
            VoraHalSerialHandle* port = vora_hal_serial_control_acquire(kA);
            vora_hal_serial_init(port, 115200);
            uint32_t before = vora_hal_serial_get_baud_rate(port);
            if(c.sent) {
                // The peer's byte arrives 5 ms into the 100 ms detection window. The case array
                // outlives the event that refers to it.
                sim::event_schedule_at(sim::clock_now_ns() + 5000000, [&c] {
                    host::uart_send(kA, &c.sent, 1, c.peer_rate);
                });
            }
            uint64_t start = sim::clock_now_ns();
            EXPECT_EQ(vora_hal_serial_set_auto_baud_rate(port, c.mode, 100), c.detected) << (int)c.mode;
            uint32_t after = vora_hal_serial_get_baud_rate(port);
            if(c.detected) {
                // On success, the port takes the peer's rate within 0.5%, and the byte used for
                // detection is then available to read.
                EXPECT_NEAR(after, c.peer_rate, c.peer_rate / 200);
                EXPECT_TRUE(vora_hal_serial_rx_available(port));
                EXPECT_EQ(vora_hal_serial_rx(port), c.sent);
            } else {
                // A failed detection leaves the rate as it was before the call.
                EXPECT_EQ(after, before);
            }
            if(!c.sent) {
                // In silence, the call waits out its full 100 ms limit.
                EXPECT_NEAR((double)(sim::clock_now_ns() - start) / 1e6, 100, 1.5);
                // Detection is off again: a late 'U' does not retune the port.
                host::uart_send(kA, (const uint8_t*)"U", 1, 57600);
                vora_delay_ms(2);
                EXPECT_EQ(vora_hal_serial_get_baud_rate(port), before);
            }
            vora_hal_serial_control_release(port);
        });
    }
}

TEST(SerialPort, FrameSettingsChangeTheCharacterTime) {
    run_on_board([] {
        Pair pair(115200, 115200);
        for(VoraHalSerialHandle* port : {pair.a, pair.b}) {
            // Both ends get the same format, so the bytes are still received correctly.
            vora_hal_serial_set_config(
                port, VoraHalSerialConfigDataBits9, VoraHalSerialConfigParityEven, VoraHalSerialConfigStopBits_2);
            EXPECT_TRUE(vora_hal_serial_is_enabled(port)); // resumed after the change
        }
        uint8_t data[20] = {};
        uint64_t start = sim::clock_now_ns();
        vora_hal_serial_tx(pair.a, data, sizeof(data), VoraWaitForever);
        ASSERT_EQ(pair.receiver.take(sizeof(data), 100).size(), sizeof(data));
        // Start bit, 9-bit word with parity, 2 stop bits: 12 bit times.
        double bit = 1e9 / vora_hal_serial_get_baud_rate(pair.a);
        // 20 characters of 12 bits at 115190 baud (about 8.68 µs per bit) take about 2.08 ms.
        EXPECT_NEAR((double)(pair.receiver.last_ns - start), sizeof(data) * 12 * bit, 20);
    });
}

TEST(SerialPort, SuspendDirectionAndClearDecideWhatIsReceived) {
    run_on_board([] {
        Pair pair(115200, 115200);
        pair.receiver.drain = false;
        // Sends text into B at 115200 and sleeps until it has fully arrived, rounded up to the
        // next millisecond.
        auto arrive = [](const char* text) {
            uint64_t done = host::uart_send(kB, (const uint8_t*)text, strlen(text), 115200);
            vora_delay_ms((uint32_t)((done - sim::clock_now_ns()) / 1000000 + 1));
        };
        vora_hal_serial_suspend(pair.b);
        EXPECT_FALSE(vora_hal_serial_is_enabled(pair.b));
        // While suspended, the port receives nothing.
        arrive("lost");
        EXPECT_FALSE(vora_hal_serial_rx_available(pair.b));

        // A port resumed with only its transmitter on waits for that one.
        vora_hal_serial_set_transfer_direction(pair.b, VoraHalSerialDirectionTx);
        vora_hal_serial_resume(pair.b);
        EXPECT_TRUE(vora_hal_serial_is_enabled(pair.b));
        arrive("also lost");
        EXPECT_FALSE(vora_hal_serial_rx_available(pair.b));

        // Switching the direction back to TxRx turns reception on without another resume.
        vora_hal_serial_set_transfer_direction(pair.b, VoraHalSerialDirectionTxRx);
        arrive("abc");
        EXPECT_TRUE(vora_hal_serial_rx_available(pair.b));
        // Clearing the receive side discards the bytes already received.
        vora_hal_serial_clear(pair.b, VoraHalSerialDirectionRx);
        EXPECT_FALSE(vora_hal_serial_rx_available(pair.b));
    });
}

TEST(SerialPort, FlowControlOnlyOnAPortWithItsPins) {
    run_on_board([] {
        for(VoraHalSerialId id : {VoraHalSerialIdUsart1, VoraHalSerialIdUsart2}) {
            VoraHalSerialHandle* port = vora_hal_serial_control_acquire(id);
            vora_hal_serial_init(port, 115200);
            vora_hal_serial_set_hw_flow_control(port, VoraHalSerialHwFlowControlRtsCts);
            // Only USART1 gets RTS and CTS in this model; USART2 stays without them after the same
            // call.
            bool has_pins = id == VoraHalSerialIdUsart1;
            EXPECT_EQ(host::uart_device(id).rts(), has_pins);
            EXPECT_EQ(host::uart_device(id).cts(), has_pins);
            vora_hal_serial_control_release(port);
        }
    });
}

TEST(SerialPort, ReleasingAReceivingPortRemovesItsHandler) {
    run_on_board([] {
        // The second round re-acquires the same port, which only works if release removed the
        // first round's handler.
        for(int round = 0; round < 2; round++) {
            VoraHalSerialHandle* port = vora_hal_serial_control_acquire(kA);
            vora_hal_serial_init(port, 115200);
            Receiver receiver;
            receiver.start(port, false); // a handler left behind would stop the second round
            host::uart_send(kA, (const uint8_t*)"ok", 2, 115200);
            EXPECT_EQ(receiver.take(2, 100).size(), 2u);
            vora_hal_serial_control_release(port);
            // The test frees the receiver's stream buffer itself after the port is released.
            vora_stream_buffer_free(receiver.buffer);
        }
    });
}

TEST(SerialPortDeath, MisuseStopsTheSystemWithItsMessage) {
    struct Case {
        const char* name;
        void (*misuse)(VoraHalSerialHandle* port);
        const char* message;
    } cases[] = {
        {"rate 9", [](VoraHalSerialHandle* p) { vora_hal_serial_set_baud_rate(p, 9); }, "vora_check failed"},
        {"rate 20000001", [](VoraHalSerialHandle* p) { vora_hal_serial_set_baud_rate(p, 20000001); },
         "vora_check failed"},
        {"data bits",
         [](VoraHalSerialHandle* p) {
             vora_hal_serial_set_config(p, (VoraHalSerialConfigDataBits)3, VoraHalSerialConfigParityNone,
                                        VoraHalSerialConfigStopBits_1);
         },
         "Serial: Invalid data bits"},
        {"parity",
         [](VoraHalSerialHandle* p) {
             vora_hal_serial_set_config(p, VoraHalSerialConfigDataBits8, (VoraHalSerialConfigParity)3,
                                        VoraHalSerialConfigStopBits_1);
         },
         "Serial: Invalid parity"},
        {"stop bits",
         [](VoraHalSerialHandle* p) {
             vora_hal_serial_set_config(p, VoraHalSerialConfigDataBits8, VoraHalSerialConfigParityNone,
                                        (VoraHalSerialConfigStopBits)4);
         },
         "Serial: Invalid stop bits"},
        {"direction", [](VoraHalSerialHandle* p) { vora_hal_serial_set_transfer_direction(p, (VoraHalSerialDirection)4); },
         "Serial: Invalid transfer direction"},
        {"null handle", [](VoraHalSerialHandle*) { vora_hal_serial_suspend(nullptr); }, "Serial: handle is NULL"},
        {"not initialized",
         [](VoraHalSerialHandle* p) {
             // After deinit, even a read-only query fails the check.
             vora_hal_serial_deinit(p);
             vora_hal_serial_is_enabled(p);
         },
         "Serial: handle is not initialized"},
        {"double init", [](VoraHalSerialHandle* p) { vora_hal_serial_init(p, 115200); }, "vora_check failed"},
        {"bad id",
         [](VoraHalSerialHandle*) {
             // The handle is built on the stack with an invalid id and never acquired.
             VoraHalSerialHandle bad{VoraHalSerialIdMax, true};
             vora_hal_serial_init(&bad, 115200);
         },
         "Invalid serial id"},
        {"empty write",
         [](VoraHalSerialHandle* p) {
             uint8_t byte = 0;
             vora_hal_serial_tx(p, &byte, 0, 10);
         },
         "vora_check failed"},
    };
    for(const Case& c : cases) {
        EXPECT_EXIT(run_on_board(
                        [&c] {
                            // Every case starts from USART1, acquired and initialised at 115200,
                            // before its misuse.
                            VoraHalSerialHandle* port = vora_hal_serial_control_acquire(kA);
                            vora_hal_serial_init(port, 115200);
                            c.misuse(port);
                        },
                        crash_options()),
                    ::testing::ExitedWithCode(2), std::string("\\[CRASH\\]\\[Test\\] ") + c.message)
            << c.name;
    }
}

} // namespace
