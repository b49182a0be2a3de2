// The serial steps on the USART registers: bus clock, enable bits, frame,
// rate registers, FIFO, flow control, auto-baud, status and data. The same
// code runs on the chip and against the desktop board's USART model.
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora_hal/bus.h"
#include "vora_hal/gpio.h"
#include "vora_hal/regs/usart.h"
#include "vora_hal/serial_port.h"

namespace {

struct Port {
    VoraHalUsartRegs* regs;
    VoraHalBus bus;
};

// Rows follow the VoraHalSerialId order, and the index is checked before use.
const Port& port(VoraHalSerialId id) {
    static const Port kPorts[VoraHalSerialIdMax] = {
        {VORA_HAL_USART1, VoraHalBusUSART1},
        {VORA_HAL_USART2, VoraHalBusUSART2},
        {VORA_HAL_USART3, VoraHalBusUSART3},
        {VORA_HAL_UART4, VoraHalBusUART4},
        {VORA_HAL_UART5, VoraHalBusUART5},
        {VORA_HAL_USART6, VoraHalBusUSART6},
    };
    vora_check(id < VoraHalSerialIdMax);
    return kPorts[id];
}

VoraHalUsartRegs* regs(VoraHalSerialId id) {
    return port(id).regs;
}

constexpr uint32_t kBrrMask = 0xFFFFU;
// set_frame() rewrites all four bits together, so no word-length or parity bit is left over from
// the previous frame.
constexpr uint32_t kFrameBits = USART_CR1_M0 | USART_CR1_M1 | USART_CR1_PCE | USART_CR1_PS;

// Enable bits shared with the receive interrupt's handler change with the
// interrupts held off.
void modify_atomic(volatile uint32_t* reg, uint32_t mask, uint32_t value) {
    VORA_CRITICAL_ENTER();
    // Without the critical section, an interrupt between the read and the write of this
    // read-modify-write could have its handler's change overwritten.
    vora_hal_reg_modify(reg, mask, value);
    VORA_CRITICAL_EXIT();
}

void configure_pin(VoraHalSerialPin pin, GpioMode mode, GpioPull pull, uint8_t alt_function) {
    // Pins absent from the resource table are skipped. The GPIO mask is one bit at the pin number,
    // so pin 3 gives 0x0008.
    if(!vora_hal_serial_pin_exists(pin)) return;
    const GpioPin gpio = {(GpioPort)pin.port, (uint16_t)(1U << pin.number)};
    if(mode == GpioModeAnalog) {
        vora_hal_gpio_init_simple(&gpio, GpioModeAnalog);
    } else {
        vora_hal_gpio_init_ex(&gpio, mode, pull, GpioSpeedHigh, alt_function);
    }
}

} // namespace

void vora_hal_serial_port_power(VoraHalSerialId id, bool on) {
    // The kernel clock (the system clock) is selected by the clock plan at
    // start-up; the bus clock is the port's. A port switched on starts from
    // its reset state.
    if(on) {
        vora_hal_bus_enable(port(id).bus);
        vora_hal_bus_reset(port(id).bus);
    } else {
        // Switching off only gates the bus clock. The register reset happens on the next
        // switch-on.
        vora_hal_bus_disable(port(id).bus);
    }
}

void vora_hal_serial_port_enable(VoraHalSerialId id, bool enabled) {
    modify_atomic(&regs(id)->CR1, USART_CR1_UE, enabled ? USART_CR1_UE : 0U);
}

bool vora_hal_serial_port_is_enabled(VoraHalSerialId id) {
    return vora_hal_reg_is_set(&regs(id)->CR1, USART_CR1_UE);
}

void vora_hal_serial_port_set_direction(VoraHalSerialId id, VoraHalSerialDirection direction) {
    // The pin of an unused direction is set to analog. The receive pin gets a pull-up, so an
    // unconnected line rests high, which is the idle level.
    const VoraHalSerialResource& resource = vora_hal_serial_resources[id];
    const bool tx = direction & VoraHalSerialDirectionTx;
    const bool rx = direction & VoraHalSerialDirectionRx;
    configure_pin(resource.tx, tx ? GpioModeAltFunctionPushPull : GpioModeAnalog, GpioPullNo, resource.alt_function);
    configure_pin(resource.rx, rx ? GpioModeAltFunctionPushPull : GpioModeAnalog, GpioPullUp, resource.alt_function);
    // TE and RE change in one atomic step, together with the pin setup above.
    modify_atomic(&regs(id)->CR1, USART_CR1_TE | USART_CR1_RE,
        (tx ? USART_CR1_TE : 0U) | (rx ? USART_CR1_RE : 0U));
}

