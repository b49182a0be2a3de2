// What the core runtime asks of the board, as the emulated board has it: the
// heap between the static data and the start-up stack, a small never-freed
// pool (where the kernel's own tasks live, so the checks can find them), the
// console through semihosting, resets and halts as the end of the run.
#include "board.h"

#include <cstdint>
#include <cstring>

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

namespace {

struct PoolBlock {
    void* start;
    size_t size;
};

alignas(8) uint8_t pool[4096];
size_t pool_used;
PoolBlock pool_blocks[8];
uint32_t pool_block_count;

} // namespace

void* vora_hal_memory_alloc(size_t size) {
    size = (size + 7) & ~size_t(7);
    if(size > sizeof(pool) - pool_used || pool_block_count == sizeof(pool_blocks) / sizeof(pool_blocks[0])) {
        return nullptr;
    }
    void* block = pool + pool_used;
    pool_used += size;
    pool_blocks[pool_block_count++] = PoolBlock{block, size};
    return block;
}

KnTask* qemu_board_pool_task(const char* name) {
    const size_t task_size = (sizeof(KnTask) + 7) & ~size_t(7);
    for(uint32_t i = 0; i < pool_block_count; i++) {
        KnTask* task = static_cast<KnTask*>(pool_blocks[i].start);
        if(pool_blocks[i].size == task_size && strcmp(task->name, name) == 0) return task;
    }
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

// No backup registers: the fault word of a crash has nowhere to survive.
void vora_hal_nvm_set_fault_data(uint32_t) {
}
