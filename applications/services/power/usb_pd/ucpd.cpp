// UCPD1 and its two GPDMA channels: set-up, reception, transmission and the
// interrupt routine, which acknowledges received messages with GoodCRC.
#include "power_usb_pd_i.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/log.h"
#include "vora/core/message_queue.h"
#include "vora_hal/bus.h"
#include "vora_hal/dma.h"
#include "vora_hal/gpio.h"
#include "vora_hal/interrupt.h"
#include "vora_hal/regs/gpdma.h"
#include "vora_hal/regs/ucpd.h"

namespace {

// The single UCPD instance that every function here drives; no function takes the peripheral as an
// argument.
VoraHalUcpdRegs* const ucpd = VORA_HAL_UCPD1;

// Message interrupts are needed only while a line is attached: ucpd_rx_attach unmasks them and
// ucpd_rx_detach masks them again, while the Type-C and hard reset interrupts set by ucpd_init
// stay on.
constexpr uint32_t kRxIrqs = UCPD_SR_RXORDDET | UCPD_SR_RXMSGEND | UCPD_SR_TXMSGSENT | UCPD_SR_TXMSGDISC;
// Type-C detection settles within a few tens of milliseconds of enabling.
constexpr uint32_t kFirstTypecEventTimeoutMs = 200;

// Suspends a running channel before resetting it, so an active transfer halts first; a channel
// that is already disabled is reset directly. Afterwards the channel only runs again through
// dma_start.
void dma_stop(uint32_t channel) {
    VoraHalGpdmaChannelRegs* ch = VORA_HAL_GPDMA1_CHANNEL(channel);
    if(vora_hal_reg_read(&ch->CCR) & GPDMA_CCR_EN) {
        vora_hal_reg_set_bits(&ch->CCR, GPDMA_CCR_SUSP);
    }
    vora_hal_reg_set_bits(&ch->CCR, GPDMA_CCR_RESET);
}

// The fixed part of a channel's set-up, done once per channel in ucpd_init. It picks the direction
// and the UCPD1 request line, and writes CCR without EN so the channel stays stopped.
void dma_configure(uint32_t channel, bool to_peripheral) {
    VoraHalGpdmaChannelRegs* ch = VORA_HAL_GPDMA1_CHANNEL(channel);
    // Single-byte beats; memory side incrementing.
    vora_hal_reg_write(&ch->CTR1, to_peripheral ? GPDMA_CTR1_SINC : GPDMA_CTR1_DINC);
    vora_hal_reg_write(
        &ch->CTR2, to_peripheral ? (GPDMA1_REQUEST_UCPD1_TX | GPDMA_CTR2_DREQ) : GPDMA1_REQUEST_UCPD1_RX);
    vora_hal_reg_write(&ch->CCR, GPDMA_CCR_PRIO_HIGH);
}

// The per-transfer part. The count is masked to the BNDT field, and CCR with EN is written last so
// that the addresses and count are in place before the channel runs.
void dma_start(uint32_t channel, const volatile void* source, volatile void* destination, uint32_t size) {
    VoraHalGpdmaChannelRegs* ch = VORA_HAL_GPDMA1_CHANNEL(channel);
    vora_hal_reg_write_address(&ch->CSAR, source);
    vora_hal_reg_write_address(&ch->CDAR, destination);
    vora_hal_reg_write(&ch->CBR1, size & GPDMA_CBR1_BNDT_Msk);
    vora_hal_reg_write(&ch->CCR, GPDMA_CCR_PRIO_HIGH | GPDMA_CCR_EN);
}

// Always targets the start of the shared rx_msg data, with room for PD_MESSAGE_MAX_SIZE bytes;
// ucpd_irq_rx_end stops the channel at the message end and re-arms it.
void rx_arm(PowerUsbPd* usb_pd) {
    dma_start(usb_pd->rx_dma_ch, &ucpd->RXDR, usb_pd->rx_msg.rx_done.data, sizeof(usb_pd->rx_msg.rx_done.data));
}

// Acknowledgement rule: SOP messages from a source acting as DFP, of a
// defined control or data type other than GoodCRC.
bool pd_is_ack_required(PowerUsbPd* usb_pd, uint8_t ord_set, const uint8_t* data) {
    if(ord_set != PdOrdSetSOP0) return false;
    const PdHeaderSop0 header = pd_header_decode(pd_get16(data));
    if(header.power_role != PdPowerRoleSrc || header.data_role != PdDataRoleDFP) return false;
    // Records the source's revision as a side effect, so that the GoodCRC built next by
    // pd_send_goodcrc answers with that same revision.
    usb_pd->src_rev_id = header.revision;
    // With no data objects this is a control message, and types from 2 up to PdMsgControlMax are
    // acknowledged. With objects, data types from 1 below PdMsgDataMax are acknowledged, plus the
    // vendor type.
    if(header.nb_objects == 0) return header.msg_type >= 2 && header.msg_type < PdMsgControlMax;
    return (header.msg_type >= 1 && header.msg_type < PdMsgDataMax) || header.msg_type == PdMsgVendor;
}

// From the interrupt routine. A GoodCRC is only sent on an idle transmitter.
bool pd_send_goodcrc(PowerUsbPd* usb_pd, uint8_t msg_id) {
    // A zero timeout never blocks, as the interrupt routine cannot wait. A busy transmitter makes
    // the caller drop the message. The semaphore is given back on TXMSGSENT or TXMSGDISC in
    // ucpd_irq_handler.
    if(vora_semaphore_acquire(usb_pd->tx_idle_sem, 0) != VoraStatusOk) return false;
    // Positional fields, so their order must match PdHeaderSop0. The header echoes the received
    // msg_id and carries no data objects, hence tx_len of 2.
    const PdHeaderSop0 header = {
        PdMsgGoodCrc, PdDataRoleUFP, usb_pd->src_rev_id, PdPowerRoleSnk, msg_id, 0, 0};
    pd_put16(usb_pd->tx_buf, pd_header_encode(header));
    usb_pd->tx_len = 2;
    usb_pd->tx_ord_set = PdOrdSetSOP0;
    ucpd_transmit(usb_pd);
    return true;
}

// Runs on RXMSGEND. It stops the receive channel before reading, queues either an error event or
// the message with a zero timeout, and re-arms reception last on every path.
void ucpd_irq_rx_end(PowerUsbPd* usb_pd) {
    const uint32_t sr = vora_hal_reg_read(&ucpd->SR);
    dma_stop(usb_pd->rx_dma_ch);
    const bool overrun = sr & UCPD_SR_RXOVR;
    // The overrun flag is cleared here explicitly, and an overrun is reported like RXERR.
    if(overrun) vora_hal_reg_write(&ucpd->ICR, UCPD_SR_RXOVR);
    if((sr & UCPD_SR_RXERR) || overrun) {
        PdMessage message = {.event = PdEventIdRxError};
        vora_message_queue_put(usb_pd->message_queue, &message, 0);
    } else {
        PdMessage* message = &usb_pd->rx_msg;
        message->event = PdEventIdRxDone;
        message->rx_done.ord_set_type = usb_pd->rx_irq_ord_set;
        const uint32_t size = vora_hal_reg_read(&ucpd->RX_PAYSZ) & 0x3FF;
        // Sizes beyond the buffer are stored as PD_MESSAGE_MAX_SIZE + 1, so the thread side can
        // tell an oversized message from a full one without uint8_t wrapping. A size of 300 would
        // otherwise become 44.
        message->rx_done.size = (uint8_t)(size > PD_MESSAGE_MAX_SIZE ? PD_MESSAGE_MAX_SIZE + 1 : size);
        const uint8_t* data = message->rx_done.data;
        // Fewer than two bytes leave no header to decode, so such a message is queued without a
        // GoodCRC.
        const bool ack = size >= 2 && pd_is_ack_required(usb_pd, usb_pd->rx_irq_ord_set, data);
        // A message that can be neither queued nor acknowledged is dropped;
        // the source sends it again.
        if(ack) {
            // Queue space is checked before the GoodCRC goes out, so a message is not acknowledged
            // and then lost.
            if(vora_message_queue_get_space(usb_pd->message_queue) &&
               pd_send_goodcrc(usb_pd, pd_header_decode(pd_get16(data)).msg_id)) {
                vora_message_queue_put(usb_pd->message_queue, message, 0);
            }
        } else {
            vora_message_queue_put(usb_pd->message_queue, message, 0);
        }
    }
    rx_arm(usb_pd);
}

// All checks use the one SR snapshot taken on entry, and each flag is cleared in ICR before it is
// handled.
void ucpd_irq_handler(void* context) {
    PowerUsbPd* usb_pd = (PowerUsbPd*)context;
    const uint32_t sr = vora_hal_reg_read(&ucpd->SR);
    if(sr & (UCPD_SR_TYPECEVT1 | UCPD_SR_TYPECEVT2)) {
        vora_hal_reg_write(&ucpd->ICR, UCPD_SR_TYPECEVT1 | UCPD_SR_TYPECEVT2);
        uint8_t cc1 = 0;
        uint8_t cc2 = 0;
        ucpd_read_cc(&cc1, &cc2);
        // Detection stays paused after each event until ucpd_cc_detection_resume is called.
        ucpd_cc_detection_pause();
        // Packs both states into one byte so that a repeat of the last pair queues nothing. For
        // example, cc1 2 and cc2 0 give 8.
        const uint8_t state = (uint8_t)(cc1 * 4 + cc2);
        if(state != usb_pd->cc_irq_last) {
            usb_pd->cc_irq_last = state;
            PdMessage message = {.event = PdEventIdCCState};
            message.cc_state.cc1 = cc1;
            message.cc_state.cc2 = cc2;
            vora_message_queue_put(usb_pd->message_queue, &message, 0);
        }
    }
    if(sr & UCPD_SR_TXMSGSENT) {
        vora_hal_reg_write(&ucpd->ICR, UCPD_SR_TXMSGSENT);
        vora_semaphore_release(usb_pd->tx_idle_sem);
    }
    if(sr & UCPD_SR_RXORDDET) {
        vora_hal_reg_write(&ucpd->ICR, UCPD_SR_RXORDDET);
        // Saved for ucpd_irq_rx_end. RXORDDET is tested before RXMSGEND, so when both are in one
        // snapshot the ordered set is already stored.
        usb_pd->rx_irq_ord_set = (uint8_t)(vora_hal_reg_read(&ucpd->RX_ORDSET) & UCPD_RX_ORDSET_RXORDSET_Msk);
    }
    if(sr & UCPD_SR_RXMSGEND) {
        vora_hal_reg_write(&ucpd->ICR, UCPD_SR_RXMSGEND);
        ucpd_irq_rx_end(usb_pd);
    }
    if(sr & UCPD_SR_RXHRSTDET) {
        vora_hal_reg_write(&ucpd->ICR, UCPD_SR_RXHRSTDET);
        PdMessage message = {.event = PdEventIdHrst};
        vora_message_queue_put(usb_pd->message_queue, &message, 0);
    }
    if(sr & UCPD_SR_TXMSGDISC) {
        // The message was discarded for an incoming one: the transmitter is free.
        vora_hal_reg_write(&ucpd->ICR, UCPD_SR_TXMSGDISC);
        vora_semaphore_release(usb_pd->tx_idle_sem);
    }
}

} // namespace

