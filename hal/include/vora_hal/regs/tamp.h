#pragma once
// TAMP: tamper and backup registers, every register as the reference manual lays it
// out; fields as the drivers use them.
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalTampRegs = TAMP
// facts: prefix TAMP = TAMP

typedef struct {
    uint32_t CR1; // 0x000
    uint32_t CR2; // 0x004
    uint32_t CR3; // 0x008
    uint32_t FLTCR; // 0x00C
    uint32_t ATCR1; // 0x010
    uint32_t ATSEEDR; // 0x014
    uint32_t ATOR; // 0x018
    uint32_t ATCR2; // 0x01C
    uint32_t SECCFGR; // 0x020
    uint32_t PRIVCFGR; // 0x024
    uint32_t RESERVED0; // 0x028
    uint32_t IER; // 0x02C
    uint32_t SR; // 0x030
    uint32_t MISR; // 0x034
    uint32_t SMISR; // 0x038
    uint32_t SCR; // 0x03C
    uint32_t COUNTR; // 0x040
    uint32_t RESERVED1[4]; // 0x044
    uint32_t ERCFGR; // 0x054
    uint32_t RESERVED2[42]; // 0x058
    uint32_t BKP0R; // 0x100
    uint32_t BKP1R; // 0x104
    uint32_t BKP2R; // 0x108
    uint32_t BKP3R; // 0x10C
    uint32_t BKP4R; // 0x110
    uint32_t BKP5R; // 0x114
    uint32_t BKP6R; // 0x118
    uint32_t BKP7R; // 0x11C
    uint32_t BKP8R; // 0x120
    uint32_t BKP9R; // 0x124
    uint32_t BKP10R; // 0x128
    uint32_t BKP11R; // 0x12C
    uint32_t BKP12R; // 0x130
    uint32_t BKP13R; // 0x134
    uint32_t BKP14R; // 0x138
    uint32_t BKP15R; // 0x13C
    uint32_t BKP16R; // 0x140
    uint32_t BKP17R; // 0x144
    uint32_t BKP18R; // 0x148
    uint32_t BKP19R; // 0x14C
    uint32_t BKP20R; // 0x150
    uint32_t BKP21R; // 0x154
    uint32_t BKP22R; // 0x158
    uint32_t BKP23R; // 0x15C
    uint32_t BKP24R; // 0x160
    uint32_t BKP25R; // 0x164
    uint32_t BKP26R; // 0x168
    uint32_t BKP27R; // 0x16C
    uint32_t BKP28R; // 0x170
    uint32_t BKP29R; // 0x174
    uint32_t BKP30R; // 0x178
    uint32_t BKP31R; // 0x17C
} VoraHalTampRegs;
static_assert(sizeof(VoraHalTampRegs) == 0x180);

#if defined(__arm__)
#define VORA_HAL_TAMP ((VoraHalTampRegs*)0x46007C00UL)
#else
extern VoraHalTampRegs vora_hal_tamp_block;
#define VORA_HAL_TAMP (&vora_hal_tamp_block)
#endif

// Internal tamper 3 watches the LSE: the clock-security event of the crystal.
#define TAMP_CR1_ITAMP3E (1U << 18)
#define TAMP_IER_ITAMP3IE (1U << 18)
#define TAMP_SR_ITAMP3F (1U << 18)
#define TAMP_SCR_CITAMP3F (1U << 18)
