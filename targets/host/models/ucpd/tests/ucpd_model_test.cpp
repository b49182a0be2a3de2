// UCPD1 and GPDMA1 models at register level: what the PD sink relies on.
// Type-C events only while detection is on, reception through an armed DMA
// channel (overrun without one), transmission pulled by the DMA (underrun
// when it runs short), write-one-to-clear flags and interrupts only for
// enabled flags.
#include <gtest/gtest.h>

#include <vector>

#include "testing/board_fixture.h"
#include "models/ucpd/ucpd_model.h"
#include "models/ucpd/usbc_source.h"
#include "vora/core/kernel.h"
#include "vora_hal/interrupt.h"
#include "vora_hal/regs/gpdma.h"
#include "vora_hal/regs/ucpd.h"

using host::testing::run_on_board;

namespace {

VoraHalUcpdRegs* const ucpd = VORA_HAL_UCPD1;
// GPDMA1 channel numbers used for the receive and transmit paths.
constexpr uint32_t kRx = 3;
constexpr uint32_t kTx = 4;

uint32_t irq_count;

// Clearing every flag through ICR makes the model's flags_ & imr_ test false, so the same flags do
// not raise the interrupt again.
void count_irq(void*) {
    irq_count++;
    // Clear everything so the line goes quiet.
    vora_hal_reg_write(&ucpd->ICR, 0xFFFFFFFF);
}

void enable_sink() {
    // RXORDSETEN 0x009 sets bits 0 and 3. deliver checks bit 0 for ordered set 0, and
    // deliver_hard_reset checks bit 3.
    vora_hal_reg_write(&ucpd->CFG1, UCPD_CFG1_UCPDEN | (0x009U << UCPD_CFG1_RXORDSETEN_Pos));
    // CCENABLE 3 enables CC1 (bit 0) and CC2 (bit 1). The model's vstate also requires ANAMODE.
    vora_hal_reg_write(&ucpd->CR, UCPD_CR_ANAMODE | (3U << UCPD_CR_CCENABLE_Pos));
}

void arm(uint32_t channel, bool to_peripheral, const volatile void* source, volatile void* destination, uint32_t size) {
    VoraHalGpdmaChannelRegs* ch = VORA_HAL_GPDMA1_CHANNEL(channel);
    // Resetting first clears EN and the flags left from an earlier arm.
    vora_hal_reg_write(&ch->CCR, GPDMA_CCR_RESET);
    // The memory side increments while the peripheral data register stays fixed. Memory is the
    // source for transmission and the destination for reception.
    vora_hal_reg_write(&ch->CTR1, to_peripheral ? GPDMA_CTR1_SINC : GPDMA_CTR1_DINC);
    vora_hal_reg_write(&ch->CTR2, to_peripheral ? (GPDMA1_REQUEST_UCPD1_TX | GPDMA_CTR2_DREQ) : GPDMA1_REQUEST_UCPD1_RX);
    vora_hal_reg_write_address(&ch->CSAR, source);
    vora_hal_reg_write_address(&ch->CDAR, destination);
    vora_hal_reg_write(&ch->CBR1, size);
    // EN is written last, so the channel serves requests only once its pointers and count are set.
    vora_hal_reg_write(&ch->CCR, GPDMA_CCR_EN);
}

} // namespace

TEST(UcpdModel, TypeCEventsFollowDetectionAndTheAttachedLine) {
    run_on_board([] {
        host::UcpdModel& model = host::UcpdModel::instance();
        host::UsbcSourceOptions options;
        options.behaviour = host::UsbcSourceOptions::Behaviour::TypeCOnly;
        options.cc_line = 2;
        options.rp_level = 2;
        options.drive_charger = false;
        host::UsbcSource source(options);
        source.plug();
        // 20 ms covers the model's 5 ms Type-C debounce.
        vora_delay_ms(20);
        // UCPDEN is still clear, so vstate reports 0 on both lines and no event is pending.
        EXPECT_EQ(vora_hal_reg_read(&ucpd->SR), 0u); // the peripheral is off
        enable_sink();
        vora_delay_ms(20);
        uint32_t sr = vora_hal_reg_read(&ucpd->SR);
        EXPECT_EQ(sr & (UCPD_SR_TYPECEVT1 | UCPD_SR_TYPECEVT2), UCPD_SR_TYPECEVT2);
        EXPECT_EQ((sr >> UCPD_SR_TYPEC_VSTATE_CC1_Pos) & 3, 0u);
        EXPECT_EQ((sr >> UCPD_SR_TYPEC_VSTATE_CC2_Pos) & 3, 2u);
        vora_hal_reg_write(&ucpd->ICR, UCPD_SR_TYPECEVT2);
        EXPECT_EQ(vora_hal_reg_read(&ucpd->SR) & UCPD_SR_TYPECEVT2, 0u);
        // Detection paused: unplugging raises nothing until it is on again.
        vora_hal_reg_set_bits(&ucpd->CR, UCPD_CR_CC1TCDIS | UCPD_CR_CC2TCDIS);
        // With both TCDIS bits set, typec_check skips both lines, and CC2's reported state stays
        // 2.
        source.unplug();
        vora_delay_ms(20);
        EXPECT_EQ(vora_hal_reg_read(&ucpd->SR) & UCPD_SR_TYPECEVT2, 0u);
        vora_hal_reg_clear_bits(&ucpd->CR, UCPD_CR_CC1TCDIS | UCPD_CR_CC2TCDIS);
        vora_delay_ms(20);
        // Clearing TCDIS writes CR, which schedules a check. CC2 now reads 0 against the reported
        // 2, which raises the event.
        EXPECT_NE(vora_hal_reg_read(&ucpd->SR) & UCPD_SR_TYPECEVT2, 0u);
        (void)model;
    });
}

