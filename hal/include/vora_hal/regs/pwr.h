#pragma once
// PWR: the power controller, every register as the reference manual lays it
// out; fields as the drivers use them.
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalPwrRegs = PWR
// facts: prefix PWR = PWR

typedef struct {
    uint32_t CR1; // 0x000
    uint32_t CR2; // 0x004
    uint32_t CR3; // 0x008
    uint32_t VOSR; // 0x00C
    uint32_t SVMCR; // 0x010
    uint32_t WUCR1; // 0x014
    uint32_t WUCR2; // 0x018
    uint32_t WUCR3; // 0x01C
    uint32_t BDCR1; // 0x020
    uint32_t BDCR2; // 0x024
    uint32_t DBPR; // 0x028
    uint32_t UCPDR; // 0x02C
    uint32_t SECCFGR; // 0x030
    uint32_t PRIVCFGR; // 0x034
    uint32_t SR; // 0x038
    uint32_t SVMSR; // 0x03C
    uint32_t BDSR; // 0x040
    uint32_t WUSR; // 0x044
    uint32_t WUSCR; // 0x048
    uint32_t APCR; // 0x04C
    uint32_t PUCRA; // 0x050
    uint32_t PDCRA; // 0x054
    uint32_t PUCRB; // 0x058
    uint32_t PDCRB; // 0x05C
    uint32_t PUCRC; // 0x060
    uint32_t PDCRC; // 0x064
    uint32_t PUCRD; // 0x068
    uint32_t PDCRD; // 0x06C
    uint32_t PUCRE; // 0x070
    uint32_t PDCRE; // 0x074
    uint32_t PUCRF; // 0x078
    uint32_t PDCRF; // 0x07C
    uint32_t PUCRG; // 0x080
    uint32_t PDCRG; // 0x084
    uint32_t PUCRH; // 0x088
    uint32_t PDCRH; // 0x08C
    uint32_t PUCRI; // 0x090
    uint32_t PDCRI; // 0x094
    uint32_t PUCRJ; // 0x098
    uint32_t PDCRJ; // 0x09C
    uint32_t RESERVED0[2]; // 0x0A0
    uint32_t CR4; // 0x0A8
} VoraHalPwrRegs;
static_assert(sizeof(VoraHalPwrRegs) == 0xAC);

#if defined(__arm__)
#define VORA_HAL_PWR ((VoraHalPwrRegs*)0x46020800UL)
#else
extern VoraHalPwrRegs vora_hal_pwr_block;
#define VORA_HAL_PWR (&vora_hal_pwr_block)
#endif

#define PWR_VOSR_BOOSTRDY (1U << 14)
#define PWR_VOSR_VOSRDY (1U << 15)
#define PWR_VOSR_VOS_Pos 16U
#define PWR_VOSR_VOS_Msk (3U << 16)
#define PWR_VOSR_VOS_RANGE4 (0U << 16) // up to 24 MHz
#define PWR_VOSR_VOS_RANGE3 (1U << 16) // up to 55 MHz
#define PWR_VOSR_VOS_RANGE2 (2U << 16) // up to 110 MHz
#define PWR_VOSR_VOS_RANGE1 (3U << 16) // up to 160 MHz
#define PWR_VOSR_BOOSTEN (1U << 18)
#define PWR_BDCR1_BREN (1U << 0)
#define PWR_DBPR_DBP (1U << 0)
#define PWR_UCPDR_UCPD_DBDIS (1U << 0)