// CFG1 is written while UCPDEN is clear, and only then is the peripheral enabled and CC sensing
// turned on. The first Type-C event is polled for up to 200 ms and cleared; the interrupt is
// installed only afterwards, so that event is never queued.
void ucpd_init(PowerUsbPd* usb_pd) {
    vora_hal_gpio_init(&gpio_ucpd_cc1, GpioModeAnalog, GpioPullNo, GpioSpeedLow);
    vora_hal_gpio_init(&gpio_ucpd_cc2, GpioModeAnalog, GpioPullNo, GpioSpeedLow);
    vora_hal_bus_enable(VoraHalBusUCPD1);
    vora_hal_bus_enable(VoraHalBusCRC);

    vora_hal_reg_clear_bits(&ucpd->CFG1, UCPD_CFG1_UCPDEN);
    vora_hal_reg_write(
        &ucpd->CFG1,
        (1U << UCPD_CFG1_PSC_UCPDCLK_Pos) | (9U << UCPD_CFG1_TRANSWIN_Pos) | (14U << UCPD_CFG1_IFRGAP_Pos) |
            (13U << UCPD_CFG1_HBITCLKDIV_Pos));
    vora_hal_reg_clear_bits(&ucpd->CR, UCPD_CR_FRSRXEN);

    vora_check(vora_hal_dma_allocate_gpdma_channel(&usb_pd->rx_dma_ch));
    vora_check(vora_hal_dma_allocate_gpdma_channel(&usb_pd->tx_dma_ch));
    dma_configure(usb_pd->rx_dma_ch, false);
    dma_configure(usb_pd->tx_dma_ch, true);

    // Only Type-C events and hard reset detection are unmasked at this point; message interrupts
    // wait for ucpd_rx_attach.
    vora_hal_reg_write(&ucpd->IMR, UCPD_SR_TYPECEVT1 | UCPD_SR_TYPECEVT2 | UCPD_SR_RXHRSTDET);
    // SOP and Hard Reset are received.
    vora_hal_reg_modify(&ucpd->CFG1, UCPD_CFG1_RXORDSETEN_Msk, 0x009U << UCPD_CFG1_RXORDSETEN_Pos);
    vora_hal_reg_set_bits(&VORA_HAL_PWR_UCPD->UCPDR, PWR_UCPDR_UCPD_DBDIS);
    vora_hal_reg_set_bits(&ucpd->CFG1, UCPD_CFG1_UCPDEN);
    vora_hal_reg_modify(
        &ucpd->CR,
        UCPD_CR_CCENABLE_Msk | UCPD_CR_ANASUBMODE_Msk | UCPD_CR_ANAMODE,
        (3U << UCPD_CR_CCENABLE_Pos) | (1U << UCPD_CR_ANASUBMODE_Pos) | UCPD_CR_ANAMODE);
    vora_hal_reg_set_bits(&ucpd->CFG1, UCPD_CFG1_RXDMAEN | UCPD_CFG1_TXDMAEN);

    // Polls every 1 ms. A timeout only logs a warning, and initialisation goes on.
    const uint32_t start = vora_get_tick();
    while(!(vora_hal_reg_read(&ucpd->SR) & (UCPD_SR_TYPECEVT1 | UCPD_SR_TYPECEVT2))) {
        if(vora_get_tick() - start >= vora_ms_to_ticks(kFirstTypecEventTimeoutMs)) {
            VORA_LOG_W(USB_PD_TAG, "No Type-C event");
            break;
        }
        vora_delay_ms(1);
    }
    vora_hal_reg_write(&ucpd->ICR, UCPD_SR_TYPECEVT1 | UCPD_SR_TYPECEVT2);

    vora_hal_interrupt_set_isr_ex(VoraHalInterruptIdUCPD1, VoraHalInterruptPriorityHighest, ucpd_irq_handler, usb_pd);
}

