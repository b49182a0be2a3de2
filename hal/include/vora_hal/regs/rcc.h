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

// Oscillators and PLLs: each *ON bit starts one, its *RDY bit tells when it runs.
#define RCC_CR_MSISON (1U << 0)
#define RCC_CR_MSISRDY (1U << 2)
#define RCC_CR_HSION (1U << 8)
#define RCC_CR_HSIRDY (1U << 10)
#define RCC_CR_HSEON (1U << 16)
#define RCC_CR_HSERDY (1U << 17)
#define RCC_CR_HSEBYP (1U << 18)
#define RCC_CR_CSSON (1U << 19)
#define RCC_CR_PLL1ON (1U << 24)
#define RCC_CR_PLL1RDY (1U << 25)
#define RCC_CR_PLL2ON (1U << 26)
#define RCC_CR_PLL2RDY (1U << 27)
#define RCC_CR_PLL3ON (1U << 28)
#define RCC_CR_PLL3RDY (1U << 29)

#define RCC_CFGR1_SW_Pos 0U
#define RCC_CFGR1_SW_Msk (3U << 0)
#define RCC_CFGR1_SW_MSIS (0U << 0)
#define RCC_CFGR1_SW_HSI16 (1U << 0)
#define RCC_CFGR1_SW_HSE (2U << 0)
#define RCC_CFGR1_SW_PLL1 (3U << 0)
#define RCC_CFGR1_SWS_Pos 2U
#define RCC_CFGR1_SWS_Msk (3U << 2)

// Bus prescalers: HPRE 0..7 divides by 1, 8..15 by 2, 4, ..., 512; PPREx
// 0..3 by 1, 4..7 by 2, 4, 8, 16.
#define RCC_CFGR2_HPRE_Pos 0U
#define RCC_CFGR2_HPRE_Msk (15U << 0)
#define RCC_CFGR2_PPRE1_Pos 4U
#define RCC_CFGR2_PPRE1_Msk (7U << 4)
#define RCC_CFGR2_PPRE2_Pos 8U
#define RCC_CFGR2_PPRE2_Msk (7U << 8)
#define RCC_CFGR3_PPRE3_Pos 4U
#define RCC_CFGR3_PPRE3_Msk (7U << 4)

// PLL1..3 share one layout (PLL2CFGR/PLL3CFGR, PLL2DIVR/PLL3DIVR alike);
// M, N, P, Q and R hold the divider minus one.
#define RCC_PLL1CFGR_PLL1SRC_Pos 0U
#define RCC_PLL1CFGR_PLL1SRC_Msk (3U << 0)
#define RCC_PLL1CFGR_PLL1SRC_NONE (0U << 0)
#define RCC_PLL1CFGR_PLL1SRC_MSIS (1U << 0)
#define RCC_PLL1CFGR_PLL1SRC_HSI16 (2U << 0)
#define RCC_PLL1CFGR_PLL1SRC_HSE (3U << 0)
#define RCC_PLL1CFGR_PLL1RGE_Pos 2U
#define RCC_PLL1CFGR_PLL1RGE_Msk (3U << 2)
#define RCC_PLL1CFGR_PLL1RGE_4_8MHZ (0U << 2)
#define RCC_PLL1CFGR_PLL1RGE_8_16MHZ (3U << 2)
#define RCC_PLL1CFGR_PLL1FRACEN (1U << 4)
#define RCC_PLL1CFGR_PLL1M_Pos 8U
#define RCC_PLL1CFGR_PLL1M_Msk (15U << 8)
#define RCC_PLL1CFGR_PLL1MBOOST_Pos 12U
#define RCC_PLL1CFGR_PLL1MBOOST_Msk (15U << 12)
#define RCC_PLL1CFGR_PLL1PEN (1U << 16)
#define RCC_PLL1CFGR_PLL1QEN (1U << 17)
#define RCC_PLL1CFGR_PLL1REN (1U << 18)
#define RCC_PLL1DIVR_PLL1N_Pos 0U
#define RCC_PLL1DIVR_PLL1N_Msk (0x1FFU << 0)
#define RCC_PLL1DIVR_PLL1P_Pos 9U
#define RCC_PLL1DIVR_PLL1P_Msk (0x7FU << 9)
#define RCC_PLL1DIVR_PLL1Q_Pos 16U
#define RCC_PLL1DIVR_PLL1Q_Msk (0x7FU << 16)
#define RCC_PLL1DIVR_PLL1R_Pos 24U
#define RCC_PLL1DIVR_PLL1R_Msk (0x7FU << 24)
#define RCC_PLL1FRACR_PLL1FRACN_Pos 3U
#define RCC_PLL1FRACR_PLL1FRACN_Msk (0x1FFFU << 3)

