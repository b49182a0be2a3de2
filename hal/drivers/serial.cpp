// The serial port driver: checks, the per-port records, polled transmission,
// auto-baud, and reception through the port's interrupt. The register-level
// steps are in serial_port.cpp.
#include "vora_hal/serial.h"

#include "toolbox/precise_timer.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/thread.h"
#include "vora_hal/cortex.h"
#include "vora_hal/serial_port.h"

namespace {

// Turns a port letter into an index counted from 'A': pin('C', 3) gives {2, 3}.
constexpr VoraHalSerialPin pin(char port, uint8_t number) {
    return {(uint8_t)(port - 'A'), number};
}
constexpr VoraHalSerialPin kNone = kVoraHalSerialNoPin;

// Acknowledge bits follow the enable bit within a few kernel clock cycles.
constexpr uint32_t kAckTimeoutUs = 10000;
// A full FIFO at the slowest log rate (9600 baud) drains in under 10 ms.
constexpr uint32_t kDrainTimeoutUs = 100000;
// Both acknowledge flags. They are waited for when both directions matter: set after init, not
// both set after suspend.
constexpr uint32_t kAckBoth = VoraHalSerialPortFlagTxAck | VoraHalSerialPortFlagRxAck;

// Per-port record held in slots and indexed by handle id. A non-null handle marks the slot as
// initialised, which every lookup except checked_id requires.
struct VoraHalSerial {
    VoraHalSerialHandle* handle; // null: slot empty
    const VoraHalSerialResource* peripheral;
    VoraHalSerialRxCallback rx_callback;
    void* rx_context;
    void* tx_complete_callback; // never used here
    void* tx_complete_context;
    uint8_t dma_tx_channel; // no DMA path in this system
    uint8_t dma_rx_channel;
    // Holds the last direction set, which decides what resume waits for and whether while_disabled
    // drains.
    VoraHalSerialDirection direction;
    // Set by async_rx_start and cleared by async_rx_stop; deinit stops reception when it is set.
    bool receiving;
    // Chosen at async_rx_start; it decides whether serial_isr passes error flags on as events.
    bool report_errors;
};

VoraHalSerial slots[VoraHalSerialIdMax];

// Derived from CPU cycles per microsecond: 64 cycles per us gives 64000000 Hz. Both the divider
// calculation and the rate read-back use it.
uint32_t kernel_clock_hz() {
    return vora_hal_cpu_get_cycles_per_us() * 1000000U;
}

// Lookup for the general calls: a non-null handle, an id in range and an initialised slot, each
// checked with vora_check.
VoraHalSerial* record(VoraHalSerialHandle* handle) {
    vora_check(handle);
    vora_check(handle->id < VoraHalSerialIdMax);
    VoraHalSerial* serial = &slots[handle->id];
    vora_check(serial->handle);
    return serial;
}

// The checks of direction, frame settings, suspend, resume and is_enabled.
VoraHalSerial* record_named(VoraHalSerialHandle* handle) {
    // Same conditions as record, but each failure crashes with its own message.
    if(!handle) vora_crash("Serial: handle is NULL");
    if(handle->id >= VoraHalSerialIdMax || !slots[handle->id].handle) {
        vora_crash("Serial: handle is not initialized");
    }
    return &slots[handle->id];
}

// Checks only the handle and its id, not the slot, because init and deinit meet slots that may be
// empty.
VoraHalSerialId checked_id(VoraHalSerialHandle* handle) {
    vora_check(handle);
    if(handle->id >= VoraHalSerialIdMax) vora_crash("Invalid serial id");
    return handle->id;
}

// Context passed through precise_timer_wait_for to ack_reached: the port, the acknowledge flags,
// and whether they must all be on or just not all on.
struct AckWait {
    VoraHalSerialId id;
    uint32_t mask;
    bool set;
};

bool ack_reached(void* context) {
    AckWait* wait = (AckWait*)context;
    uint32_t acks = vora_hal_serial_port_get_flags(wait->id) & wait->mask;
    // With set, every masked ack must be on. Without it, it is enough that not all of them are on.
    if(wait->set ? acks == wait->mask : acks != wait->mask) return true;
    // Pauses between polls; returning false lets the timer poll again.
    vora_hal_serial_port_poll_pause(wait->id);
    return false;
}

// The acknowledges of the enabled directions; a peripheral that never
// answers is a hardware fault.
uint32_t acks_of(VoraHalSerialDirection direction) {
    uint32_t mask = 0;
    if(direction & VoraHalSerialDirectionTx) mask |= VoraHalSerialPortFlagTxAck;
    if(direction & VoraHalSerialDirectionRx) mask |= VoraHalSerialPortFlagRxAck;
    return mask;
}

// An empty mask returns at once. Otherwise, not reaching the state within kAckTimeoutUs fails the
// check.
void wait_acks(VoraHalSerialId id, uint32_t mask, bool set) {
    if(!mask) return;
    AckWait wait{id, mask, set};
    vora_check(precise_timer_wait_for(precise_timer_create(kAckTimeoutUs), ack_reached, &wait));
}

bool tx_drained(void* context) {
    VoraHalSerialId id = *(VoraHalSerialId*)context;
    if(vora_hal_serial_port_get_flags(id) & VoraHalSerialPortFlagTxComplete) return true;
    vora_hal_serial_port_poll_pause(id);
    return false;
}

// Waits up to kDrainTimeoutUs for transmission complete. The result is not checked, so a port that
// never drains only costs the timeout.
void drain(VoraHalSerialId id) {
    precise_timer_wait_for(precise_timer_create(kDrainTimeoutUs), tx_drained, &id);
}

// Disables the port without draining it first, then waits until the two acknowledges are no longer
// both set.
void suspend(VoraHalSerial* serial) {
    VoraHalSerialId id = serial->handle->id;
    vora_hal_serial_port_enable(id, false);
    wait_acks(id, kAckBoth, false);
}

void resume(VoraHalSerial* serial) {
    VoraHalSerialId id = serial->handle->id;
    vora_hal_serial_port_enable(id, true);
    // Only an enabled transmitter or receiver acknowledges.
    wait_acks(id, acks_of(serial->direction), true);
}

// Frame, rate and flow control are taken by the peripheral only while it is
// disabled, and disabling it drops what it still has to send: on a running
// port, what was written leaves at the old settings first.
template <typename Change> void while_disabled(VoraHalSerial* serial, Change change) {
    // A port that was disabled before the call is neither drained nor resumed; the change is
    // simply applied.
    VoraHalSerialId id = serial->handle->id;
    bool running = vora_hal_serial_port_is_enabled(id);
    if(running) {
        // Only a port that transmits has anything to drain.
        if(serial->direction & VoraHalSerialDirectionTx) drain(id);
        suspend(serial);
    }
    change(id);
    if(running) resume(serial);
}

// Builds one rx event mask from the port flags: data when the receive register is not empty, plus
// each error flag found. The byte is not read here, and the callback runs only for a nonzero mask.
void serial_isr(void* context) {
    VoraHalSerial* serial = (VoraHalSerial*)context;
    VoraHalSerialId id = serial->handle->id;
    uint32_t flags = vora_hal_serial_port_get_flags(id);
    uint32_t events = (flags & VoraHalSerialPortFlagRxNotEmpty) ? (uint32_t)VoraHalSerialRxEventData : 0U;
    static constexpr struct {
        uint32_t flag;
        uint32_t event;
    } kErrors[] = {
        {VoraHalSerialPortFlagFrameError, VoraHalSerialRxEventFrameError},
        {VoraHalSerialPortFlagNoiseError, VoraHalSerialRxEventNoiseError},
        {VoraHalSerialPortFlagParityError, VoraHalSerialRxEventParityError},
        {VoraHalSerialPortFlagOverrun, VoraHalSerialRxEventOverrunError},
    };
    for(const auto& error : kErrors) {
        if(!(flags & error.flag)) continue;
        vora_hal_serial_port_clear_flags(id, error.flag);
        // Errors are cleared either way, reported only when asked for.
        if(serial->report_errors) events |= error.event;
    }
    // Runs in interrupt context. set_rx_callback swaps the callback and context inside a critical
    // section, so this call sees a matching pair.
    if(serial->rx_callback && events) serial->rx_callback(serial->handle, (VoraHalSerialRxEvent)events, serial->rx_context);
}

} // namespace

