// The chip's side of interrupt dispatch: the handlers the vector table points
// at, and the set-up of the tamper, PendSV, FPU and fault exceptions.
#include "interrupts.h"

#include <array>

#include "core_regs.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora_hal/clock_security.h"
#include "vora_hal/fault.h"
#include "vora_hal/interrupt.h"
#include "vora_hal/nvic.h"

using namespace chip;

namespace {

constexpr uint8_t kNoId = 0xFF;
// The dispatch id of each external line, built once at reset.
std::array<uint8_t, kLineCount> id_of_line;

uint32_t active_line() {
    uint32_t ipsr;
    __asm volatile("mrs %0, ipsr" : "=r"(ipsr));
    return ipsr - VoraHalExceptionExternalBase;
}

} // namespace

void chip_interrupts_prepare(void) {
    id_of_line.fill(kNoId);
    for(uint8_t id = 0; id < VoraHalInterruptIdMax; id++) {
        int32_t line = vora_hal_interrupt_get_line((VoraHalInterruptId)id);
        if(line >= 0 && (uint32_t)line < kLineCount) id_of_line[(uint32_t)line] = id;
    }
}

void chip_external_irq_handler(void) {
    const uint32_t line = active_line();
    if(line == kLineTamp) {
        vora_hal_interrupt_tamp_handler();
        return;
    }
    if(line == kLineFpu) vora_hal_fault_fpu();
    // A line nobody registered a callback for stops the system.
    vora_check(line < kLineCount && id_of_line[line] != kNoId);
    vora_hal_interrupt_dispatch((VoraHalInterruptId)id_of_line[line]);
}

void chip_nmi_handler(void) {
    vora_hal_interrupt_nmi_handler();
}

void chip_hard_fault_handler(void) {
    vora_hal_fault_hardfault();
}

void chip_mem_manage_handler(void) {
    vora_hal_fault_memmanage(reg32(kScbCfsr), reg32(kScbMmfar));
}

void chip_bus_fault_handler(void) {
    vora_hal_fault_busfault(reg32(kScbCfsr), reg32(kScbBfar));
}

void chip_usage_fault_handler(void) {
    vora_hal_fault_usagefault(reg32(kScbCfsr));
}

void chip_debug_monitor_handler(void) {
}

void chip_unexpected_handler(void) {
    vora_check(false);
}

void vora_hal_interrupt_init(void) {
    // Tamper carries the LSE clock-security event: the most urgent level.
    vora_hal_nvic_clear_pending(kLineTamp);
    vora_hal_nvic_enable(kLineTamp, 0);
    // PendSV is the least urgent exception (byte 2 of SHPR3).
    reg8(kScbShpr3 + 2) = (uint8_t)(15u << kPriorityShift);
    // The FPU's line is enabled but silent: its six exception sources stay
    // masked.
    reg32(kSyscfgFpuimr) = reg32(kSyscfgFpuimr) & ~kFpuimrAll;
    vora_hal_nvic_clear_pending(kLineFpu);
    vora_hal_nvic_enable(kLineFpu, 15);
    reg32(kScbShcsr) = reg32(kScbShcsr) | kShcsrFaultsEnable;
    __asm volatile("dsb\n isb" ::: "memory");
    VORA_LOG_I("VoraHalInterrupt", "Init OK");
}
