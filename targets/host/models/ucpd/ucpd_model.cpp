// UCPD1 model.
#include "models/ucpd/ucpd_model.h"

#include "board/board.h"
#include "board/interrupts.h"
#include "sim/sim_clock.h"
#include "board/gpdma_model.h"
#include "board/register_bus.h"
#include "models/ucpd/usbc_source.h"
#include "vora_hal/regs/gpdma.h"
#include "vora_hal/regs/ucpd.h"

namespace host {

namespace {

constexpr uint64_t kUs = 1000;
// Type-C changes show up this long after the write or plug event that triggered a check.
constexpr uint64_t kTypecDebounceNs = 5000 * kUs;
constexpr uint64_t kPreambleNs = 200 * kUs;
// A message takes kPreambleNs + kByteNs per byte. Example: 4 bytes take 200 + 132 = 332 µs.
constexpr uint64_t kByteNs = 33 * kUs; // 300 kbit/s, 4b5b coded
constexpr uint64_t kHardResetNs = 1000 * kUs;

#define OFF(reg) offsetof(VoraHalUcpdRegs, reg)

// Forwards the UCPD1 block's accesses to the model. Address writes are dropped.
struct UcpdRegisters : RegisterModel {
    UcpdModel* model = nullptr;
    uint32_t reg_read(size_t offset) override { return model->reg_read(offset); }
    void reg_write(size_t offset, uint32_t value) override { model->reg_write(offset, value); }
    void reg_write_address(size_t, const volatile void*) override {}
};

// The power controller's register only holds what is written.
struct PwrRegisters : RegisterModel {
    uint32_t value = 0;
    uint32_t reg_read(size_t) override { return value; }
    void reg_write(size_t, uint32_t v) override { value = v; }
    void reg_write_address(size_t, const volatile void*) override {}
};

UcpdModel the_model;
UcpdRegisters registers;
PwrRegisters pwr_registers;

template <typename F>
void after(uint64_t delay_ns, F&& action) {
    // Actions scheduled in an earlier power-on are dropped rather than run against the reset
    // model.
    const uint64_t run = board_run_id();
    sim::event_schedule_at(sim::clock_now_ns() + delay_ns, [run, action] {
        if(board_run_id() == run) action();
    });
}

} // namespace

UcpdModel& UcpdModel::instance() {
    // The first call in each run resets the model and attaches its blocks and the GPDMA channels,
    // so DMA requests find channels.
    if(the_model.run_ != board_run_id()) {
        the_model.reset();
        the_model.run_ = board_run_id();
        // The model pointer is set before the block is attached, so every forwarded access has a
        // model.
        registers.model = &the_model;
        pwr_registers.value = 0;
        register_block_attach(VORA_HAL_UCPD1, sizeof(VoraHalUcpdRegs), &registers);
        register_block_attach(VORA_HAL_PWR_UCPD, sizeof(VoraHalPwrUcpdRegs), &pwr_registers);
        gpdma_model_attach();
    }
    return the_model;
}

// run_ is left alone; instance() sets it. source_ is cleared, so a source from an earlier run is
// forgotten.
void UcpdModel::reset() {
    cfg1_ = cfg2_ = cfg3_ = cr_ = imr_ = flags_ = 0;
    tx_ordset_ = tx_paysz_ = rx_ordset_ = rx_paysz_ = 0;
    rxdr_ = 0;
    rxdr_full_ = false;
    tx_bytes_.clear();
    rx_busy_ = tx_busy_ = check_pending_ = false;
    reported_[0] = reported_[1] = reported_[2] = 0;
    source_ = nullptr;
    line_ = 0;
    sent_.clear();
    hard_resets_sent_ = 0;
    discard_ = 0;
}

void UcpdModel::attach(UsbcSource* source, uint8_t line) {
    source_ = source;
    // Unplugging forces the line to 0. Either way, the resulting event follows after the debounce.
    line_ = source ? line : 0;
    schedule_typec_check();
}

void UcpdModel::rp_changed() {
    schedule_typec_check();
}

// Type-C state the analog front end sees on a line.
uint8_t UcpdModel::vstate(uint8_t line) const {
    if(!(cfg1_ & UCPD_CFG1_UCPDEN) || !(cr_ & UCPD_CR_ANAMODE)) return 0;
    const uint32_t enabled = (cr_ & UCPD_CR_CCENABLE_Msk) >> UCPD_CR_CCENABLE_Pos;
    if(!(enabled & (1U << (line - 1)))) return 0;
    if(!source_ || (line != line_ && line_ != 3)) return 0; // 3: Rp on both lines
    return source_->rp_level();
}

void UcpdModel::schedule_typec_check() {
    // At most one check is pending. Changes inside the 5 ms window fold into one check that
    // samples the state at its end.
    if(check_pending_) return;
    check_pending_ = true;
    after(kTypecDebounceNs, [this] {
        check_pending_ = false;
        typec_check();
    });
}

void UcpdModel::typec_check() {
    const uint32_t disabled[3] = {0, UCPD_CR_CC1TCDIS, UCPD_CR_CC2TCDIS};
    const uint32_t events[3] = {0, UCPD_SR_TYPECEVT1, UCPD_SR_TYPECEVT2};
    uint32_t raised = 0;
    for(uint8_t line = 1; line <= 2; line++) {
        // A paused line keeps its old reported_ value, so a change made during the pause raises
        // the event once detection resumes. Index 0 is unused.
        if(cr_ & disabled[line]) continue;
        const uint8_t state = vstate(line);
        if(state != reported_[line]) {
            reported_[line] = state;
            raised |= events[line];
        }
    }
    if(raised) set_flags(raised);
}

void UcpdModel::set_flags(uint32_t flags) {
    flags_ |= flags;
    // The interrupt is raised when any pending flag is enabled, not only the flags just set.
    if(flags_ & imr_) interrupt_raise(VoraHalInterruptIdUCPD1);
}

uint32_t UcpdModel::reg_read(size_t offset) {
    switch(offset) {
    case OFF(CFG1): return cfg1_;
    case OFF(CFG2): return cfg2_;
    case OFF(CFG3): return cfg3_;
    case OFF(CR): return cr_;
    case OFF(IMR): return imr_;
    // The Type-C state is computed live from the configuration and the source, not stored.
    case OFF(SR):
        return flags_ | ((uint32_t)vstate(1) << UCPD_SR_TYPEC_VSTATE_CC1_Pos) |
               ((uint32_t)vstate(2) << UCPD_SR_TYPEC_VSTATE_CC2_Pos);
    case OFF(TX_ORDSET): return tx_ordset_;
    case OFF(TX_PAYSZ): return tx_paysz_;
    case OFF(RX_ORDSET): return rx_ordset_;
    case OFF(RX_PAYSZ): return rx_paysz_;
    case OFF(RXDR):
        // Reading RXDR marks it empty. A DMA beat acknowledges a received byte this way.
        rxdr_full_ = false;
        return rxdr_;
    default: return 0;
    }
}

void UcpdModel::reg_write(size_t offset, uint32_t value) {
    switch(offset) {
    case OFF(CFG1):
        cfg1_ = value;
        schedule_typec_check();
        break;
    case OFF(CFG2): cfg2_ = value; break;
    case OFF(CFG3): cfg3_ = value; break;
    case OFF(CR): {
        // TXSEND and TXHRST act on the write and always read back as 0.
        cr_ = value & ~(UCPD_CR_TXSEND | UCPD_CR_TXHRST);
        // Every CR write schedules a check, including writes that only change TCDIS or CCENABLE.
        schedule_typec_check();
        if(value & UCPD_CR_TXHRST) {
            // The count rises at once. HRSTSENT and the source's reaction follow 1 ms later.
            hard_resets_sent_++;
            after(kHardResetNs, [this] {
                set_flags(UCPD_SR_HRSTSENT);
                if(source_) source_->on_hard_reset();
            });
        }
        if(value & UCPD_CR_TXSEND) transmit();
        break;
    }
    case OFF(IMR):
        imr_ = value;
        // Enabling an already pending flag raises the interrupt immediately.
        if(flags_ & imr_) interrupt_raise(VoraHalInterruptIdUCPD1);
        break;
    case OFF(ICR): flags_ &= ~value; break;
    case OFF(TX_ORDSET): tx_ordset_ = value; break;
    case OFF(TX_PAYSZ): tx_paysz_ = value; break;
    // Each TXDR write, including a DMA beat, appends one byte to the outgoing message.
    case OFF(TXDR): tx_bytes_.push_back((uint8_t)value); break;
    default: break;
    }
}

void UcpdModel::transmit() {
    // A TXSEND while disabled or mid-transmission is ignored without any flag.
    if(!(cfg1_ & UCPD_CFG1_UCPDEN) || tx_busy_) return;
    if(rx_busy_) {
        // The line is busy with an incoming message: the transmission is dropped.
        set_flags(UCPD_SR_TXMSGDISC);
        return;
    }
    tx_bytes_.clear();
    // One DMA request per payload byte. The loop stops at the first request no channel takes.
    for(uint32_t i = 0; i < tx_paysz_; i++) {
        if(!gpdma_request(GPDMA1_REQUEST_UCPD1_TX)) break;
    }
    if(tx_bytes_.size() != tx_paysz_) {
        set_flags(UCPD_SR_TXUND);
        return;
    }
    // Two bytes whose header type field is 1 count as GoodCRC and are never discarded.
    const bool goodcrc = tx_bytes_.size() == 2 && (tx_bytes_[0] & 0x1F) == 1;
    if(discard_ && !goodcrc) {
        discard_--;
        set_flags(UCPD_SR_TXMSGDISC);
        return;
    }
    tx_busy_ = true;
    // The bytes are copied because tx_bytes_ is cleared by the next transmission.
    std::vector<uint8_t> bytes = tx_bytes_;
    const bool on_source_line = source_ && ((cr_ & UCPD_CR_PHYCCSEL) ? 2 : 1) == line_;
    after(kPreambleNs + kByteNs * bytes.size(), [this, bytes, on_source_line] {
        tx_busy_ = false;
        sent_.push_back(bytes);
        set_flags(UCPD_SR_TXMSGSENT);
        if(on_source_line && source_ && tx_ordset_ == UCPD_ORDSET_SOP) source_->on_message(bytes);
    });
}

bool UcpdModel::deliver(uint8_t ordered_set, const std::vector<uint8_t>& bytes) {
    // Reception needs the UCPD enabled, PHYRXEN set, the selected line equal to the source's line,
    // no reception in progress and the ordered set enabled in RXORDSETEN.
    const uint8_t selected = (cr_ & UCPD_CR_PHYCCSEL) ? 2 : 1;
    const uint32_t enabled_sets = (cfg1_ & UCPD_CFG1_RXORDSETEN_Msk) >> UCPD_CFG1_RXORDSETEN_Pos;
    if(!(cfg1_ & UCPD_CFG1_UCPDEN) || !(cr_ & UCPD_CR_PHYRXEN) || selected != line_ || rx_busy_ ||
       !(enabled_sets & (1U << ordered_set))) {
        return false;
    }
    rx_busy_ = true;
    // The ordered set is reported after the preamble, before the payload finishes.
    after(kPreambleNs, [this, ordered_set] {
        rx_ordset_ = ordered_set;
        set_flags(UCPD_SR_RXORDDET);
    });
    after(kPreambleNs + kByteNs * bytes.size(), [this, bytes] { finish_receive(bytes); });
    return true;
}

void UcpdModel::finish_receive(std::vector<uint8_t> bytes) {
    rx_busy_ = false;
    uint32_t flags = UCPD_SR_RXMSGEND;
    for(uint8_t byte : bytes) {
        // Each byte waits in RXDR for one DMA request. If no beat read it before the next byte
        // arrives, RXOVR is set.
        if(rxdr_full_) flags |= UCPD_SR_RXOVR; // the previous byte was never taken
        rxdr_ = byte;
        rxdr_full_ = true;
        gpdma_request(GPDMA1_REQUEST_UCPD1_RX);
    }
    // The last byte is dropped from RXDR, so the next message starts with the register empty.
    rxdr_full_ = false;
    // RX_PAYSZ counts every byte sent, including those lost to overrun.
    rx_paysz_ = (uint32_t)bytes.size();
    set_flags(flags);
}

bool UcpdModel::deliver_hard_reset() {
    const uint32_t enabled_sets = (cfg1_ & UCPD_CFG1_RXORDSETEN_Msk) >> UCPD_CFG1_RXORDSETEN_Pos;
    // Unlike deliver, no line check and no busy check. Only the enable bits and ordered-set bit 3
    // are tested.
    if(!(cfg1_ & UCPD_CFG1_UCPDEN) || !(cr_ & UCPD_CR_PHYRXEN) || !(enabled_sets & (1U << 3))) return false;
    after(kHardResetNs, [this] { set_flags(UCPD_SR_RXHRSTDET); });
    return true;
}

} // namespace host