// One entry per VoraHalSerialId, in id order. kNone marks a pin the port lacks;
// set_hw_flow_control tests the RTS and CTS entries.
const VoraHalSerialResource vora_hal_serial_resources[VoraHalSerialIdMax] = {
    {"USART1", 7, pin('B', 6), pin('B', 7), pin('B', 3), pin('B', 4), VoraHalInterruptIdUsart1},
    {"USART2", 7, pin('A', 2), pin('A', 3), kNone, kNone, VoraHalInterruptIdUsart2},
    {"USART3", 7, kNone, kNone, kNone, kNone, VoraHalInterruptIdUsart3},
    {"UART4", 8, kNone, kNone, kNone, kNone, VoraHalInterruptIdUart4},
    {"UART5", 8, kNone, kNone, kNone, kNone, VoraHalInterruptIdUart5},
    {"USART6", 7, pin('C', 3), pin('C', 2), kNone, kNone, VoraHalInterruptIdUsart6},
};

// Empties every slot without touching the hardware, so later init calls pass the empty-slot check.
void vora_hal_serial_forget_all(void) {
    for(VoraHalSerial& serial : slots) serial = VoraHalSerial{};
}

void vora_hal_serial_wait_tx_complete(VoraHalSerialHandle* handle) {
    drain(record(handle)->handle->id);
}