void ucpd_read_cc(uint8_t* cc1, uint8_t* cc2) {
    const uint32_t sr = vora_hal_reg_read(&ucpd->SR);
    *cc1 = (uint8_t)((sr >> UCPD_SR_TYPEC_VSTATE_CC1_Pos) & UCPD_TYPEC_VSTATE_MASK);
    *cc2 = (uint8_t)((sr >> UCPD_SR_TYPEC_VSTATE_CC2_Pos) & UCPD_TYPEC_VSTATE_MASK);
}

void ucpd_cc_detection_pause(void) {
    vora_hal_reg_set_bits(&ucpd->CR, UCPD_CR_CC1TCDIS | UCPD_CR_CC2TCDIS);
}

void ucpd_cc_detection_resume(void) {
    vora_hal_reg_clear_bits(&ucpd->CR, UCPD_CR_CC1TCDIS | UCPD_CR_CC2TCDIS);
}

void ucpd_send_hard_reset(void) {
    vora_hal_reg_set_bits(&ucpd->CR, UCPD_CR_TXHRST);
}

// Kept separate from ucpd_rx_attach, which arms DMA and interrupts but does not set PHYRXEN;
// ucpd_rx_detach clears it.
void ucpd_rx_enable(void) {
    vora_hal_reg_set_bits(&ucpd->CR, UCPD_CR_PHYRXEN);
}

