// A GPDMA channel back to its reset state, on the channel's registers: a
// running channel is suspended first, then reset, then every register
// cleared and every flag acknowledged. The same code runs on the chip and
// against the desktop board's GPDMA model.
#include "toolbox/precise_timer.h"
#include "vora/core/check.h"
#include "vora_hal/dma.h"
#include "vora_hal/regs/gpdma.h"

namespace {

// A channel stops at the end of its current burst: a few bus cycles.
constexpr uint32_t kSuspendTimeoutUs = 1000;

bool suspended(void* context) {
    VoraHalGpdmaChannelRegs* regs = (VoraHalGpdmaChannelRegs*)context;
    return vora_hal_reg_read(&regs->CSR) & (GPDMA_CSR_SUSPF | GPDMA_CSR_IDLEF);
}

} // namespace

void vora_hal_dma_channel_deinit(uint32_t channel) {
    vora_check(channel < VORA_HAL_GPDMA1_CHANNEL_COUNT);
    VoraHalGpdmaChannelRegs* regs = VORA_HAL_GPDMA1_CHANNEL(channel);
    if(vora_hal_reg_is_set(&regs->CCR, GPDMA_CCR_EN)) {
        vora_hal_reg_set_bits(&regs->CCR, GPDMA_CCR_SUSP);
        // A channel that never suspends is a hardware fault.
        vora_check(precise_timer_wait_for(precise_timer_create(kSuspendTimeoutUs), suspended, regs));
    }
    vora_hal_reg_write(&regs->CCR, GPDMA_CCR_RESET);
    vora_hal_reg_write(&regs->CCR, 0);
    vora_hal_reg_write(&regs->CTR1, 0);
    vora_hal_reg_write(&regs->CTR2, 0);
    vora_hal_reg_write(&regs->CBR1, 0);
    vora_hal_reg_write(&regs->CSAR, 0);
    vora_hal_reg_write(&regs->CDAR, 0);
    vora_hal_reg_write(&regs->CLLR, 0);
    vora_hal_reg_write(&regs->CLBAR, 0);
    vora_hal_reg_write(&regs->CFCR, GPDMA_CFCR_ALL);
}