// Brings a port up at 8 data bits, no parity, one stop bit, the given rate, no flow control and
// FIFO on. The port is enabled last, both acks are awaited, then both FIFOs are flushed. Init on a
// slot already in use fails the check.
void vora_hal_serial_init(VoraHalSerialHandle* handle, uint32_t baud_rate) {
    VoraHalSerialId id = checked_id(handle);
    VoraHalSerial* serial = &slots[id];
    vora_check(!serial->handle);
    *serial = VoraHalSerial{};
    // handle is stored before the setters below, whose lookups need an initialised slot.
    serial->handle = handle;
    serial->peripheral = &vora_hal_serial_resources[id];
    vora_hal_serial_port_power(id, true);
    vora_hal_serial_set_transfer_direction(handle, VoraHalSerialDirectionTxRx);
    vora_hal_serial_port_set_frame(
        id, VoraHalSerialConfigDataBits8, VoraHalSerialConfigParityNone, VoraHalSerialConfigStopBits_1);
    vora_hal_serial_set_baud_rate(handle, baud_rate);
    vora_hal_serial_port_set_flow_control(id, VoraHalSerialHwFlowControlNone);
    vora_hal_serial_port_enable_fifo(id);
    vora_hal_serial_port_enable(id, true);
    // Both acks are awaited because init always sets TxRx.
    wait_acks(id, kAckBoth, true);
    vora_hal_serial_port_flush(id, VoraHalSerialDirectionTxRx);
}

void vora_hal_serial_deinit(VoraHalSerialHandle* handle) {
    VoraHalSerialId id = checked_id(handle);
    VoraHalSerial* serial = &slots[id];
    // Deinit on an uninitialised slot does nothing.
    if(!serial->handle) return;
    // A port taken down while receiving must not leave its handler behind.
    if(serial->receiving) vora_hal_serial_async_rx_stop(handle);
    vora_hal_serial_port_enable(id, false);
    vora_hal_serial_set_transfer_direction(handle, VoraHalSerialDirectionNone);
    vora_hal_serial_port_power(id, false);
    *serial = VoraHalSerial{};
}

void vora_hal_serial_set_config(
    VoraHalSerialHandle* handle,
    VoraHalSerialConfigDataBits data_bits,
    VoraHalSerialConfigParity parity,
    VoraHalSerialConfigStopBits stop_bits) {
    VoraHalSerial* serial = record_named(handle);
    if(data_bits > VoraHalSerialConfigDataBits9) vora_crash("Serial: Invalid data bits");
    if(parity > VoraHalSerialConfigParityOdd) vora_crash("Serial: Invalid parity");
    if(stop_bits > VoraHalSerialConfigStopBits_2) vora_crash("Serial: Invalid stop bits");
    while_disabled(serial, [&](VoraHalSerialId id) { vora_hal_serial_port_set_frame(id, data_bits, parity, stop_bits); });
}

