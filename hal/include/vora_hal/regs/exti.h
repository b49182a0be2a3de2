#pragma once
// EXTI: the extended interrupt and event controller, every register as the reference manual lays it
// out; fields as the drivers use them.
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalExtiRegs = EXTI
// facts: prefix EXTI = EXTI
// facts: alias EXTI EXTICR1 = EXTICR
// facts: alias EXTI EXTICR2 = EXTICR + 0x4
// facts: alias EXTI EXTICR3 = EXTICR + 0x8
// facts: alias EXTI EXTICR4 = EXTICR + 0xC

typedef struct {
    uint32_t RTSR1; // 0x000
    uint32_t FTSR1; // 0x004
    uint32_t SWIER1; // 0x008
    uint32_t RPR1; // 0x00C
    uint32_t FPR1; // 0x010
    uint32_t SECCFGR1; // 0x014
    uint32_t PRIVCFGR1; // 0x018
    uint32_t RESERVED0[17]; // 0x01C
    uint32_t EXTICR[4]; // 0x060: EXTICR1 .. EXTICR4, four lines each
    uint32_t LOCKR; // 0x070
    uint32_t RESERVED2[3]; // 0x074
    uint32_t IMR1; // 0x080
    uint32_t EMR1; // 0x084
} VoraHalExtiRegs;
static_assert(sizeof(VoraHalExtiRegs) == 0x88);

#if defined(__arm__)
#define VORA_HAL_EXTI ((VoraHalExtiRegs*)0x46022000UL)
#else
extern VoraHalExtiRegs vora_hal_exti_block;
#define VORA_HAL_EXTI (&vora_hal_exti_block)
#endif

// ----- Fields -----------------------------------------------------------------------
// One bit per line in RTSR1, FTSR1, RPR1, FPR1 (write one to clear), IMR1
// and EMR1; lines 0 to 15 are the pins. EXTICRn routes four lines, a byte
// each, to a port (0 port A, 1 port B, ...).

#define EXTI_EXTICR_LINES_PER_REGISTER 4U
#define EXTI_EXTICR_EXTI_Msk 0xFFU
#define EXTI_EXTICR_EXTI_WIDTH 8U
