// Clock security of the two crystals. The LSE's detector reports through
// the tamper block (internal tamper 3, the tamper interrupt); the HSE's
// through the clock controller's CSSF, which raises the NMI.
#include "vora_hal/clock_security.h"

#include "vora_hal/regs/rcc.h"
#include "vora_hal/regs/tamp.h"

bool vora_hal_clock_security_lse_failed(void) {
    return vora_hal_reg_is_set(&VORA_HAL_TAMP->SR, TAMP_SR_ITAMP3F);
}

void vora_hal_clock_security_lse_enable(bool enabled) {
    VoraHalTampRegs* tamp = VORA_HAL_TAMP;
    if(enabled) {
        vora_hal_reg_set_bits(&VORA_HAL_RCC->BDCR, RCC_BDCR_LSECSSON);
        vora_hal_reg_set_bits(&tamp->IER, TAMP_IER_ITAMP3IE);
        vora_hal_reg_set_bits(&tamp->CR1, TAMP_CR1_ITAMP3E);
    } else {
        vora_hal_reg_clear_bits(&tamp->CR1, TAMP_CR1_ITAMP3E);
        vora_hal_reg_clear_bits(&tamp->IER, TAMP_IER_ITAMP3IE);
        vora_hal_reg_write(&tamp->SCR, TAMP_SCR_CITAMP3F);
    }
}

bool vora_hal_clock_security_lse_ready(void) {
    return vora_hal_reg_is_set(&VORA_HAL_RCC->BDCR, RCC_BDCR_LSERDY);
}

bool vora_hal_clock_security_hse_failed(void) {
    return vora_hal_reg_is_set(&VORA_HAL_RCC->CIFR, RCC_CIFR_CSSF);
}

void vora_hal_clock_security_hse_clear(void) {
    vora_hal_reg_write(&VORA_HAL_RCC->CICR, RCC_CICR_CSSC);
}
