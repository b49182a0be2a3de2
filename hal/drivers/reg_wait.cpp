// Waiting for a register to show that a step took effect.
#include "vora_hal/reg_wait.h"

#include "vora_hal/cortex.h"
#include "vora_hal/regs/regs.h"

bool vora_hal_reg_wait(const volatile uint32_t* reg, uint32_t mask, uint32_t value, uint32_t timeout_us) {
    const uint32_t start = vora_hal_cpu_get_cycle_count();
    const uint32_t limit = timeout_us * vora_hal_cpu_get_cycles_per_us();
    while((vora_hal_reg_read(reg) & mask) != value) {
        if(vora_hal_cpu_get_cycle_count() - start > limit) return false;
    }
    return true;
}