// HSE clock security: the failure flag and its clear bit.
#define RCC_CIFR_CSSF (1U << 10)
#define RCC_CICR_CSSC (1U << 10)

// Kernel clock selections.
#define RCC_CCIPR1_USART1SEL_Pos 0U
#define RCC_CCIPR1_USART1SEL_Msk (3U << 0)
#define RCC_CCIPR1_USART2SEL_Pos 2U
#define RCC_CCIPR1_USART2SEL_Msk (3U << 2)
#define RCC_CCIPR1_USART3SEL_Pos 4U
#define RCC_CCIPR1_USART3SEL_Msk (3U << 4)
#define RCC_CCIPR1_UART4SEL_Pos 6U
#define RCC_CCIPR1_UART4SEL_Msk (3U << 6)
#define RCC_CCIPR1_UART5SEL_Pos 8U
#define RCC_CCIPR1_UART5SEL_Msk (3U << 8)
#define RCC_CCIPR1_I2C1SEL_Pos 10U
#define RCC_CCIPR1_I2C1SEL_Msk (3U << 10)
#define RCC_CCIPR1_SPI2SEL_Pos 16U
#define RCC_CCIPR1_SPI2SEL_Msk (3U << 16)
#define RCC_CCIPR1_SPI1SEL_Pos 20U
#define RCC_CCIPR1_SPI1SEL_Msk (3U << 20)
#define RCC_CCIPR2_SAI1SEL_Pos 5U
#define RCC_CCIPR2_SAI1SEL_Msk (7U << 5)
#define RCC_CCIPR2_SDMMCSEL (1U << 14) // PLL1 P instead of the 48 MHz clock
#define RCC_CCIPR2_USART6SEL_Pos 16U
#define RCC_CCIPR2_USART6SEL_Msk (3U << 16)
#define RCC_CCIPR2_OCTOSPISEL_Pos 20U
#define RCC_CCIPR2_OCTOSPISEL_Msk (3U << 20)

// Backup domain: LSE, its clock security, the RTC clock and the domain reset.
#define RCC_BDCR_LSEON (1U << 0)
#define RCC_BDCR_LSERDY (1U << 1)
#define RCC_BDCR_LSECSSON (1U << 5)
#define RCC_BDCR_LSECSSD (1U << 6)
#define RCC_BDCR_RTCSEL_Pos 8U
#define RCC_BDCR_RTCSEL_Msk (3U << 8)
#define RCC_BDCR_RTCSEL_NONE (0U << 8)
#define RCC_BDCR_RTCSEL_LSE (1U << 8)
#define RCC_BDCR_RTCSEL_LSI (2U << 8)
#define RCC_BDCR_RTCSEL_HSE_DIV32 (3U << 8)
#define RCC_BDCR_RTCEN (1U << 15)
#define RCC_BDCR_BDRST (1U << 16)
#define RCC_BDCR_LSION (1U << 26)
#define RCC_BDCR_LSIRDY (1U << 27)

// The peripheral gates the drivers name; the others are reached by register
// and bit through the bus-gate table (common/bus.cpp).
#define RCC_AHB3ENR_PWREN (1U << 2)
#define RCC_CR_MSIKON (1U << 4)
#define RCC_CR_MSIKRDY (1U << 5)
#define RCC_CR_HSI48ON (1U << 12)
#define RCC_CR_HSI48RDY (1U << 13)
#define RCC_CCIPR1_ICLKSEL_Pos 26U
#define RCC_CCIPR1_ICLKSEL_Msk (3U << 26)
#define RCC_AHB1ENR_FLASHEN (1U << 8)
#define RCC_AHB1ENR_DCACHE1EN (1U << 30)
#define RCC_AHB1ENR_SRAM1EN (1U << 31)
#define RCC_AHB2ENR1_SRAM2EN (1U << 30)
#define RCC_AHB2ENR1_SRAM3EN (1U << 31)
#define RCC_AHB2ENR2_SRAM5EN (1U << 31)
#define RCC_AHB3ENR_SRAM4EN (1U << 31)