void vora_hal_serial_port_set_frame(
    VoraHalSerialId id,
    VoraHalSerialConfigDataBits data_bits,
    VoraHalSerialConfigParity parity,
    VoraHalSerialConfigStopBits stop_bits) {
    // The tables are indexed by the enum values, which the checks below bound, so their order must
    // match the enums.
    static constexpr uint32_t kWord[] = {USART_CR1_WORD_7, USART_CR1_WORD_8, USART_CR1_WORD_9};
    static constexpr uint32_t kParity[] = {0U, USART_CR1_PCE, USART_CR1_PCE | USART_CR1_PS};
    static constexpr uint32_t kStop[] = {USART_CR2_STOP_0_5, USART_CR2_STOP_1, USART_CR2_STOP_1_5, USART_CR2_STOP_2};
    vora_check(data_bits <= VoraHalSerialConfigDataBits9);
    vora_check(parity <= VoraHalSerialConfigParityOdd);
    vora_check(stop_bits <= VoraHalSerialConfigStopBits_2);
    VoraHalUsartRegs* usart = regs(id);
    // The word length counts the parity bit, as the peripheral does.
    vora_hal_reg_modify(&usart->CR1, kFrameBits, kWord[data_bits] | kParity[parity]);
    vora_hal_reg_modify(&usart->CR2, USART_CR2_STOP_Msk, kStop[stop_bits]);
}

void vora_hal_serial_port_set_divider(VoraHalSerialId id, VoraHalSerialDivider divider) {
    // The prescaler must fit the PRESC field.
    vora_check(divider.prescaler <= USART_PRESC_PRESCALER_Msk);
    VoraHalUsartRegs* usart = regs(id);
    // The 8x flag, prescaler and baud register are written together.
    // vora_hal_serial_divider_rate() reads the same three values back.
    vora_hal_reg_modify(&usart->CR1, USART_CR1_OVER8, divider.over8 ? USART_CR1_OVER8 : 0U);
    vora_hal_reg_write(&usart->PRESC, divider.prescaler);
    vora_hal_reg_write(&usart->BRR, divider.brr & kBrrMask);
}

VoraHalSerialDivider vora_hal_serial_port_get_divider(VoraHalSerialId id) {
    VoraHalUsartRegs* usart = regs(id);
    VoraHalSerialDivider divider;
    // Reads back what set_divider() wrote, with the same masks.
    divider.over8 = vora_hal_reg_is_set(&usart->CR1, USART_CR1_OVER8);
    divider.prescaler = (uint8_t)(vora_hal_reg_read(&usart->PRESC) & USART_PRESC_PRESCALER_Msk);
    divider.brr = vora_hal_reg_read(&usart->BRR) & kBrrMask;
    return divider;
}

void vora_hal_serial_port_enable_fifo(VoraHalSerialId id) {
    VoraHalUsartRegs* usart = regs(id);
    // Both thresholds at their reset value (an eighth of the FIFO).
    vora_hal_reg_clear_bits(&usart->CR3, USART_CR3_RXFTCFG_Msk | USART_CR3_TXFTCFG_Msk);
    vora_hal_reg_set_bits(&usart->CR1, USART_CR1_FIFOEN);
}

void vora_hal_serial_port_set_flow_control(VoraHalSerialId id, VoraHalSerialHwFlowControl flow_control) {
    // Both flow-control bits are rewritten, so passing neither clears RTSE and CTSE.
    uint32_t bits = 0;
    if(flow_control & VoraHalSerialHwFlowControlRts) bits |= USART_CR3_RTSE;
    if(flow_control & VoraHalSerialHwFlowControlCts) bits |= USART_CR3_CTSE;
    vora_hal_reg_modify(&regs(id)->CR3, USART_CR3_RTSE | USART_CR3_CTSE, bits);
}

