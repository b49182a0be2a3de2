#pragma once
// General-purpose and advanced timers (TIM5, TIM8): the registers up to the
// break and dead-time register, as the reference manual lays them out.
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalTimRegs = TIM
// facts: prefix TIM = TIM
// facts: overlaps TIM CR2.MMS
// facts: overlaps TIM SMCR.SMS
// facts: overlaps TIM SMCR.TS

typedef struct {
    uint32_t CR1;   // 0x00
    uint32_t CR2;   // 0x04
    uint32_t SMCR;  // 0x08
    uint32_t DIER;  // 0x0C
    uint32_t SR;    // 0x10
    uint32_t EGR;   // 0x14
    uint32_t CCMR1; // 0x18
    uint32_t CCMR2; // 0x1C
    uint32_t CCER;  // 0x20
    uint32_t CNT;   // 0x24
    uint32_t PSC;   // 0x28
    uint32_t ARR;   // 0x2C
    uint32_t RCR;   // 0x30
    uint32_t CCR1;  // 0x34
    uint32_t CCR2;  // 0x38
    uint32_t CCR3;  // 0x3C
    uint32_t CCR4;  // 0x40
    uint32_t BDTR;  // 0x44
} VoraHalTimRegs;

#if defined(__arm__)
#define VORA_HAL_TIM5 ((VoraHalTimRegs*)0x40000C00UL)
#define VORA_HAL_TIM8 ((VoraHalTimRegs*)0x40013400UL)
#else
extern VoraHalTimRegs vora_hal_tim5_block;
extern VoraHalTimRegs vora_hal_tim8_block;
#define VORA_HAL_TIM5 (&vora_hal_tim5_block)
#define VORA_HAL_TIM8 (&vora_hal_tim8_block)
#endif

#define TIM_CR1_CEN (1U << 0)
#define TIM_CR1_OPM (1U << 3)
#define TIM_CR1_DIR (1U << 4)
#define TIM_CR1_ARPE (1U << 7)

#define TIM_CR2_MMS_Msk (7U << 4)
#define TIM_CR2_MMS_UPDATE (2U << 4)

// Slave mode SMS[3:0] is bits 2:0 and 16; trigger selection TS[4:0] is bits
// 6:4 and 21:20.
#define TIM_SMCR_SMS_Msk ((7U << 0) | (1U << 16))
#define TIM_SMCR_SMS_TRIGGER (6U << 0)
#define TIM_SMCR_TS_Msk ((7U << 4) | (3U << 20))
#define TIM_SMCR_TS(n) ((((uint32_t)(n) & 7U) << 4) | ((((uint32_t)(n) >> 3) & 3U) << 20))

#define TIM_DIER_UIE (1U << 0)
#define TIM_DIER_CC1IE (1U << 1)

#define TIM_SR_UIF (1U << 0)
#define TIM_SR_CC1IF (1U << 1)
#define TIM_SR_CC2IF (1U << 2)
#define TIM_SR_CC4IF (1U << 4)

#define TIM_EGR_UG (1U << 0)

// Output compare modes (OCxM[2:0]; the fourth bit stays clear here).
#define TIM_OCMODE_TOGGLE 3U
#define TIM_OCMODE_PWM1 6U
#define TIM_CCMR_OC1M_Pos 4U
#define TIM_CCMR_OC1PE (1U << 3)
#define TIM_CCMR_OC2M_Pos 12U
#define TIM_CCMR_OC2PE (1U << 11)
// CCMR2 holds channels 3 and 4 the same way.
#define TIM_CCMR_OC4M_Pos 12U
#define TIM_CCMR_OC4PE (1U << 11)

#define TIM_CCER_CC1E (1U << 0)
#define TIM_CCER_CC1P (1U << 1)
#define TIM_CCER_CC2E (1U << 4)
#define TIM_CCER_CC2P (1U << 5)
#define TIM_CCER_CC4E (1U << 12)
#define TIM_CCER_CC4P (1U << 13)
#define TIM_CCER_CC4NE (1U << 14)
#define TIM_CCER_CC4NP (1U << 15)

#define TIM_BDTR_MOE (1U << 15)

// Internal trigger of TIM8 that carries TIM5's trigger output.
#define TIM8_TRIGGER_TIM5_TRGO 8U

static_assert(sizeof(VoraHalTimRegs) == 0x48);
