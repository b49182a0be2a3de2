// USART register model: the registers the firmware programs, turned into the
// settings of the port's UART model, and the UART model's state read back
// as status flags.
#include "models/uart/usart_model.h"

#include <algorithm>

#include "board/clock_gates.h"
#include "board/register_bus.h"
#include "models/uart/uart_device.h"
#include "sim/sim_clock.h"
#include "vora_hal/regs/usart.h"

namespace host {
namespace {

// Byte offsets of each register in the block; reg_read and reg_write switch on them, and regs_ is
// indexed by offset / 4.
constexpr size_t kCr1 = offsetof(VoraHalUsartRegs, CR1);
constexpr size_t kCr2 = offsetof(VoraHalUsartRegs, CR2);
constexpr size_t kCr3 = offsetof(VoraHalUsartRegs, CR3);
constexpr size_t kBrr = offsetof(VoraHalUsartRegs, BRR);
constexpr size_t kRqr = offsetof(VoraHalUsartRegs, RQR);
constexpr size_t kIsr = offsetof(VoraHalUsartRegs, ISR);
constexpr size_t kIcr = offsetof(VoraHalUsartRegs, ICR);
constexpr size_t kRdr = offsetof(VoraHalUsartRegs, RDR);
constexpr size_t kTdr = offsetof(VoraHalUsartRegs, TDR);
constexpr size_t kPresc = offsetof(VoraHalUsartRegs, PRESC);
// regs_ holds one word per 32-bit register, so an offset at or past kRegisters * 4 reads as 0 and
// writes to it are ignored.
constexpr size_t kRegisters = sizeof(VoraHalUsartRegs) / 4;

// Bits written only while UE is clear.
constexpr uint32_t kCr1Locked =
    USART_CR1_M0 | USART_CR1_M1 | USART_CR1_PCE | USART_CR1_PS | USART_CR1_OVER8 | USART_CR1_FIFOEN;
constexpr uint32_t kCr2Locked = USART_CR2_STOP_Msk;
// The auto-baud mode, written only while UE or ABREN is clear.
constexpr uint32_t kCr2LockedWithAutoBaud = kCr2Locked | USART_CR2_ABRMODE_Msk;
constexpr uint32_t kCr3Locked = USART_CR3_RTSE | USART_CR3_CTSE;
constexpr uint8_t kLastPrescaler = 11; // 1100 and above divide by 256 as 1011 does

// What the UART model reports, as ISR bits.
constexpr struct {
    uint32_t flag;
    uint32_t isr;
} kStatus[] = {
    {VoraHalSerialPortFlagRxNotEmpty, USART_ISR_RXFNE},
    {VoraHalSerialPortFlagTxNotFull, USART_ISR_TXFNF},
    {VoraHalSerialPortFlagTxAck, USART_ISR_TEACK},
    {VoraHalSerialPortFlagRxAck, USART_ISR_REACK},
    {VoraHalSerialPortFlagAutoBaudDone, USART_ISR_ABRF},
    {VoraHalSerialPortFlagAutoBaudError, USART_ISR_ABRE},
    {VoraHalSerialPortFlagFrameError, USART_ISR_FE},
    {VoraHalSerialPortFlagNoiseError, USART_ISR_NE},
    {VoraHalSerialPortFlagParityError, USART_ISR_PE},
    {VoraHalSerialPortFlagOverrun, USART_ISR_ORE},
    {VoraHalSerialPortFlagTxComplete, USART_ISR_TC},
};

// ICR write-one-to-clear bits mapped to the latched error flags they clear; other ICR bits have no
// effect here.
constexpr struct {
    uint32_t icr;
    uint32_t flag;
} kClears[] = {
    {USART_ICR_FECF, VoraHalSerialPortFlagFrameError},
    {USART_ICR_NECF, VoraHalSerialPortFlagNoiseError},
    {USART_ICR_PECF, VoraHalSerialPortFlagParityError},
    {USART_ICR_ORECF, VoraHalSerialPortFlagOverrun},
};

// One per port: holds the register words the firmware writes and turns each change into calls on
// the port's UartDevice, powering that device on and off with the bus clock gate.
class UsartModel : public RegisterModel {
public:
    // Called once per port; the reset hook zeroes the registers again whenever the port's bus is
    // reset.
    void start(VoraHalSerialId id, VoraHalUsartRegs* block) {
        id_ = id;
        std::fill(std::begin(regs_), std::end(regs_), 0U);
        register_block_attach(block, sizeof(VoraHalUsartRegs), this);
        bus_on_reset(uart_bus(id), [this] { reset(); });
    }

    uint32_t reg_read(size_t offset) override {
        // Every access first brings the device's power in line with the clock gate; a gated port
        // reads as 0.
        if(!clocked()) return 0;
        UartDevice& port = device();
        switch(offset) {
        // ISR, RDR and BRR come from the UART model on each read rather than from regs_.
        case kIsr: return status();
        case kRdr: return port.read();
        case kBrr: return port.divider().brr; // the rate detection writes it too
        case kTdr:
        case kRqr:
        case kIcr: return 0;
        default: return offset / 4 < kRegisters ? regs_[offset / 4] : 0;
        }
    }

