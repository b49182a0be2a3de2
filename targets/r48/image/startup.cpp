// Start-up of the chip: the vector table and the reset handler. The image is
// already in SRAM when it starts; the reset handler sets up the core (FPU,
// stack limit, vector base, cycle counter), lays out .data and .bss, runs
// the static constructors and enters main().
#include <cstdint>

#include "chip/core_regs.h"
#include "chip/interrupts.h"
#include "kernel/port/cortex_m33/kn_port_cm33.h"
#include "vora/core/check.h"

extern "C" {
extern uint32_t __data_start__[];
extern uint32_t __data_end__[];
extern uint32_t __data_load__[];
extern uint32_t __bss_start__[];
extern uint32_t __bss_end__[];
extern uint32_t __vectors_start[];
extern uint32_t __stack_limit[];
extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);
[[noreturn]] void chip_reset_handler(void);
}

int main(void);

using Vector = void (*)(void);
using namespace chip;

namespace {

// The table proper starts with the reset vector: the word in front of it,
// the initial stack pointer, is placed by the linker script.
constexpr uint32_t kVectorCount = 16 + kLineCount;

struct VectorTable {
    Vector entries[kVectorCount - 1];
};

constexpr VectorTable make_vectors() {
    VectorTable table{};
    auto at = [&table](uint32_t exception) -> Vector& { return table.entries[exception - 1]; };
    for(uint32_t i = 1; i < kVectorCount; i++) at(i) = chip_unexpected_handler;
    at(1) = chip_reset_handler;
    at(2) = chip_nmi_handler;
    at(3) = chip_hard_fault_handler;
    at(4) = chip_mem_manage_handler;
    at(5) = chip_bus_fault_handler;
    at(6) = chip_usage_fault_handler;
    at(12) = chip_debug_monitor_handler;
    at(14) = kn_cm33_pendsv_handler;
    at(15) = kn_cm33_systick_handler;
    for(uint32_t i = 16; i < kVectorCount; i++) at(i) = chip_external_irq_handler;
    at(16 + kLineTamp) = chip_tamp_handler;
    at(16 + kLineFpu) = chip_fpu_handler;
    return table;
}

} // namespace

__attribute__((section(".vectors"), used)) constexpr VectorTable chip_vectors = make_vectors();

extern "C" [[noreturn]] void chip_reset_handler(void) {
    // The start-up stack may not run into the heap: the core faults first.
    __asm volatile("msr msplim, %0" : : "r"(__stack_limit));
    reg32(kScbCpacr) = reg32(kScbCpacr) | kCpacrFpuFull;
    __asm volatile("dsb\n isb" ::: "memory");
    for(uint32_t *from = __data_load__, *to = __data_start__; to < __data_end__ && from != to;) *to++ = *from++;
    for(uint32_t* p = __bss_start__; p < __bss_end__; p++) *p = 0;
    reg32(kScbVtor) = (uint32_t)(uintptr_t)__vectors_start;
    reg32(kDemcr) = reg32(kDemcr) | kDemcrTraceEnable;
    reg32(kDwtCyccnt) = 0;
    reg32(kDwtCtrl) = reg32(kDwtCtrl) | kDwtCycCntEnable;
    chip_interrupts_prepare();
    __asm volatile("dsb\n isb" ::: "memory");
    for(auto f = __init_array_start; f < __init_array_end; f++) (*f)();
    main();
    vora_crash("main returned");
}
