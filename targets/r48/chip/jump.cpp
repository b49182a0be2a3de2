// Starting another image: the built-in bootloader, one in SRAM or the one
// at the start of flash. The running image leaves no interrupt, tick or
// cache state behind that the next one would not expect from a reset.
#include "core_regs.h"
#include "vora/core/check.h"
#include "vora_hal/cortex.h"
#include "vora_hal/reg_wait.h"
#include "vora_hal/regs/icache.h"
#include "vora_hal/regs/pwr.h"

using namespace chip;

namespace {

constexpr uint32_t kCacheWaitUs = 1000;

// The stack pointer comes in r0, the entry point in r1.
__attribute__((naked)) void start_image(uint32_t, uint32_t) {
    __asm volatile(
        "msr msp, r0\n"
        "isb\n"
        "bx r1\n");
}

} // namespace

void vora_hal_cortex_jump(VoraHalCortexJumpType type) {
    const uint32_t base = vora_hal_cortex_jump_base(type);
    __asm volatile("cpsid i" ::: "memory");
    reg32(kSysTickCsr) = 0;
    for(uint32_t word = 0; word < (kLineCount + 31) / 32; word++) {
        reg32(kNvicIcer + 4 * word) = 0xFFFFFFFFu;
        reg32(kNvicIcpr + 4 * word) = 0xFFFFFFFFu;
    }
    vora_hal_reg_clear_bits(&VORA_HAL_PWR->UCPDR, PWR_UCPDR_UCPD_DBDIS);
    VoraHalIcacheRegs* icache = VORA_HAL_ICACHE;
    vora_hal_reg_set_bits(&icache->CR, ICACHE_CR_CACHEINV);
    vora_hal_reg_wait(&icache->SR, ICACHE_SR_BUSYF, 0, kCacheWaitUs);
    vora_hal_reg_clear_bits(&icache->CR, ICACHE_CR_EN);
    reg32(kScbVtor) = base;
    __asm volatile("dsb\n isb" ::: "memory");
    const volatile uint32_t* vectors = (const volatile uint32_t*)(uintptr_t)base;
    // The next image starts with interrupts enabled, as out of reset, and
    // nothing of this image's kernel pending.
    reg32(kScbIcsr) = kIcsrPendSvClear | kIcsrPendStClear;
    __asm volatile("cpsie i" ::: "memory");
    start_image(vectors[0], vectors[1]);
    vora_crash("Jump failed");
}
