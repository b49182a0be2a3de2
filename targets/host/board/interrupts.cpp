// Interrupt controller lines, clock security and the host's own faults of
// the desktop board.
#include "board/interrupts.h"

#include <csignal>
#include <cstring>

#include "kernel_port/host_port.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora_hal/clock_security.h"
#include "vora_hal/fault.h"
#include "vora_hal/nvic.h"

namespace {

constexpr uint32_t kTampLine = 4;
constexpr uint32_t kFpuLine = 95;

uint8_t line_levels[host::kIrqCount];

int32_t id_of_line(uint32_t line) {
    for(uint32_t id = 0; id < VoraHalInterruptIdMax; id++) {
        if(vora_hal_interrupt_get_line((VoraHalInterruptId)id) == (int32_t)line) return (int32_t)id;
    }
    return -1;
}

// The host's own faults in firmware code go through the chip's fault path:
// a bad read is a memory-management fault at the failing address, a bus
// error a precise bus fault, an integer division by zero and an illegal
// instruction usage faults.
void on_host_fault(int signal_number, siginfo_t* info, void*) {
    const uint32_t address = (uint32_t)(uintptr_t)info->si_addr;
    switch(signal_number) {
    case SIGSEGV:
        host::exception_enter(VoraHalExceptionMemManage);
        vora_hal_fault_memmanage(VoraHalFaultDaccViol | VoraHalFaultMmarValid, address);
    case SIGBUS:
        host::exception_enter(VoraHalExceptionBusFault);
        vora_hal_fault_busfault(VoraHalFaultPreciseErr | VoraHalFaultBfarValid, address);
    case SIGFPE:
        if(info->si_code == FPE_INTDIV) {
            host::exception_enter(VoraHalExceptionUsageFault);
            vora_hal_fault_usagefault(VoraHalFaultDivByZero);
        }
        host::exception_enter(VoraHalExceptionExternalBase + kFpuLine);
        vora_hal_fault_fpu();
    default:
        host::exception_enter(VoraHalExceptionUsageFault);
        vora_hal_fault_usagefault(VoraHalFaultUndefInstr);
    }
}

// The C library's abort() raises SIGABRT; on the chip it is routed into the
// crash with the same text.
void on_abort(int) {
    vora_crash("AbortHandler");
}

void install_fault_signals() {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = on_host_fault;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for(int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(signal_number, &action, nullptr);
    struct sigaction abort_action;
    memset(&abort_action, 0, sizeof(abort_action));
    abort_action.sa_handler = on_abort;
    abort_action.sa_flags = SA_NODEFER;
    sigemptyset(&abort_action.sa_mask);
    sigaction(SIGABRT, &abort_action, nullptr);
}

} // namespace

namespace host {

void interrupt_raise(VoraHalInterruptId id) {
    const int32_t line = vora_hal_interrupt_get_line(id);
    if(line >= 0) irq_raise(interrupt_host_id((uint32_t)line));
}

} // namespace host

// ----- Interrupt controller -------------------------------------------------------

void vora_hal_nvic_enable(uint32_t line, uint8_t level) {
    const uint32_t host_id = host::interrupt_host_id(line);
    const int32_t id = id_of_line(line);
    if(id >= 0) {
        host::irq_set_handler(host_id, [id] { vora_hal_interrupt_dispatch((VoraHalInterruptId)id); });
    }
    if(host_id < host::kIrqCount) line_levels[host_id] = level;
    host::irq_set_priority(host_id, (uint8_t)(level << 4));
    host::irq_enable(host_id, true);
}

uint8_t vora_hal_nvic_get_level(uint32_t line) {
    const uint32_t host_id = host::interrupt_host_id(line);
    return host_id < host::kIrqCount ? line_levels[host_id] : 0;
}

void vora_hal_nvic_disable(uint32_t line) {
    host::irq_enable(host::interrupt_host_id(line), false);
}

void vora_hal_nvic_clear_pending(uint32_t line) {
    host::irq_clear_pending(host::interrupt_host_id(line));
}

bool vora_hal_nvic_is_enabled(uint32_t line) {
    return host::irq_is_enabled(host::interrupt_host_id(line));
}

// ----- Start-up -------------------------------------------------------------------

void vora_hal_interrupt_init(void) {
    host::irq_set_handler(host::interrupt_host_id(kTampLine), [] { vora_hal_interrupt_tamp_handler(); });
    host::irq_set_priority(host::interrupt_host_id(kTampLine), 0x00);
    host::irq_enable(host::interrupt_host_id(kTampLine), true);
    host::irq_set_handler(VoraHalExceptionNmi, [] { vora_hal_interrupt_nmi_handler(); });
    host::irq_set_priority(VoraHalExceptionNmi, 0x00);
    host::irq_enable(VoraHalExceptionNmi, true);
    // The FPU's exception sources stay masked, so its line is silent.
    host::irq_set_handler(host::interrupt_host_id(kFpuLine), [] { vora_hal_fault_fpu(); });
    host::irq_set_priority(host::interrupt_host_id(kFpuLine), 0xF0);
    host::irq_enable(host::interrupt_host_id(kFpuLine), true);
    install_fault_signals();
    VORA_LOG_I("VoraHalInterrupt", "Init OK");
}
