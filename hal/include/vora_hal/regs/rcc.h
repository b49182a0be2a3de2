#pragma once
// RCC: the reset and clock controller, every register as the reference manual lays it
// out; fields as the drivers use them.
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalRccRegs = RCC
// facts: prefix RCC = RCC

typedef struct {
    uint32_t CR; // 0x000
    uint32_t RESERVED0; // 0x004
    uint32_t ICSCR1; // 0x008
    uint32_t ICSCR2; // 0x00C
    uint32_t ICSCR3; // 0x010
    uint32_t CRRCR; // 0x014
    uint32_t RESERVED1; // 0x018
    uint32_t CFGR1; // 0x01C
    uint32_t CFGR2; // 0x020
    uint32_t CFGR3; // 0x024
    uint32_t PLL1CFGR; // 0x028
    uint32_t PLL2CFGR; // 0x02C
    uint32_t PLL3CFGR; // 0x030
    uint32_t PLL1DIVR; // 0x034
    uint32_t PLL1FRACR; // 0x038
    uint32_t PLL2DIVR; // 0x03C
    uint32_t PLL2FRACR; // 0x040
    uint32_t PLL3DIVR; // 0x044
    uint32_t PLL3FRACR; // 0x048
    uint32_t RESERVED2; // 0x04C
    uint32_t CIER; // 0x050
    uint32_t CIFR; // 0x054
    uint32_t CICR; // 0x058
    uint32_t RESERVED3; // 0x05C
    uint32_t AHB1RSTR; // 0x060
    uint32_t AHB2RSTR1; // 0x064
    uint32_t AHB2RSTR2; // 0x068
    uint32_t AHB3RSTR; // 0x06C
    uint32_t RESERVED4; // 0x070
    uint32_t APB1RSTR1; // 0x074
    uint32_t APB1RSTR2; // 0x078
    uint32_t APB2RSTR; // 0x07C
    uint32_t APB3RSTR; // 0x080
    uint32_t RESERVED5; // 0x084
    uint32_t AHB1ENR; // 0x088
    uint32_t AHB2ENR1; // 0x08C
    uint32_t AHB2ENR2; // 0x090
    uint32_t AHB3ENR; // 0x094
    uint32_t RESERVED6; // 0x098
    uint32_t APB1ENR1; // 0x09C
    uint32_t APB1ENR2; // 0x0A0
    uint32_t APB2ENR; // 0x0A4
    uint32_t APB3ENR; // 0x0A8
    uint32_t RESERVED7; // 0x0AC
    uint32_t AHB1SMENR; // 0x0B0
    uint32_t AHB2SMENR1; // 0x0B4
    uint32_t AHB2SMENR2; // 0x0B8
    uint32_t AHB3SMENR; // 0x0BC
    uint32_t RESERVED8; // 0x0C0
    uint32_t APB1SMENR1; // 0x0C4
    uint32_t APB1SMENR2; // 0x0C8
    uint32_t APB2SMENR; // 0x0CC
    uint32_t APB3SMENR; // 0x0D0
    uint32_t RESERVED9; // 0x0D4
    uint32_t SRDAMR; // 0x0D8
    uint32_t RESERVED10; // 0x0DC
    uint32_t CCIPR1; // 0x0E0
    uint32_t CCIPR2; // 0x0E4
    uint32_t CCIPR3; // 0x0E8
    uint32_t RESERVED11; // 0x0EC
    uint32_t BDCR; // 0x0F0
    uint32_t CSR; // 0x0F4
    uint32_t RESERVED12[6]; // 0x0F8
    uint32_t SECCFGR; // 0x110
    uint32_t PRIVCFGR; // 0x114
} VoraHalRccRegs;
static_assert(sizeof(VoraHalRccRegs) == 0x118);

#if defined(__arm__)
#define VORA_HAL_RCC ((VoraHalRccRegs*)0x46020C00UL)
#else
extern VoraHalRccRegs vora_hal_rcc_block;
#define VORA_HAL_RCC (&vora_hal_rcc_block)
#endif