bool vora_hal_serial_is_baud_rate_supported(VoraHalSerialHandle* handle, uint32_t baud_rate) {
    vora_check(handle);
    // Only the range is checked. The slot need not be initialised, and the kernel clock is not
    // taken into account.
    return baud_rate >= kVoraHalSerialBaudMin && baud_rate <= kVoraHalSerialBaudMax;
}

void vora_hal_serial_set_baud_rate(VoraHalSerialHandle* handle, uint32_t baud_rate) {
    vora_check(vora_hal_serial_is_baud_rate_supported(handle, baud_rate));
    VoraHalSerial* serial = record(handle);
    // The divider is computed before anything is disabled, so the port is stopped only for the
    // register write.
    VoraHalSerialDivider divider = vora_hal_serial_divider_for(kernel_clock_hz(), baud_rate);
    while_disabled(serial, [&](VoraHalSerialId id) { vora_hal_serial_port_set_divider(id, divider); });
}

uint32_t vora_hal_serial_get_baud_rate(VoraHalSerialHandle* handle) {
    VoraHalSerial* serial = record(handle);
    // Reports the rate the current divider gives at the current kernel clock, not the last rate
    // requested.
    return vora_hal_serial_divider_rate(kernel_clock_hz(), vora_hal_serial_port_get_divider(serial->handle->id));
}

bool vora_hal_serial_set_auto_baud_rate(
    VoraHalSerialHandle* handle,
    VoraHalSerialAutoBaudRateMode mode,
    uint32_t timeout_ms) {
    VoraHalSerial* serial = record(handle);
    vora_check(mode <= VoraHalSerialAutoBaudRateMode0x55Frame);
    VoraHalSerialId id = serial->handle->id;
    // Detection runs on the live port. The loop polls for done until timeout_ms has passed by
    // vora_get_tick, yielding each round.
    vora_hal_serial_port_set_auto_baud(id, true, mode);
    uint32_t start = vora_get_tick();
    uint32_t flags = 0;
    for(;;) {
        flags = vora_hal_serial_port_get_flags(id);
        if(flags & VoraHalSerialPortFlagAutoBaudDone) break;
        // Unsigned subtraction keeps the elapsed count right when the tick counter wraps.
        if(vora_get_tick() - start >= timeout_ms) break;
        vora_thread_yield();
        vora_hal_serial_port_poll_pause(id);
    }
    // Detection stays armed no longer than the call: a character arriving
    // later must not retune the port.
    vora_hal_serial_port_set_auto_baud(id, false, mode);
    // A detection that never completed found no rate.
    return (flags & VoraHalSerialPortFlagAutoBaudDone) && !(flags & VoraHalSerialPortFlagAutoBaudError);
}

void vora_hal_serial_set_transfer_direction(VoraHalSerialHandle* handle, VoraHalSerialDirection direction) {
    VoraHalSerial* serial = record_named(handle);
    if(direction > VoraHalSerialDirectionTxRx) vora_crash("Serial: Invalid transfer direction");
    // The direction is written without disabling the port; the stored copy feeds later resumes and
    // drains.
    vora_hal_serial_port_set_direction(serial->handle->id, direction);
    serial->direction = direction;
}

void vora_hal_serial_set_hw_flow_control(VoraHalSerialHandle* handle, VoraHalSerialHwFlowControl flow_control) {
    VoraHalSerial* serial = record(handle);
    vora_check(flow_control <= VoraHalSerialHwFlowControlRtsCts);
    const VoraHalSerialResource* port = serial->peripheral;
    // A port with neither an RTS nor a CTS pin returns unchanged, whatever mode was asked for.
    if(!vora_hal_serial_pin_exists(port->rts) && !vora_hal_serial_pin_exists(port->cts)) return;
    while_disabled(serial, [&](VoraHalSerialId id) { vora_hal_serial_port_set_flow_control(id, flow_control); });
}

