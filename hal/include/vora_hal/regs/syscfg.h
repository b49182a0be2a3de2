#pragma once
// SYSCFG: the system configuration controller, every register as the reference manual lays it
// out; fields as the drivers use them.
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalSyscfgRegs = SYSCFG
// facts: prefix SYSCFG = SYSCFG

typedef struct {
    uint32_t SECCFGR; // 0x000
    uint32_t CFGR1; // 0x004
    uint32_t FPUIMR; // 0x008
    uint32_t CNSLCKR; // 0x00C
    uint32_t CSLCKR; // 0x010
    uint32_t CFGR2; // 0x014
    uint32_t MESR; // 0x018
    uint32_t CCCSR; // 0x01C
    uint32_t CCVR; // 0x020
    uint32_t CCCR; // 0x024
    uint32_t RESERVED0; // 0x028
    uint32_t RSSCMDR; // 0x02C
    uint32_t RESERVED1[17]; // 0x030
    uint32_t OTGHSPHYCR; // 0x074
    uint32_t RESERVED2; // 0x078
    uint32_t OTGHSPHYTUNER2; // 0x07C
} VoraHalSyscfgRegs;
static_assert(sizeof(VoraHalSyscfgRegs) == 0x80);

#if defined(__arm__)
#define VORA_HAL_SYSCFG ((VoraHalSyscfgRegs*)0x46000400UL)
#else
extern VoraHalSyscfgRegs vora_hal_syscfg_block;
#define VORA_HAL_SYSCFG (&vora_hal_syscfg_block)
#endif
