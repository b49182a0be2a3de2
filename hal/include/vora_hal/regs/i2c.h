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

// ----- Fields -----------------------------------------------------------------------

#define I2C_CR1_PE (1U << 0)
#define I2C_CR1_ANFOFF (1U << 12)

#define I2C_CR2_SADD_Pos 0U
#define I2C_CR2_SADD_Msk (0x3FFU << 0)
#define I2C_CR2_RD_WRN (1U << 10)
#define I2C_CR2_START (1U << 13)
#define I2C_CR2_STOP (1U << 14)
#define I2C_CR2_NBYTES_Pos 16U
#define I2C_CR2_NBYTES_Msk (0xFFU << 16)
#define I2C_CR2_RELOAD (1U << 24)
#define I2C_CR2_AUTOEND (1U << 25)

#define I2C_TIMINGR_SCLL_Pos 0U
#define I2C_TIMINGR_SCLL_Msk (0xFFU << 0)
#define I2C_TIMINGR_SCLH_Pos 8U
#define I2C_TIMINGR_SCLH_Msk (0xFFU << 8)
#define I2C_TIMINGR_SDADEL_Pos 16U
#define I2C_TIMINGR_SDADEL_Msk (0xFU << 16)
#define I2C_TIMINGR_SCLDEL_Pos 20U
#define I2C_TIMINGR_SCLDEL_Msk (0xFU << 20)
#define I2C_TIMINGR_PRESC_Pos 28U
#define I2C_TIMINGR_PRESC_Msk (0xFU << 28)

#define I2C_ISR_TXE (1U << 0)
#define I2C_ISR_TXIS (1U << 1)
#define I2C_ISR_RXNE (1U << 2)
#define I2C_ISR_NACKF (1U << 4)
#define I2C_ISR_STOPF (1U << 5)
#define I2C_ISR_TC (1U << 6)
#define I2C_ISR_TCR (1U << 7)
#define I2C_ISR_BERR (1U << 8)
#define I2C_ISR_ARLO (1U << 9)
#define I2C_ISR_OVR (1U << 10)
#define I2C_ISR_TIMEOUT (1U << 12)
#define I2C_ISR_BUSY (1U << 15)

// Write-one-to-clear of the status flags.
#define I2C_ICR_NACKCF (1U << 4)
#define I2C_ICR_STOPCF (1U << 5)
#define I2C_ICR_BERRCF (1U << 8)
#define I2C_ICR_ARLOCF (1U << 9)
#define I2C_ICR_OVRCF (1U << 10)
#define I2C_ICR_TIMOUTCF (1U << 12)