size_t vora_hal_serial_tx(VoraHalSerialHandle* handle, const uint8_t* buffer, size_t size, uint32_t timeout_ms) {
    vora_check(handle);
    vora_check(buffer);
    vora_check(size);
    VoraHalSerialId id = record(handle)->handle->id;
    // With VoraWaitForever there is no time check. Otherwise the limit covers the whole buffer,
    // not each byte.
    bool limited = timeout_ms != VoraWaitForever;
    uint32_t start = limited ? vora_get_tick() : 0;
    for(size_t written = 0; written < size; written++) {
        while(!(vora_hal_serial_port_get_flags(id) & VoraHalSerialPortFlagTxNotFull)) {
            // Returns the bytes written so far, so a timeout shows as a short count.
            if(limited && vora_get_tick() - start >= timeout_ms) return written;
            vora_hal_serial_port_poll_pause(id);
        }
        vora_hal_serial_port_write(id, buffer[written]);
    }
    // Returns once the last byte is handed to the port; vora_hal_serial_wait_tx_complete waits for
    // it to leave.
    return size;
}

void vora_hal_serial_set_rx_callback(VoraHalSerialHandle* handle, VoraHalSerialRxCallback callback, void* context) {
    VoraHalSerial* serial = record(handle);
    VORA_CRITICAL_ENTER();
    serial->rx_callback = callback;
    serial->rx_context = context;
    VORA_CRITICAL_EXIT();
}

// The flags and handler are set inside the critical section, and the port's rx interrupts are
// enabled only after the handler is in place.
void vora_hal_serial_async_rx_start(VoraHalSerialHandle* handle, bool report_errors) {
    VoraHalSerial* serial = record(handle);
    VoraHalSerialId id = serial->handle->id;
    VORA_CRITICAL_ENTER();
    serial->report_errors = report_errors;
    serial->receiving = true;
    vora_hal_interrupt_set_isr(serial->peripheral->interrupt, serial_isr, serial);
    VORA_CRITICAL_EXIT();
    vora_hal_serial_port_set_rx_interrupts(id, true, report_errors);
}

void vora_hal_serial_async_rx_stop(VoraHalSerialHandle* handle) {
    VoraHalSerial* serial = record(handle);
    // Reverses the order of start: the port interrupts go off before the handler is removed.
    vora_hal_serial_port_set_rx_interrupts(serial->handle->id, false, false);
    VORA_CRITICAL_ENTER();
    vora_hal_interrupt_set_isr(serial->peripheral->interrupt, nullptr, nullptr);
    serial->receiving = false;
    VORA_CRITICAL_EXIT();
}

bool vora_hal_serial_rx_available(VoraHalSerialHandle* handle) {
    VoraHalSerial* serial = record(handle);
    // Only polls the receive flag; vora_hal_serial_rx takes the byte.
    return vora_hal_serial_port_get_flags(serial->handle->id) & VoraHalSerialPortFlagRxNotEmpty;
}

uint8_t vora_hal_serial_rx(VoraHalSerialHandle* handle) {
    return vora_hal_serial_port_read(record(handle)->handle->id);
}

void vora_hal_serial_clear(VoraHalSerialHandle* handle, VoraHalSerialDirection direction) {
    VoraHalSerial* serial = record(handle);
    vora_check(direction <= VoraHalSerialDirectionTxRx);
    vora_hal_serial_port_flush(serial->handle->id, direction);
}

void vora_hal_serial_suspend(VoraHalSerialHandle* handle) {
    // Unlike while_disabled, this does not drain first.
    suspend(record_named(handle));
}

void vora_hal_serial_resume(VoraHalSerialHandle* handle) {
    // Waits only for the acks of the stored direction, so a port with direction None returns at
    // once.
    resume(record_named(handle));
}

bool vora_hal_serial_is_enabled(VoraHalSerialHandle* handle) {
    return vora_hal_serial_port_is_enabled(record_named(handle)->handle->id);
}
