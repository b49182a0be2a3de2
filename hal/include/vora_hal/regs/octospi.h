#pragma once
// OCTOSPI1 and the OCTOSPI I/O manager, the registers this firmware uses.
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalOctospiRegs = OCTOSPI
// facts: struct VoraHalOctospimRegs = OCTOSPIM
// facts: prefix OCTOSPI = OCTOSPI
// facts: prefix OCTOSPIM = OCTOSPIM
// facts: alias OCTOSPIM PCR1 = PCR
// facts: alias OCTOSPIM PCR2 = PCR + 0x4

typedef struct {
    uint32_t CR;             // 0x000
    uint32_t RESERVED0;      // 0x004
    uint32_t DCR1;           // 0x008
    uint32_t DCR2;           // 0x00C
    uint32_t DCR3;           // 0x010
    uint32_t DCR4;           // 0x014
    uint32_t RESERVED1[2];   // 0x018
    uint32_t SR;             // 0x020
    uint32_t FCR;            // 0x024
    uint32_t RESERVED2[6];   // 0x028
    uint32_t DLR;            // 0x040
    uint32_t RESERVED3;      // 0x044
    uint32_t AR;             // 0x048
    uint32_t RESERVED4;      // 0x04C
    uint32_t DR;             // 0x050
    uint32_t RESERVED5[43];  // 0x054
    uint32_t CCR;            // 0x100
    uint32_t RESERVED6;      // 0x104
    uint32_t TCR;            // 0x108
    uint32_t RESERVED7;      // 0x10C
    uint32_t IR;             // 0x110
} VoraHalOctospiRegs;

typedef struct {
    uint32_t CR;   // 0x00
    uint32_t PCR1; // 0x04
    uint32_t PCR2; // 0x08
} VoraHalOctospimRegs;

#if defined(__arm__)
#define VORA_HAL_OCTOSPI1 ((VoraHalOctospiRegs*)0x420D1400UL)
#define VORA_HAL_OCTOSPIM ((VoraHalOctospimRegs*)0x420C4000UL)
#else
extern VoraHalOctospiRegs vora_hal_octospi1_block;
extern VoraHalOctospimRegs vora_hal_octospim_block;
#define VORA_HAL_OCTOSPI1 (&vora_hal_octospi1_block)
#define VORA_HAL_OCTOSPIM (&vora_hal_octospim_block)
#endif

#define OCTOSPI_CR_EN (1U << 0)
#define OCTOSPI_CR_ABORT (1U << 1)
#define OCTOSPI_CR_DMAEN (1U << 2)
#define OCTOSPI_CR_FTHRES_Pos 8U
#define OCTOSPI_CR_FTHRES_Msk (0x1FU << 8)
#define OCTOSPI_CR_FMODE_Pos 28U
#define OCTOSPI_CR_FMODE_Msk (3U << 28) // 0: indirect write

#define OCTOSPI_DCR1_CSHT_Pos 8U
#define OCTOSPI_DCR1_DEVSIZE_Pos 16U
#define OCTOSPI_DCR1_MTYP_Pos 24U
#define OCTOSPI_DCR1_MTYP_STANDARD (2U << 24)

#define OCTOSPI_DCR2_PRESCALER_Msk 0xFFU

#define OCTOSPI_SR_TEF (1U << 0)
#define OCTOSPI_SR_TCF (1U << 1)
#define OCTOSPI_SR_FTF (1U << 2)
#define OCTOSPI_SR_BUSY (1U << 5)
#define OCTOSPI_SR_FLEVEL_Pos 8U

#define OCTOSPI_FCR_CTEF (1U << 0)
#define OCTOSPI_FCR_CTCF (1U << 1)

#define OCTOSPI_CCR_IMODE_Msk (7U << 0)
#define OCTOSPI_CCR_ADMODE_Msk (7U << 8)
#define OCTOSPI_CCR_ABMODE_Msk (7U << 16)
#define OCTOSPI_CCR_DMODE_Pos 24U
#define OCTOSPI_CCR_DMODE_Msk (7U << 24)
#define OCTOSPI_CCR_DMODE_TWO_LINES (2U << 24)

#define OCTOSPI_TCR_DCYC_Msk 0x1FU

#define OCTOSPIM_PCR_CLKEN (1U << 0)
#define OCTOSPIM_PCR_DQSEN (1U << 4)
#define OCTOSPIM_PCR_NCSEN (1U << 8)
#define OCTOSPIM_PCR_IOLEN (1U << 16)
#define OCTOSPIM_PCR_IOLSRC_Msk (3U << 17)
// Reset value of port 1's configuration: lower data lines from OCTOSPI1's
// lower lines, enables off.
#define OCTOSPIM_PCR1_RESET 0x03010111U

static_assert(sizeof(VoraHalOctospiRegs) == 0x114);
