// What the core runtime asks of the board, as the emulated board has it: the
// heap between the static data and the start-up stack, the console through
// semihosting, resets and halts as the end of the run.
#include <cstdint>

#include "semihost.h"
#include "vora_hal/cortex.h"
#include "vora_hal/crash.h"
#include "vora_hal/flash_range.h"
#include "vora_hal/flash.h"
#include "vora_hal/interrupt.h"
#include "vora_hal/memory.h"
#include "vora_hal/nvm.h"

extern "C" {
extern uint8_t __heap_start[];
extern uint8_t __heap_end[];
}

namespace {
// The emulated core clock (the board's 25 MHz oscillator).
constexpr uint32_t kCoreClockHz = 25000000u;
} // namespace

const VoraHalMemoryRegion* vora_hal_memory_get_region(uint32_t index) {
    static VoraHalMemoryRegion region;
    if(index != 0) return nullptr;
    region.start = __heap_start;
    region.size = static_cast<size_t>(__heap_end - __heap_start);
    return &region;
}

void* vora_hal_memory_alloc(size_t) {
    return nullptr;
}

VoraHalMemoryHeapTrackMode vora_hal_memory_get_heap_track_mode(void) {
    return VoraHalMemoryHeapTrackModeNone;
}

uint32_t vora_hal_cpu_get_cycle_count(void) {
    // SysTick counts down at the core clock; together with the tick count
    // it gives a cycle count that is good enough for timing checks.
    volatile uint32_t& val = *reinterpret_cast<volatile uint32_t*>(0xE000E018u);
    volatile uint32_t& load = *reinterpret_cast<volatile uint32_t*>(0xE000E014u);
    return load - val;
}

uint32_t vora_hal_cpu_get_cycles_per_us(void) {
    return kCoreClockHz / 1000000u;
}

bool vora_hal_cpu_debugger_attached(void) {
    return false;
}

void vora_hal_cortex_system_reset(void) {
    semihost_write("reset requested\n");
    semihost_exit(false);
}

void vora_hal_crash_halt(void) {
    semihost_write("halted\n");
    semihost_exit(false);
}

// The emulated board has no internal flash: no text lies in it.
uintptr_t vora_hal_flash_get_base(void) {
    return 0;
}

uintptr_t vora_hal_flash_get_end(void) {
    return 0;
}

int32_t vora_hal_interrupt_get_active(void) {
    uint32_t ipsr;
    __asm volatile("mrs %0, ipsr" : "=r"(ipsr));
    return ipsr ? static_cast<int32_t>(ipsr) : -1;
}

const char* vora_hal_interrupt_get_name(uint32_t exception_number) {
    switch(exception_number) {
    case 3:
        return "HardFault";
    case 14:
        return "PendSV";
    case 15:
        return "SysTick";
    case 16:
        return "SoftwareIrq";
    default:
        return nullptr;
    }
}

// No backup registers: the fault word of a crash has nowhere to survive.
void vora_hal_nvm_set_fault_data(uint32_t) {
}
