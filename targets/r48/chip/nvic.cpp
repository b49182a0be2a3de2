// The interrupt controller under the dispatch.
#include "vora_hal/nvic.h"

#include "core_regs.h"

using namespace chip;

// Writes the priority byte before the enable bit, with a barrier between them, so the line never
// becomes live at an old level; level 15 is stored as 0xF0.
void vora_hal_nvic_enable(uint32_t line, uint8_t level) {
    reg8(kNvicIpr + line) = (uint8_t)(level << kPriorityShift);
    __asm volatile("dsb" ::: "memory");
    reg32(kNvicIser + 4 * (line / 32)) = 1u << (line % 32);
}

void vora_hal_nvic_disable(uint32_t line) {
    reg32(kNvicIcer + 4 * (line / 32)) = 1u << (line % 32);
    __asm volatile("dsb\n isb" ::: "memory");
}

void vora_hal_nvic_clear_pending(uint32_t line) {
    reg32(kNvicIcpr + 4 * (line / 32)) = 1u << (line % 32);
}

bool vora_hal_nvic_is_enabled(uint32_t line) {
    return (reg32(kNvicIser + 4 * (line / 32)) >> (line % 32)) & 1u;
}

uint8_t vora_hal_nvic_get_level(uint32_t line) {
    return (uint8_t)(reg8(kNvicIpr + line) >> kPriorityShift);
}