TEST(UcpdModel, ReceptionGoesThroughTheArmedChannelOrOverruns) {
    run_on_board([] {
        host::UcpdModel& model = host::UcpdModel::instance();
        host::UsbcSourceOptions options;
        options.behaviour = host::UsbcSourceOptions::Behaviour::TypeCOnly;
        options.drive_charger = false;
        host::UsbcSource source(options);
        source.plug();
        enable_sink();
        vora_delay_ms(20);
        vora_hal_reg_write(&ucpd->ICR, 0xFFFFFFFF);
        // Not listening: nothing is received.
        EXPECT_FALSE(model.deliver(0, {1, 2, 3}));
        // Besides PHYRXEN, deliver needs the source on the line that PHYCCSEL selects.
        vora_hal_reg_set_bits(&ucpd->CR, UCPD_CR_PHYRXEN);

        uint8_t buffer[8] = {};
        arm(kRx, false, &ucpd->RXDR, buffer, 4);
        // Each byte is taken out of RXDR by a channel beat. That read clears the model's full
        // flag, so no overrun is raised.
        EXPECT_TRUE(model.deliver(0, {1, 2, 3}));
        // 2 ms covers the 200 µs preamble plus 3 × 33 µs of bytes.
        vora_delay_ms(2);
        uint32_t sr = vora_hal_reg_read(&ucpd->SR);
        EXPECT_NE(sr & UCPD_SR_RXORDDET, 0u);
        EXPECT_NE(sr & UCPD_SR_RXMSGEND, 0u);
        EXPECT_EQ(sr & UCPD_SR_RXOVR, 0u);
        EXPECT_EQ(vora_hal_reg_read(&ucpd->RX_PAYSZ), 3u);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{1, 2, 3, 0}));
        VoraHalGpdmaChannelRegs* rx = VORA_HAL_GPDMA1_CHANNEL(kRx);
        // A block of 4 minus 3 beats leaves BNDT at 1.
        EXPECT_EQ(vora_hal_reg_read(&rx->CBR1) & GPDMA_CBR1_BNDT_Msk, 1u);

        // Two more bytes than the block: the rest overruns.
        vora_hal_reg_write(&ucpd->ICR, 0xFFFFFFFF);
        // Trace: 9 takes the last slot, and the channel completes and disables. 8 then finds no
        // channel and stays unread in RXDR, so 7 sets RXOVR.
        EXPECT_TRUE(model.deliver(0, {9, 8, 7}));
        vora_delay_ms(2);
        sr = vora_hal_reg_read(&ucpd->SR);
        EXPECT_NE(sr & UCPD_SR_RXOVR, 0u);
        EXPECT_EQ(buffer[3], 9);
        EXPECT_EQ(buffer[4], 0); // never written past the block
        EXPECT_NE(vora_hal_reg_read(&rx->CSR) & GPDMA_CSR_TCF, 0u);
        EXPECT_EQ(vora_hal_reg_read(&rx->CCR) & GPDMA_CCR_EN, 0u);
    });
}

TEST(UcpdModel, TransmissionIsPulledByTheChannelAndRaisesEnabledInterrupts) {
    run_on_board([] {
        host::UcpdModel& model = host::UcpdModel::instance();
        irq_count = 0;
        vora_hal_interrupt_set_isr(VoraHalInterruptIdUCPD1, count_irq, nullptr);
        enable_sink();
        const uint8_t message[4] = {0x41, 0x10, 0xAA, 0x55};
        // Each beat reads the next message byte and writes TXDR, which appends it to the model's
        // pending bytes.
        arm(kTx, true, message, &ucpd->TXDR, 4);
        vora_hal_reg_write(&ucpd->TX_ORDSET, UCPD_ORDSET_SOP);
        vora_hal_reg_write(&ucpd->TX_PAYSZ, 4);
        vora_hal_reg_set_bits(&ucpd->CR, UCPD_CR_TXSEND);
        // The model stores CR with TXSEND cleared and starts the transmission within this write.
        EXPECT_EQ(vora_hal_reg_read(&ucpd->CR) & UCPD_CR_TXSEND, 0u); // clears itself
        vora_delay_ms(2);
        // The message is recorded after 200 µs + 4 × 33 µs = 332 µs.
        ASSERT_EQ(model.sent().size(), 1u);
        EXPECT_EQ(model.sent()[0], (std::vector<uint8_t>{0x41, 0x10, 0xAA, 0x55}));
        EXPECT_NE(vora_hal_reg_read(&ucpd->SR) & UCPD_SR_TXMSGSENT, 0u);
        EXPECT_EQ(irq_count, 0u); // TXMSGSENT is not enabled
        // TXMSGSENT is already pending, so this IMR write raises the interrupt at once. The
        // handler then clears all flags.
        vora_hal_reg_write(&ucpd->IMR, UCPD_SR_TXMSGSENT | UCPD_SR_TXUND);
        vora_delay_ms(1);
        EXPECT_EQ(irq_count, 1u);

        // The channel holds two bytes of four: underrun, nothing sent.
        arm(kTx, true, message, &ucpd->TXDR, 2);
        // Two beats succeed, and the third finds the channel disabled. Two bytes against TX_PAYSZ
        // 4 sets TXUND, which IMR enables.
        vora_hal_reg_set_bits(&ucpd->CR, UCPD_CR_TXSEND);
        vora_delay_ms(2);
        EXPECT_EQ(irq_count, 2u);
        EXPECT_EQ(model.sent().size(), 1u);
    });
}
