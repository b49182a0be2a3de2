// The chip's side of interrupt dispatch: the handlers the vector table points
// at, and the set-up of the tamper, PendSV, FPU and fault exceptions.
#include "interrupts.h"

#include "core_regs.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora_hal/clock_security.h"
#include "vora_hal/fault.h"
#include "vora_hal/interrupt.h"
#include "vora_hal/nvic.h"

using namespace chip;

void chip_tamp_handler(void) {
    vora_hal_interrupt_tamp_handler();
}

void chip_fpu_handler(void) {
    vora_hal_fault_fpu();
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
