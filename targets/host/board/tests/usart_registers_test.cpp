// The USART registers of the desktop board as the firmware sees them: the
// rate follows BRR, PRESC and OVER8 on the kernel clock (a wrong divider
// garbles the bytes both ways), configuration bits are taken only while the
// peripheral is disabled, status flags clear by writing ones to ICR, the
// FIFOs fill and overrun, a gated port does not respond, and reception
// interrupts through the board's dispatch.
#include <gtest/gtest.h>

#include <vector>

#include "board/clock_gates.h"
#include "serial_test_support.h"
#include "models/uart/uart_endpoints.h"
#include "vora/core/kernel.h"
#include "vora_hal/bus.h"
#include "vora_hal/interrupt.h"
#include "vora_hal/regs/usart.h"
#include "vora_hal/serial_control.h"

using host::testing::run_on_board;
using serial_test::Recorder;

namespace {

constexpr VoraHalSerialId kA = VoraHalSerialIdUsart1;
constexpr VoraHalSerialId kB = VoraHalSerialIdUsart3;
constexpr uint32_t kRate = 115200;
// 160 000 000 / 115 200 is 1388.9, which rounds to 1389. The port then runs at 160 000 000 / 1389,
// which truncates to 115 190, the rate the later tests expect.
constexpr uint32_t kBrr115200 = 1389; // 160 MHz / 115200, rounded

VoraHalUsartRegs* const usart_a = VORA_HAL_USART1;
VoraHalUsartRegs* const usart_b = VORA_HAL_USART3;

// Two ports opened by the driver at one rate.
struct Ports {
    // Members are initialized in declaration order, so both ports are acquired before the
    // constructor body sets their rate.
    VoraHalSerialHandle* a = vora_hal_serial_control_acquire(kA);
    VoraHalSerialHandle* b = vora_hal_serial_control_acquire(kB);
    explicit Ports(uint32_t rate = kRate) {
        vora_hal_serial_init(a, rate);
        vora_hal_serial_init(b, rate);
    }
    ~Ports() {
        vora_hal_serial_control_release(a);
        vora_hal_serial_control_release(b);
    }
};

uint32_t isr(VoraHalUsartRegs* usart) {
    return vora_hal_reg_read(&usart->ISR);
}

// A new baud register, as the peripheral takes it: disabled, written,
// enabled again.
void write_brr(VoraHalUsartRegs* usart, uint32_t brr) {
    // Clearing UE first is needed: while UE is set, BRR is not taken, as
    // ConfigurationIsTakenOnlyWhileDisabled shows.
    vora_hal_reg_clear_bits(&usart->CR1, USART_CR1_UE);
    vora_hal_reg_write(&usart->BRR, brr);
    vora_hal_reg_set_bits(&usart->CR1, USART_CR1_UE);
}

void send(VoraHalUsartRegs* usart, const std::vector<uint8_t>& data) {
    for(uint8_t byte : data) {
        while(!(isr(usart) & USART_ISR_TXFNF)) vora_delay_ms(1);
        vora_hal_reg_write(&usart->TDR, byte);
    }
}

struct Received {
    std::vector<uint8_t> data;
    bool frame_error = false;
};

// Everything a port received until now, its flags cleared.
Received receive(VoraHalUsartRegs* usart) {
    Received got;
    // FE is read before the ICR write, because that write clears it.
    got.frame_error = isr(usart) & USART_ISR_FE;
    vora_hal_reg_write(&usart->ICR, USART_ICR_FECF | USART_ICR_NECF | USART_ICR_PECF | USART_ICR_ORECF);
    while(isr(usart) & USART_ISR_RXFNE) got.data.push_back((uint8_t)vora_hal_reg_read(&usart->RDR));
    return got;
}

// Only B's divider changes, so A always runs at 115 190. For example, 1368 gives about 116 959,
// 1.5 % fast, and still decodes; 694 doubles B's rate to 230 547, so neither side can read the
// other.
TEST(UsartRegisters, AWrongBaudRegisterGarblesBothWays) {
    struct Case {
        const char* name;
        uint32_t brr;
        bool garbled;
    } cases[] = {
        {"the divider for 115200", kBrr115200, false},
        {"1.5 % fast, within the receiver's tolerance", 1368, false},
        {"7 % slow", 1486, true},
        {"the divider for an 80 MHz kernel clock", 694, true},
        {"the divider for a 16 MHz kernel clock", 139, true},
    };
    // The patterns mix alternating, nibble and edge bits, so a wrong sampling point shows up as
    // wrong data or as a frame error.
    const std::vector<uint8_t> data = {0x55, 0xA5, 0x0F, 0xF0, 0x3C, 0x81, 0x7E, 0x00};
    for(const Case& c : cases) {
        run_on_board([&c, &data] {
            host::UartWire wire(kA, kB);
            Ports ports;
            write_brr(usart_b, c.brr);
            EXPECT_EQ(vora_hal_reg_read(&usart_b->BRR), c.brr) << c.name;

            send(usart_a, data);
            // Eight characters at 115 200 take about 0.7 ms, so 5 ms lets the whole burst arrive
            // before it is read.
            vora_delay_ms(5);
            Received at_b = receive(usart_b);
            send(usart_b, data);
            vora_delay_ms(5);
            Received at_a = receive(usart_a);

            // Both directions must agree with the case's garbled flag: with a wrong divider, B
            // samples A's bytes wrongly and A also misreads B's bytes.
            for(const Received* got : {&at_b, &at_a}) {
                const bool intact = got->data == data && !got->frame_error;
                EXPECT_EQ(!intact, c.garbled) << c.name << (got == &at_b ? ": A to B" : ": B to A");
            }
        });
    }
}

TEST(UsartRegisters, PrescalerAndOversamplingDivideTheKernelClock) {
    struct Case {
        bool over8;
        uint32_t presc;
        uint32_t brr;
        uint32_t rate; // on the 160 MHz kernel clock
    } cases[] = {
        {false, 0, 1389, 115190},
        {false, 1, 694, 115273}, // 80 MHz after the prescaler
        {true, 0, 0x0AD5, 115190}, // by 8: BRR[2:0] holds the fraction shifted right
        {false, 11, 65, 9615}, // 256: 625 kHz
        {false, 15, 65, 9615}, // above 11 divides as 11 does
    };
    for(const Case& c : cases) {
        run_on_board([&c] {
            Ports ports;
            vora_hal_reg_clear_bits(&usart_a->CR1, USART_CR1_UE);
            vora_hal_reg_modify(&usart_a->CR1, USART_CR1_OVER8, c.over8 ? USART_CR1_OVER8 : 0U);
            vora_hal_reg_write(&usart_a->PRESC, c.presc);
            vora_hal_reg_write(&usart_a->BRR, c.brr);
            vora_hal_reg_set_bits(&usart_a->CR1, USART_CR1_UE);
            // The line's rate is read from the board's model of the port, not from a register, so
            // it shows what the wire actually carries.
            EXPECT_EQ(host::uart_line(kA).baud_rate, c.rate) << c.presc << " " << c.brr;
        });
    }
}

TEST(UsartRegisters, ConfigurationIsTakenOnlyWhileDisabled) {
    run_on_board([] {
        Recorder peer;
        Ports ports;
        host::uart_attach(kA, &peer);
        const uint32_t cr1 = vora_hal_reg_read(&usart_a->CR1);
        ASSERT_TRUE(cr1 & USART_CR1_UE);

        // Enabled: the rate, the word length and the stop bits stay.
        vora_hal_reg_write(&usart_a->BRR, 694);
        vora_hal_reg_write(&usart_a->PRESC, 3);
        // With UE set, none of these four writes has any effect; the checks that follow find the
        // values the driver set.
        vora_hal_reg_set_bits(&usart_a->CR1, USART_CR1_M0 | USART_CR1_PCE);
        vora_hal_reg_modify(&usart_a->CR2, USART_CR2_STOP_Msk, USART_CR2_STOP_2);
        EXPECT_EQ(vora_hal_reg_read(&usart_a->BRR), kBrr115200);
        EXPECT_EQ(vora_hal_reg_read(&usart_a->PRESC), 0u);
        EXPECT_EQ(vora_hal_reg_read(&usart_a->CR1), cr1);
        EXPECT_EQ(vora_hal_reg_read(&usart_a->CR2) & USART_CR2_STOP_Msk, USART_CR2_STOP_1);
        host::UartLine line = host::uart_line(kA);
        EXPECT_EQ(line.baud_rate, 115190u);
        EXPECT_EQ(line.word_bits, 8);
        // Two half bits means one stop bit, the frame the driver set up.
        EXPECT_EQ(line.stop_half_bits, 2);

        // Disabled: all of them are taken.
        vora_hal_reg_clear_bits(&usart_a->CR1, USART_CR1_UE);
        vora_hal_reg_write(&usart_a->BRR, 694);
        vora_hal_reg_set_bits(&usart_a->CR1, USART_CR1_M0 | USART_CR1_PCE);
        vora_hal_reg_modify(&usart_a->CR2, USART_CR2_STOP_Msk, USART_CR2_STOP_2);
        vora_hal_reg_set_bits(&usart_a->CR1, USART_CR1_UE);
        line = host::uart_line(kA);
        // 160 000 000 / 694 truncates to 230 547. M0 with PCE gives a nine-bit word that includes
        // the parity bit, and STOP_2 gives four half bits, which is two stop bits.
        EXPECT_EQ(line.baud_rate, 230547u);
        EXPECT_EQ(line.word_bits, 9);
        EXPECT_EQ(line.parity, 1);
        EXPECT_EQ(line.stop_half_bits, 4);
    });
}

TEST(UsartRegisters, ErrorFlagsClearByWritingOnesToIcr) {
    struct Case {
        host::UartFault fault;
        uint32_t flag;
        uint32_t clear;
    } cases[] = {
        {host::UartFault::Noise, USART_ISR_NE, USART_ICR_NECF},
        {host::UartFault::Frame, USART_ISR_FE, USART_ICR_FECF},
        {host::UartFault::Parity, USART_ISR_PE, USART_ICR_PECF},
    };
    for(const Case& c : cases) {
        run_on_board([&c] {
            Ports ports;
            const uint8_t byte = 0x42;
            // The byte arrives at B with only the case's fault injected, so only the matching flag
            // is expected.
            host::uart_send(kB, &byte, 1, kRate, c.fault);
            vora_delay_ms(1);
            ASSERT_TRUE(isr(usart_b) & c.flag);
            vora_hal_reg_write(&usart_b->ISR, 0); // read-only
            // Writes every one of the three clear bits except the case's own, to show that each
            // clear bit affects only its own flag.
            vora_hal_reg_write(&usart_b->ICR, ~c.clear & (USART_ICR_NECF | USART_ICR_FECF | USART_ICR_PECF));
            EXPECT_TRUE(isr(usart_b) & c.flag) << "other clear bits leave it";
            vora_hal_reg_write(&usart_b->ICR, c.clear);
            EXPECT_FALSE(isr(usart_b) & c.flag);
            // Clearing the error leaves the received byte in RDR, and reading it empties the FIFO.
            EXPECT_EQ(vora_hal_reg_read(&usart_b->RDR), byte);
            EXPECT_FALSE(isr(usart_b) & USART_ISR_RXFNE);
        });
    }
}

TEST(UsartRegisters, TheReceiveFifoFillsThenOverruns) {
    run_on_board([] {
        Ports ports;
        const uint8_t data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        // Eight bytes fill the receive FIFO: RXFF is set and ORE is still clear.
        host::uart_send(kB, data, 8, kRate);
        vora_delay_ms(2);
        EXPECT_EQ(isr(usart_b) & (USART_ISR_RXFNE | USART_ISR_RXFF | USART_ISR_ORE), USART_ISR_RXFNE | USART_ISR_RXFF);
        host::uart_send(kB, data + 8, 1, kRate);
        vora_delay_ms(1);
        EXPECT_TRUE(isr(usart_b) & USART_ISR_ORE);
        vora_hal_reg_write(&usart_b->ICR, USART_ICR_ORECF);
        EXPECT_FALSE(isr(usart_b) & USART_ISR_ORE);
        // The ninth byte is lost; a flush request empties the FIFO.
        EXPECT_EQ(vora_hal_reg_read(&usart_b->RDR), 1u);
        vora_hal_reg_write(&usart_b->RQR, USART_RQR_RXFRQ);
        EXPECT_FALSE(isr(usart_b) & (USART_ISR_RXFNE | USART_ISR_RXFF));
    });
}

TEST(UsartRegisters, TransmitFlagsFollowTheFifoAndTheLine) {
    run_on_board([] {
        Recorder peer;
        Ports ports;
        host::uart_attach(kA, &peer);
        EXPECT_EQ(isr(usart_a) & (USART_ISR_TXFNF | USART_ISR_TC | USART_ISR_TEACK | USART_ISR_REACK),
            USART_ISR_TXFNF | USART_ISR_TC | USART_ISR_TEACK | USART_ISR_REACK);
        // One character on the wire and eight in the FIFO fill it.
        for(uint8_t i = 0; i < 9; i++) vora_hal_reg_write(&usart_a->TDR, i);
        EXPECT_EQ(isr(usart_a) & (USART_ISR_TXFNF | USART_ISR_TC), 0u);
        // A character takes about 86.8 µs at 115 200, so 1 ms is enough for all nine to leave.
        vora_delay_ms(1); // about eleven character times
        EXPECT_EQ(isr(usart_a) & (USART_ISR_TXFNF | USART_ISR_TC), USART_ISR_TXFNF | USART_ISR_TC);
        EXPECT_EQ(peer.bytes.size(), 9u);
        // Without the transmitter, nothing leaves.
        vora_hal_reg_clear_bits(&usart_a->CR1, USART_CR1_TE);
        // TEACK follows TE, so it drops as soon as the transmitter is switched off.
        EXPECT_FALSE(isr(usart_a) & USART_ISR_TEACK);
        vora_hal_reg_write(&usart_a->TDR, 0x77);
        vora_delay_ms(1);
        EXPECT_EQ(peer.bytes.size(), 9u);
    });
}

TEST(UsartRegisters, AGatedPortDoesNotRespond) {
    run_on_board([] {
        Recorder peer;
        Ports ports;
        host::uart_attach(kA, &peer);
        const uint32_t cr1 = vora_hal_reg_read(&usart_a->CR1);
        vora_hal_bus_disable(VoraHalBusUSART1);
        // With its clock gated the port reads as zero and ignores writes, so the 0x31 below never
        // reaches the peer.
        EXPECT_EQ(vora_hal_reg_read(&usart_a->CR1), 0u);
        EXPECT_EQ(isr(usart_a), 0u);
        vora_hal_reg_write(&usart_a->TDR, 0x31);
        vora_delay_ms(1);
        EXPECT_TRUE(peer.bytes.empty());
        // The clock back: the registers kept their values and the port sends.
        vora_hal_bus_enable(VoraHalBusUSART1);
        // Re-enabling the clock brings back the CR1 value from before gating, so the port sends
        // again with no new setup.
        EXPECT_EQ(vora_hal_reg_read(&usart_a->CR1), cr1);
        vora_hal_reg_write(&usart_a->TDR, 0x32);
        vora_delay_ms(1);
        ASSERT_EQ(peer.bytes.size(), 1u);
        EXPECT_EQ(peer.bytes[0].value, 0x32);
        EXPECT_EQ(peer.bytes[0].baud_rate, 115190u);
    });
}

TEST(UsartRegisters, ReceptionInterruptsThroughTheDispatchWhenEnabled) {
    struct Context {
        std::vector<uint8_t> bytes;
        uint32_t calls = 0;
    };
    for(bool enabled : {false, true}) {
        run_on_board([enabled] {
            Ports ports;
            Context context;
            vora_hal_interrupt_set_isr(
                VoraHalInterruptIdUsart3,
                [](void* c) {
                    Context* self = (Context*)c;
                    self->calls++;
                    while(isr(usart_b) & USART_ISR_RXFNE) self->bytes.push_back((uint8_t)vora_hal_reg_read(&usart_b->RDR));
                },
                &context);
            if(enabled) vora_hal_reg_set_bits(&usart_b->CR1, USART_CR1_RXFNEIE);
            const uint8_t data[3] = {7, 8, 9};
            host::uart_send(kB, data, sizeof(data), kRate);
            vora_delay_ms(2);
            if(enabled) {
                EXPECT_EQ(context.bytes, std::vector<uint8_t>(data, data + 3));
                EXPECT_GE(context.calls, 1u);
            } else {
                EXPECT_EQ(context.calls, 0u);
                // With RXFNEIE clear nothing is dispatched, and the bytes wait in the FIFO.
                EXPECT_TRUE(isr(usart_b) & USART_ISR_RXFNE);
            }
            vora_hal_reg_clear_bits(&usart_b->CR1, USART_CR1_RXFNEIE);
            // The handler is removed before the lambda returns, because `context` lives on this
            // stack and would be gone afterwards.
            vora_hal_interrupt_set_isr(VoraHalInterruptIdUsart3, nullptr, nullptr);
        });
    }
}

} // namespace
