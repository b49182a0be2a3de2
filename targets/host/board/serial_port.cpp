// The serial steps of the desktop board: the UART model stands in for the
// USART registers (the register sequences belong to the chip build).
#include <algorithm>

#include "kernel_port/host_port.h"
#include "sim/sim_clock.h"
#include "models/uart/uart_device.h"
#include "vora_hal/serial_port.h"

namespace {

host::UartDevice& device(VoraHalSerialId id) {
    return host::uart_device(id);
}

} // namespace

void vora_hal_serial_port_power(VoraHalSerialId id, bool on) {
    device(id).power(on);
}

void vora_hal_serial_port_enable(VoraHalSerialId id, bool enabled) {
    device(id).enable(enabled);
}

bool vora_hal_serial_port_is_enabled(VoraHalSerialId id) {
    return device(id).enabled();
}

void vora_hal_serial_port_set_direction(VoraHalSerialId id, VoraHalSerialDirection direction) {
    device(id).set_direction(direction & VoraHalSerialDirectionTx, direction & VoraHalSerialDirectionRx);
}

void vora_hal_serial_port_set_frame(
    VoraHalSerialId id,
    VoraHalSerialConfigDataBits data_bits,
    VoraHalSerialConfigParity parity,
    VoraHalSerialConfigStopBits stop_bits) {
    // The word includes the parity bit, as the peripheral counts it.
    uint8_t word_bits = (uint8_t)(7U + data_bits);
    device(id).set_frame(word_bits, parity, (uint8_t)(stop_bits + 1U));
}

void vora_hal_serial_port_set_divider(VoraHalSerialId id, VoraHalSerialDivider divider) {
    device(id).set_divider(divider);
}

VoraHalSerialDivider vora_hal_serial_port_get_divider(VoraHalSerialId id) {
    return device(id).divider();
}

void vora_hal_serial_port_enable_fifo(VoraHalSerialId id) {
    device(id).enable_fifo();
}

void vora_hal_serial_port_set_flow_control(VoraHalSerialId id, VoraHalSerialHwFlowControl flow_control) {
    device(id).set_flow_control(flow_control & VoraHalSerialHwFlowControlRts,
                                flow_control & VoraHalSerialHwFlowControlCts);
}

void vora_hal_serial_port_set_auto_baud(VoraHalSerialId id, bool enabled, VoraHalSerialAutoBaudRateMode mode) {
    device(id).set_auto_baud(enabled, mode);
}

uint32_t vora_hal_serial_port_get_flags(VoraHalSerialId id) {
    host::checkpoint(); // a register access takes what is due
    return device(id).flags();
}

void vora_hal_serial_port_clear_flags(VoraHalSerialId id, uint32_t flags) {
    device(id).clear_flags(flags);
}

void vora_hal_serial_port_write(VoraHalSerialId id, uint8_t byte) {
    device(id).write(byte);
}

uint8_t vora_hal_serial_port_read(VoraHalSerialId id) {
    return device(id).read();
}

void vora_hal_serial_port_flush(VoraHalSerialId id, VoraHalSerialDirection direction) {
    device(id).flush(direction & VoraHalSerialDirectionTx, direction & VoraHalSerialDirectionRx);
}

void vora_hal_serial_port_set_rx_interrupts(VoraHalSerialId id, bool data, bool errors) {
    device(id).set_rx_interrupts(data, errors);
}

void vora_hal_serial_port_poll_pause(VoraHalSerialId id) {
    // In virtual time the poll loop jumps to the next moment anything can
    // change: the transmitter, a device event or the kernel tick. Only times
    // still ahead count, so that a loop with interrupts masked (where due
    // events cannot run) still moves on.
    uint64_t now = sim::clock_now_ns();
    uint64_t next_tick = (now / sim::kNsPerTick + 1) * sim::kNsPerTick;
    uint64_t target = std::min(next_tick, device(id).next_tx_change_ns(now));
    uint64_t event = sim::event_next_ns();
    if(event > now) target = std::min(target, event);
    sim::clock_busy_step(target - now);
}
