#pragma once
// Processor services of the board: the free-running cycle counter and resets.
#include <cstdint>

uint32_t vora_hal_cpu_get_cycle_count(void);
uint32_t vora_hal_cpu_get_cycles_per_us(void);
bool vora_hal_cpu_debugger_attached(void);
[[noreturn]] void vora_hal_cortex_system_reset(void);

typedef enum {
    VoraHalCortexJumpDFU,
    VoraHalCortexJumpSRAM,
    VoraHalCortexJumpFlash,
} VoraHalCortexJumpType;

// Starts another image (the built-in bootloader, SRAM or flash); does not
// return.
[[noreturn]] void vora_hal_cortex_jump(VoraHalCortexJumpType type);
// The vector-table base of each image kind; an unknown kind stops the
// system with "Invalid parameter".
uint32_t vora_hal_cortex_jump_base(VoraHalCortexJumpType type);