void ucpd_rx_attach(PowerUsbPd* usb_pd, uint8_t cc_line) {
    // Only cc_line 2 selects CC2; any other value, 0 included, leaves CC1 selected.
    vora_hal_reg_modify(&ucpd->CR, UCPD_CR_PHYCCSEL, cc_line == 2 ? UCPD_CR_PHYCCSEL : 0);
    rx_arm(usb_pd);
    vora_hal_reg_set_bits(&ucpd->IMR, kRxIrqs);
}

void ucpd_rx_detach(PowerUsbPd* usb_pd) {
    vora_hal_reg_clear_bits(&ucpd->CR, UCPD_CR_PHYRXEN);
    dma_stop(usb_pd->rx_dma_ch);
    vora_hal_reg_clear_bits(&ucpd->IMR, kRxIrqs);
}

// Any ordered set other than SOP stops the system. The TX channel is reset and restarted for each
// message, and TXSEND is set last, after the ordered set and payload size. pd_send_goodcrc takes
// tx_idle_sem before calling this.
void ucpd_transmit(PowerUsbPd* usb_pd) {
    vora_check(usb_pd->tx_ord_set == PdOrdSetSOP0);
    dma_stop(usb_pd->tx_dma_ch);
    dma_start(usb_pd->tx_dma_ch, usb_pd->tx_buf, &ucpd->TXDR, usb_pd->tx_len);
    vora_hal_reg_write(&ucpd->TX_ORDSET, UCPD_ORDSET_SOP);
    vora_hal_reg_write(&ucpd->TX_PAYSZ, usb_pd->tx_len);
    vora_hal_reg_set_bits(&ucpd->CR, UCPD_CR_TXSEND);
}
