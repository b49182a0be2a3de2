#pragma once
// SPI1 and SPI2: the registers this firmware uses.
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalSpiRegs = SPI
// facts: prefix SPI = SPI

typedef struct {
    uint32_t CR1;         // 0x00
    uint32_t CR2;         // 0x04
    uint32_t CFG1;        // 0x08
    uint32_t CFG2;        // 0x0C
    uint32_t IER;         // 0x10
    uint32_t SR;          // 0x14
    uint32_t IFCR;        // 0x18
    uint32_t AUTOCR;      // 0x1C
    uint32_t TXDR;        // 0x20
    uint32_t RESERVED0[3]; // 0x24
    uint32_t RXDR;        // 0x30
} VoraHalSpiRegs;

#if defined(__arm__)
#define VORA_HAL_SPI1 ((VoraHalSpiRegs*)0x40013000UL)
#define VORA_HAL_SPI2 ((VoraHalSpiRegs*)0x40003800UL)
#else
extern VoraHalSpiRegs vora_hal_spi1_block;
extern VoraHalSpiRegs vora_hal_spi2_block;
#define VORA_HAL_SPI1 (&vora_hal_spi1_block)
#define VORA_HAL_SPI2 (&vora_hal_spi2_block)
#endif

#define SPI_CR1_SPE (1U << 0)
#define SPI_CR1_CSTART (1U << 9)
#define SPI_CR1_SSI (1U << 12)

#define SPI_CFG1_DSIZE_Msk 0x1FU // bits per frame - 1
#define SPI_CFG1_TXDMAEN (1U << 15)
#define SPI_CFG1_CRCEN (1U << 22)
#define SPI_CFG1_MBR_Pos 28U // clock divided by 2 << MBR
#define SPI_CFG1_MBR_Msk (7U << 28)

#define SPI_CFG2_COMM_Pos 17U
#define SPI_CFG2_COMM_Msk (3U << 17)
#define SPI_CFG2_COMM_FULL_DUPLEX (0U << 17)
#define SPI_CFG2_COMM_TRANSMITTER (1U << 17)
#define SPI_CFG2_MASTER (1U << 22)
#define SPI_CFG2_LSBFRST (1U << 23)
#define SPI_CFG2_CPHA (1U << 24)
#define SPI_CFG2_CPOL (1U << 25)
#define SPI_CFG2_SSM (1U << 26)

#define SPI_SR_RXP (1U << 0)
#define SPI_SR_TXP (1U << 1)
#define SPI_SR_EOT (1U << 3)
#define SPI_SR_TXC (1U << 12)

static_assert(sizeof(VoraHalSpiRegs) == 0x34);

#define SPI_CR2_TSIZE_Msk 0xFFFFU
#define SPI_SR_TXTF (1U << 4)
#define SPI_SR_OVR (1U << 6)
#define SPI_IFCR_EOTC (1U << 3)
#define SPI_IFCR_TXTFC (1U << 4)
#define SPI_IFCR_OVRC (1U << 6)
