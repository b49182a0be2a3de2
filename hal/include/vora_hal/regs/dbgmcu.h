#pragma once
// DBGMCU: the debug support of the MCU, every register as the reference manual lays it
// out; fields as the drivers use them.
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalDbgmcuRegs = DBGMCU
// facts: prefix DBGMCU = DBGMCU

typedef struct {
    uint32_t IDCODE; // 0x000
    uint32_t CR; // 0x004
    uint32_t APB1FZR1; // 0x008
    uint32_t APB1FZR2; // 0x00C
    uint32_t APB2FZR; // 0x010
    uint32_t APB3FZR; // 0x014
    uint32_t RESERVED0[2]; // 0x018
    uint32_t AHB1FZR; // 0x020
    uint32_t RESERVED1; // 0x024
    uint32_t AHB3FZR; // 0x028
} VoraHalDbgmcuRegs;
static_assert(sizeof(VoraHalDbgmcuRegs) == 0x2C);