    void reg_write(size_t offset, uint32_t value) override {
        if(!clocked() || offset / 4 >= kRegisters) return;
        UartDevice& port = device();
        // UE is taken from the stored CR1 before this write, so the write that sets UE can still
        // change the locked bits in the same store, while the write that clears UE cannot.
        const bool enabled = regs_[kCr1 / 4] & USART_CR1_UE;
        switch(offset) {
        case kIsr:
        case kRdr: return;
        case kTdr: port.write((uint8_t)value); return;
        case kIcr:
            for(const auto& row : kClears) {
                if(value & row.icr) port.clear_flags(row.flag);
            }
            return;
        case kRqr: request(value); return;
        case kBrr:
        case kPresc:
            // BRR and PRESC writes are dropped while UE is set.
            if(!enabled) store(offset, value);
            return;
        case kCr1: store(offset, keep(regs_[kCr1 / 4], value, enabled ? kCr1Locked : 0U)); return;
        case kCr2: {
            const uint32_t old_value = regs_[kCr2 / 4];
            // With UE and ABREN both set, STOP and ABRMODE keep their old values; with UE set and
            // ABREN clear only STOP is kept; with UE clear nothing is.
            const uint32_t locked = !enabled ? 0U : (old_value & USART_CR2_ABREN) ? kCr2LockedWithAutoBaud : kCr2Locked;
            store(offset, keep(old_value, value, locked));
            return;
        }
        case kCr3: store(offset, keep(regs_[kCr3 / 4], value, enabled ? kCr3Locked : 0U)); return;
        default: regs_[offset / 4] = value; return;
        }
    }

    void reg_write_address(size_t, const volatile void*) override {}

private:
    // Bits in locked come from old_value and the rest from value; for example old 0x1000, value
    // 0x0001, locked 0x1000 gives 0x1001.
    static uint32_t keep(uint32_t old_value, uint32_t value, uint32_t locked) {
        return (old_value & locked) | (value & ~locked);
    }

    UartDevice& device() const {
        return uart_device(id_);
    }

    uint32_t reg(size_t offset) const {
        return regs_[offset / 4];
    }

    // The bus clock gate: a gated port keeps its registers but its UART
    // model is off; when the clock returns the model takes the registers.
    bool clocked() {
        // On a gate change the device is powered to match; on power-up it receives the register
        // state by diffing against default Settings, so each setting that differs from its default
        // is handed over.
        const bool on = bus_clock_enabled(uart_bus(id_));
        UartDevice& port = device();
        if(on != port.powered()) {
            port.power(on);
            if(on) apply(Settings{}, settings());
        }
        return on;
    }

    // Zeroes the registers, then turns the device off and back to the gate's state so it starts
    // from power-on defaults that match the zeroed settings.
    void reset() {
        std::fill(std::begin(regs_), std::end(regs_), 0U);
        device().power(false);
        device().power(bus_clock_enabled(uart_bus(id_)));
    }

    // The UART model's settings as the registers make them.
    struct Settings {
        bool enabled = false;
        bool tx = false;
        bool rx = false;
        uint8_t word_bits = 8;
        uint8_t parity = 0;
        uint8_t stop_half_bits = 2;
        VoraHalSerialDivider divider{};
        bool fifo = false;
        bool rts = false;
        bool cts = false;
        bool auto_baud = false;
        uint8_t auto_baud_mode = 0;
        bool rx_data_ie = false;
        bool rx_error_ie = false;
    };

    Settings settings() const {
        // Indexed by the two STOP bits; stop length is counted in half bits, so 1.5 stop bits is
        // 3.
        static constexpr uint8_t kStopHalfBits[] = {2, 1, 4, 3}; // STOP 00 1, 01 0.5, 10 2, 11 1.5
        const uint32_t cr1 = reg(kCr1), cr2 = reg(kCr2), cr3 = reg(kCr3);
        Settings s;
        s.enabled = cr1 & USART_CR1_UE;
        s.tx = cr1 & USART_CR1_TE;
        s.rx = cr1 & USART_CR1_RE;
        // M1 takes precedence over M0: M1 set gives 7 bits, otherwise M0 set gives 9, and neither
        // gives 8.
        s.word_bits = (cr1 & USART_CR1_M1) ? 7 : (cr1 & USART_CR1_M0) ? 9 : 8;
        s.parity = !(cr1 & USART_CR1_PCE) ? 0 : (cr1 & USART_CR1_PS) ? 2 : 1;
        s.stop_half_bits = kStopHalfBits[(cr2 & USART_CR2_STOP_Msk) >> USART_CR2_STOP_Pos];
        s.divider.over8 = cr1 & USART_CR1_OVER8;
        // Prescaler codes above 11 are clamped to 11, which divides by 256.
        s.divider.prescaler = (uint8_t)std::min<uint32_t>(reg(kPresc) & USART_PRESC_PRESCALER_Msk, kLastPrescaler);
        s.divider.brr = reg(kBrr) & 0xFFFFU;
        s.fifo = cr1 & USART_CR1_FIFOEN;
        s.rts = cr3 & USART_CR3_RTSE;
        s.cts = cr3 & USART_CR3_CTSE;
        s.auto_baud = cr2 & USART_CR2_ABREN;
        s.auto_baud_mode = (uint8_t)((cr2 & USART_CR2_ABRMODE_Msk) >> USART_CR2_ABRMODE_Pos);
        s.rx_data_ie = cr1 & USART_CR1_RXFNEIE;
        // Error interrupts count as enabled when either EIE or PEIE is set.
        s.rx_error_ie = (cr3 & USART_CR3_EIE) || (cr1 & USART_CR1_PEIE);
        return s;
    }

