#pragma once
// ICACHE: the instruction cache, every register as the reference manual lays it
// out; fields as the drivers use them.
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalIcacheRegs = ICACHE
// facts: prefix ICACHE = ICACHE

typedef struct {
    uint32_t CR; // 0x000
    uint32_t SR; // 0x004
    uint32_t IER; // 0x008
    uint32_t FCR; // 0x00C
    uint32_t HMONR; // 0x010
    uint32_t MMONR; // 0x014
    uint32_t RESERVED0[2]; // 0x018
    uint32_t CRR0; // 0x020
    uint32_t CRR1; // 0x024
    uint32_t CRR2; // 0x028
    uint32_t CRR3; // 0x02C
} VoraHalIcacheRegs;
static_assert(sizeof(VoraHalIcacheRegs) == 0x30);

#if defined(__arm__)
#define VORA_HAL_ICACHE ((VoraHalIcacheRegs*)0x40030400UL)
#else
extern VoraHalIcacheRegs vora_hal_icache_block;
#define VORA_HAL_ICACHE (&vora_hal_icache_block)
#endif

#define ICACHE_CR_EN (1U << 0)
#define ICACHE_CR_CACHEINV (1U << 1) // the flash driver's, once it has programmed a page
#define ICACHE_CR_WAYSEL (1U << 2) // 1: two-way set associative, 0: direct mapped
#define ICACHE_SR_BUSYF (1U << 0)
#define ICACHE_SR_BSYENDF (1U << 1)
#define ICACHE_FCR_CBSYENDF (1U << 1)
