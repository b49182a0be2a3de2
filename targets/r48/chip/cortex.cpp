// Processor services: the cycle counter, the debugger probe, resets, the
// running exception and the end of a crash.
#include "core_regs.h"
#include "vora/core/check.h"
#include "vora_hal/cortex.h"
#include "vora_hal/crash.h"
#include "vora_hal/interrupt.h"

using namespace chip;

extern "C" {
extern volatile uint32_t __vora_check_registers[13];
}

uint32_t vora_hal_cpu_get_cycle_count(void) {
    return reg32(kDwtCyccnt);
}

bool vora_hal_cpu_debugger_attached(void) {
    return reg32(kDhcsr) & kDhcsrDebugEnabled;
}

void vora_hal_cortex_system_reset(void) {
    __asm volatile("dsb" ::: "memory");
    reg32(kScbAircr) = kAircrVectKey | (reg32(kScbAircr) & (0x7u << 8)) | kAircrSysResetReq;
    __asm volatile("dsb" ::: "memory");
    for(;;) __asm volatile("nop");
}

int32_t vora_hal_interrupt_get_active(void) {
    uint32_t ipsr;
    __asm volatile("mrs %0, ipsr" : "=r"(ipsr));
    return ipsr ? (int32_t)ipsr : -1;
}

namespace {

// Reloads r0 to r11 from the crash record, so that a debugger sees the
// failing site's values, then waits for interrupts forever with interrupts
// masked, stopping at a breakpoint first while a debugger is attached. Only
// r12 and lr are used from here on.
[[noreturn]] __attribute__((naked)) void halt_loop(const volatile uint32_t*) {
    __asm volatile(
        "mov r12, r0\n"
        "ldmia r12, {r0-r11}\n"
        "movw r12, #0xEDF0\n" // DHCSR
        "movt r12, #0xE000\n"
        "1:\n"
        "ldr lr, [r12]\n"
        "tst lr, #1\n" // C_DEBUGEN
        "beq 2f\n"
        "bkpt #0\n"
        "2:\n"
        "wfi\n"
        "b 1b\n");
}

} // namespace

void vora_hal_crash_halt(void) {
    reg32(kDbgmcuCr) = reg32(kDbgmcuCr) | kDbgmcuStopStandby;
    halt_loop(__vora_check_registers);
}
