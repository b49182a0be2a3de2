// Dispatch of the external interrupt lines by the id registered for them.
#include <array>

#include "core_regs.h"
#include "interrupts.h"
#include "vora/core/check.h"
#include "vora_hal/interrupt.h"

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
    // A line nobody registered a callback for stops the system.
    vora_check(line < kLineCount && id_of_line[line] != kNoId);
    vora_hal_interrupt_dispatch((VoraHalInterruptId)id_of_line[line]);
}
