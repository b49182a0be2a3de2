// Start-up of the emulated board: the vector table, the reset handler and
// the fault handlers.
#include <array>
#include <cstdint>

#include "chip/interrupts.h"

#include "kernel/port/cortex_m33/kn_port_cm33.h"
#include "semihost.h"

extern "C" {
extern uint32_t __bss_start__[];
extern uint32_t __bss_end__[];
extern uint32_t __stack_top[];
extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);
void qemu_reset_handler(void);
void qemu_software_irq_handler(void);
}

int chip_checks_main(void);

namespace {

[[noreturn]] void report_fault(const char* name) {
    semihost_write("FAULT: ");
    semihost_write(name);
    semihost_write("\n");
    semihost_exit(false);
}

void nmi_handler() {
    report_fault("NMI");
}
void hard_fault_handler() {
    report_fault("HardFault");
}
void mem_manage_handler() {
    report_fault("MemManage");
}
void bus_fault_handler() {
    report_fault("BusFault");
}
void usage_fault_handler() {
    report_fault("UsageFault");
}
void secure_fault_handler() {
    report_fault("SecureFault");
}
void unexpected_handler() {
    report_fault("unexpected exception");
}

// External lines of the emulated board's interrupt controller.
constexpr uint32_t kExternalIrqs = 92;

using Vector = void (*)(void);

// Line 0 is the checks' software-triggered interrupt; every other line goes
// through the chip's dispatch by id, as on the chip.
constexpr std::array<Vector, kExternalIrqs - 1> dispatched_lines() {
    std::array<Vector, kExternalIrqs - 1> lines{};
    for(Vector& line : lines) line = chip_external_irq_handler;
    return lines;
}

struct VectorTable {
    Vector core[16];
    Vector software_irq;
    std::array<Vector, kExternalIrqs - 1> lines;
};

} // namespace

__attribute__((section(".vectors"), used)) const VectorTable qemu_vectors = {
    {
        reinterpret_cast<Vector>(__stack_top),
        qemu_reset_handler,
        nmi_handler,
        hard_fault_handler,
        mem_manage_handler,
        bus_fault_handler,
        usage_fault_handler,
        secure_fault_handler,
        nullptr,
        nullptr,
        nullptr,
        unexpected_handler, // SVCall
        unexpected_handler, // DebugMonitor
        nullptr,
        kn_cm33_pendsv_handler,
        kn_cm33_systick_handler,
    },
    qemu_software_irq_handler,
    dispatched_lines(),
};

extern "C" void qemu_reset_handler(void) {
    // Everything was loaded into SRAM; only .bss needs clearing.
    for(uint32_t* p = __bss_start__; p < __bss_end__; p++) *p = 0;
    // The FPU: full access for CP10 and CP11.
    volatile uint32_t& cpacr = *reinterpret_cast<volatile uint32_t*>(0xE000ED88u);
    cpacr = cpacr | (0xFu << 20);
    // Usage, bus and memory faults report as themselves.
    volatile uint32_t& shcsr = *reinterpret_cast<volatile uint32_t*>(0xE000ED24u);
    shcsr = shcsr | (0xFu << 16);
    __asm volatile("dsb\n isb");
    chip_interrupts_prepare();
    for(auto f = __init_array_start; f < __init_array_end; f++) (*f)();
    semihost_exit(chip_checks_main() == 0);
}