    void store(size_t offset, uint32_t value) {
        // The rate detection may have rewritten the baud register.
        regs_[kBrr / 4] = device().divider().brr;
        const Settings before = settings();
        regs_[offset / 4] = value;
        apply(before, settings());
    }

    // Hands what changed to the UART model: a peripheral being disabled
    // stops first, one being enabled starts last.
    void apply(const Settings& a, const Settings& b) {
        UartDevice& port = device();
        if(a.enabled && !b.enabled) port.enable(false);
        if(a.word_bits != b.word_bits || a.parity != b.parity || a.stop_half_bits != b.stop_half_bits) {
            port.set_frame(b.word_bits, b.parity, b.stop_half_bits);
        }
        if(a.divider.over8 != b.divider.over8 || a.divider.prescaler != b.divider.prescaler ||
           a.divider.brr != b.divider.brr) {
            port.set_divider(b.divider);
        }
        if(a.fifo != b.fifo) port.set_fifo(b.fifo);
        if(a.rts != b.rts || a.cts != b.cts) port.set_flow_control(b.rts, b.cts);
        if(a.tx != b.tx || a.rx != b.rx) port.set_direction(b.tx, b.rx);
        // A mode change alone is handed over only while auto-baud is on; turning it on passes the
        // current mode along.
        if(a.auto_baud != b.auto_baud || (b.auto_baud && a.auto_baud_mode != b.auto_baud_mode)) {
            port.set_auto_baud(b.auto_baud, (VoraHalSerialAutoBaudRateMode)b.auto_baud_mode);
        }
        if(!a.enabled && b.enabled) port.enable(true);
        if(a.rx_data_ie != b.rx_data_ie || a.rx_error_ie != b.rx_error_ie) {
            port.set_rx_interrupts(b.rx_data_ie, b.rx_error_ie);
        }
    }

    void request(uint32_t value) {
        UartDevice& port = device();
        if(value & USART_RQR_TXFRQ) port.flush(true, false);
        if(value & USART_RQR_RXFRQ) port.flush(false, true);
        // With ABREN set, setting auto-baud again restarts detection in the current mode;
        // otherwise the device only forgets its last measurement.
        if(value & USART_RQR_ABRRQ) {
            const Settings s = settings();
            if(s.auto_baud) {
                port.set_auto_baud(true, (VoraHalSerialAutoBaudRateMode)s.auto_baud_mode);
            } else {
                port.request_auto_baud();
            }
        }
    }

    // Built from the device's flags on every read; nothing is latched in this model.
    uint32_t status() const {
        const UartDevice& port = device();
        const uint32_t flags = port.flags();
        uint32_t isr = 0;
        for(const auto& row : kStatus) {
            if(flags & row.flag) isr |= row.isr;
        }
        // RXFF has no flag bit and comes from the device's full-FIFO check.
        if(port.rx_full()) isr |= USART_ISR_RXFF;
        return isr;
    }

    VoraHalSerialId id_ = VoraHalSerialIdMax;
    uint32_t regs_[kRegisters] = {};
};

// One model per port, indexed by VoraHalSerialId.
UsartModel models[VoraHalSerialIdMax];

} // namespace

void usart_models_attach() {
    // In the same order as VoraHalSerialId, so blocks[id] is the register block of port id.
    VoraHalUsartRegs* const blocks[VoraHalSerialIdMax] = {
        VORA_HAL_USART1, VORA_HAL_USART2, VORA_HAL_USART3, VORA_HAL_UART4, VORA_HAL_UART5, VORA_HAL_USART6,
    };
    for(uint8_t id = 0; id < VoraHalSerialIdMax; id++) models[id].start((VoraHalSerialId)id, blocks[id]);
}

} // namespace host

// Host storage for the six register blocks.
VoraHalUsartRegs vora_hal_usart1_block;
VoraHalUsartRegs vora_hal_usart2_block;
VoraHalUsartRegs vora_hal_usart3_block;
VoraHalUsartRegs vora_hal_uart4_block;
VoraHalUsartRegs vora_hal_uart5_block;
VoraHalUsartRegs vora_hal_usart6_block;

void vora_hal_serial_port_poll_pause(VoraHalSerialId id) {
    // In virtual time the poll loop jumps to the next moment anything can
    // change: the transmitter, a device event or the kernel tick.
    host::register_poll_wait(host::uart_device(id).next_tx_change_ns(sim::clock_now_ns()));
}
