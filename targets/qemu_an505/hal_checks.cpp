// The chip's interrupt controller driver and dispatch by id on the emulated
// Cortex-M33: a registered callback is enabled at its level and runs with its
// context when its line fires; a cleared one is disabled and stays silent.
#include "checks.h"
#include "vora_hal/interrupt.h"
#include "vora_hal/nvic.h"

namespace {

struct Hits {
    uint32_t count;
    int32_t exception;
};

Hits sdmmc_hits;
Hits usart_hits;

void record_hit(void* context) {
    Hits* hits = static_cast<Hits*>(context);
    hits->count++;
    hits->exception = vora_hal_interrupt_get_active();
}

// Sets the line pending; an enabled line runs before this returns.
void raise_line(uint32_t line) {
    volatile uint32_t* ispr = reinterpret_cast<volatile uint32_t*>(0xE000E200u);
    ispr[line / 32] = 1u << (line % 32);
    __asm volatile("dsb\n isb" ::: "memory");
}

bool line_pending(uint32_t line) {
    volatile uint32_t* ispr = reinterpret_cast<volatile uint32_t*>(0xE000E200u);
    return (ispr[line / 32] >> (line % 32)) & 1u;
}

void check_dispatch() {
    const uint32_t sdmmc = (uint32_t)vora_hal_interrupt_get_line(VoraHalInterruptIdSdMmc1);
    const uint32_t usart = (uint32_t)vora_hal_interrupt_get_line(VoraHalInterruptIdUsart1);
    sdmmc_hits = Hits{};
    usart_hits = Hits{};
    vora_hal_interrupt_set_isr_ex(VoraHalInterruptIdSdMmc1, VoraHalInterruptPriorityNormal, record_hit, &sdmmc_hits);
    vora_hal_interrupt_set_isr_ex(VoraHalInterruptIdUsart1, VoraHalInterruptPriorityKamiSama, record_hit, &usart_hits);
    CHIP_EXPECT(vora_hal_nvic_is_enabled(sdmmc) && vora_hal_nvic_is_enabled(usart));
    CHIP_EXPECT(vora_hal_nvic_get_level(sdmmc) == 10);
    CHIP_EXPECT(vora_hal_nvic_get_level(usart) == 4);

    // Each line reaches its own callback, with its context.
    raise_line(sdmmc);
    CHIP_EXPECT(sdmmc_hits.count == 1 && usart_hits.count == 0);
    CHIP_EXPECT(sdmmc_hits.exception == (int32_t)(VoraHalExceptionExternalBase + sdmmc));
    raise_line(usart);
    CHIP_EXPECT(sdmmc_hits.count == 1 && usart_hits.count == 1);
    CHIP_EXPECT(usart_hits.exception == (int32_t)(VoraHalExceptionExternalBase + usart));

    // Cleared: disabled, a raised line stays pending and runs nothing until
    // its pending state is cleared.
    vora_hal_interrupt_set_isr_ex(VoraHalInterruptIdSdMmc1, VoraHalInterruptPriorityNormal, nullptr, nullptr);
    CHIP_EXPECT(!vora_hal_nvic_is_enabled(sdmmc));
    raise_line(sdmmc);
    CHIP_EXPECT(sdmmc_hits.count == 1 && line_pending(sdmmc));
    vora_hal_nvic_clear_pending(sdmmc);
    CHIP_EXPECT(!line_pending(sdmmc));

    // Registered again after clearing: runs again.
    vora_hal_interrupt_set_isr_ex(VoraHalInterruptIdSdMmc1, VoraHalInterruptPriorityNormal, record_hit, &sdmmc_hits);
    raise_line(sdmmc);
    CHIP_EXPECT(sdmmc_hits.count == 2);
    vora_hal_interrupt_set_isr_ex(VoraHalInterruptIdSdMmc1, VoraHalInterruptPriorityNormal, nullptr, nullptr);
    vora_hal_interrupt_set_isr_ex(VoraHalInterruptIdUsart1, VoraHalInterruptPriorityNormal, nullptr, nullptr);
    CHIP_EXPECT(!vora_hal_nvic_is_enabled(usart));
}

} // namespace

const ChipCheck chip_hal_checks[] = {
    {"interrupt lines: enabled at their level, dispatched by id, silent once cleared", check_dispatch},
};
const uint32_t chip_hal_check_count = sizeof(chip_hal_checks) / sizeof(chip_hal_checks[0]);
