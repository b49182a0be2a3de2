#pragma once
// I2C: the I2C controllers, every register as the reference manual lays it
// out; fields as the drivers use them.
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalI2cRegs = I2C
// facts: prefix I2C = I2C

typedef struct {
    uint32_t CR1; // 0x000
    uint32_t CR2; // 0x004
    uint32_t OAR1; // 0x008
    uint32_t OAR2; // 0x00C
    uint32_t TIMINGR; // 0x010
    uint32_t TIMEOUTR; // 0x014
    uint32_t ISR; // 0x018
    uint32_t ICR; // 0x01C
    uint32_t PECR; // 0x020
    uint32_t RXDR; // 0x024
    uint32_t TXDR; // 0x028
    uint32_t AUTOCR; // 0x02C
} VoraHalI2cRegs;
static_assert(sizeof(VoraHalI2cRegs) == 0x30);

#if defined(__arm__)
#define VORA_HAL_I2C1 ((VoraHalI2cRegs*)0x40005400UL)
#else
extern VoraHalI2cRegs vora_hal_i2c1_block;
#define VORA_HAL_I2C1 (&vora_hal_i2c1_block)
#endif
