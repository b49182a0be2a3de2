#pragma once
// RNG: the random number generator, every register as the reference manual lays it
// out; fields as the drivers use them.
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalRngRegs = RNG
// facts: prefix RNG = RNG

typedef struct {
    uint32_t CR; // 0x000
    uint32_t SR; // 0x004
    uint32_t DR; // 0x008
    uint32_t NSCR; // 0x00C
    uint32_t HTCR; // 0x010
} VoraHalRngRegs;
static_assert(sizeof(VoraHalRngRegs) == 0x14);

#if defined(__arm__)
#define VORA_HAL_RNG ((VoraHalRngRegs*)0x420C0800UL)
#else
extern VoraHalRngRegs vora_hal_rng_block;
#define VORA_HAL_RNG (&vora_hal_rng_block)
#endif