void vora_hal_serial_port_set_auto_baud(VoraHalSerialId id, bool enabled, VoraHalSerialAutoBaudRateMode mode) {
    VoraHalUsartRegs* usart = regs(id);
    // Detection is cleared on every call. A disabled request stops here with ABREN off.
    vora_hal_reg_clear_bits(&usart->CR2, USART_CR2_ABREN);
    if(!enabled) return;
    // The mode is taken while detection is off.
    vora_hal_reg_modify(&usart->CR2, USART_CR2_ABRMODE_Msk, (uint32_t)mode << USART_CR2_ABRMODE_Pos);
    vora_hal_reg_set_bits(&usart->CR2, USART_CR2_ABREN);
    // A new measurement on the next character, the last result forgotten.
    vora_hal_reg_write(&usart->RQR, USART_RQR_ABRRQ);
}

uint32_t vora_hal_serial_port_get_flags(VoraHalSerialId id) {
    // Each row maps one ISR bit to a port flag. ISR bits not listed never appear in the result.
    static constexpr struct {
        uint32_t isr;
        uint32_t flag;
    } kFlags[] = {
        {USART_ISR_RXFNE, VoraHalSerialPortFlagRxNotEmpty},
        {USART_ISR_TXFNF, VoraHalSerialPortFlagTxNotFull},
        {USART_ISR_TEACK, VoraHalSerialPortFlagTxAck},
        {USART_ISR_REACK, VoraHalSerialPortFlagRxAck},
        {USART_ISR_ABRF, VoraHalSerialPortFlagAutoBaudDone},
        {USART_ISR_ABRE, VoraHalSerialPortFlagAutoBaudError},
        {USART_ISR_FE, VoraHalSerialPortFlagFrameError},
        {USART_ISR_NE, VoraHalSerialPortFlagNoiseError},
        {USART_ISR_PE, VoraHalSerialPortFlagParityError},
        {USART_ISR_ORE, VoraHalSerialPortFlagOverrun},
        {USART_ISR_TC, VoraHalSerialPortFlagTxComplete},
    };
    const uint32_t isr = vora_hal_reg_read(&regs(id)->ISR);
    uint32_t flags = 0;
    for(const auto& row : kFlags) {
        if(isr & row.isr) flags |= row.flag;
    }
    return flags;
}

void vora_hal_serial_port_clear_flags(VoraHalSerialId id, uint32_t flags) {
    // Only the four receive error flags have clear bits here. Any other flag passed in is ignored,
    // and nothing is written when none of the four is set.
    uint32_t clear = 0;
    if(flags & VoraHalSerialPortFlagFrameError) clear |= USART_ICR_FECF;
    if(flags & VoraHalSerialPortFlagNoiseError) clear |= USART_ICR_NECF;
    if(flags & VoraHalSerialPortFlagParityError) clear |= USART_ICR_PECF;
    if(flags & VoraHalSerialPortFlagOverrun) clear |= USART_ICR_ORECF;
    if(clear) vora_hal_reg_write(&regs(id)->ICR, clear);
}

void vora_hal_serial_port_write(VoraHalSerialId id, uint8_t byte) {
    vora_hal_reg_write(&regs(id)->TDR, byte);
}

uint8_t vora_hal_serial_port_read(VoraHalSerialId id) {
    // The cast keeps the low eight bits of RDR.
    return (uint8_t)vora_hal_reg_read(&regs(id)->RDR);
}

void vora_hal_serial_port_flush(VoraHalSerialId id, VoraHalSerialDirection direction) {
    // One RQR write requests both flushes when both directions are given. No write is made when
    // neither is.
    uint32_t requests = 0;
    if(direction & VoraHalSerialDirectionTx) requests |= USART_RQR_TXFRQ;
    if(direction & VoraHalSerialDirectionRx) requests |= USART_RQR_RXFRQ;
    if(requests) vora_hal_reg_write(&regs(id)->RQR, requests);
}

void vora_hal_serial_port_set_rx_interrupts(VoraHalSerialId id, bool data, bool errors) {
    VoraHalUsartRegs* usart = regs(id);
    // Framing, noise and overrun errors interrupt through EIE, parity
    // errors through PEIE.
    VORA_CRITICAL_ENTER();
    vora_hal_reg_modify(&usart->CR3, USART_CR3_EIE, errors ? USART_CR3_EIE : 0U);
    vora_hal_reg_modify(&usart->CR1, USART_CR1_RXFNEIE | USART_CR1_PEIE,
        (data ? USART_CR1_RXFNEIE : 0U) | (errors ? USART_CR1_PEIE : 0U));
    VORA_CRITICAL_EXIT();
}
