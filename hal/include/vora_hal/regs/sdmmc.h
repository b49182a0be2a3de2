#pragma once
// SDMMC1: the SD/MMC host with its command and data path state machines,
// its FIFO and its internal DMA.
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalSdmmcRegs = SDMMC
// facts: prefix SDMMC = SDMMC
// facts: alias SDMMC IDMABASE = IDMABASER

typedef struct {
    uint32_t POWER; // 0x00
    uint32_t CLKCR; // 0x04
    uint32_t ARG; // 0x08
    uint32_t CMD; // 0x0C
    uint32_t RESPCMD; // 0x10
    uint32_t RESP1; // 0x14
    uint32_t RESP2; // 0x18
    uint32_t RESP3; // 0x1C
    uint32_t RESP4; // 0x20
    uint32_t DTIMER; // 0x24
    uint32_t DLEN; // 0x28
    uint32_t DCTRL; // 0x2C
    uint32_t DCOUNT; // 0x30
    uint32_t STA; // 0x34
    uint32_t ICR; // 0x38
    uint32_t MASK; // 0x3C
    uint32_t ACKTIME; // 0x40
    uint32_t RESERVED0[3]; // 0x44
    uint32_t IDMACTRL; // 0x50
    uint32_t IDMABSIZE; // 0x54
    uint32_t IDMABASE; // 0x58
    uint32_t RESERVED1[9]; // 0x5C
    uint32_t FIFO[16]; // 0x80
} VoraHalSdmmcRegs;

static_assert(sizeof(VoraHalSdmmcRegs) == 0xC0);

#if defined(__arm__)
#define VORA_HAL_SDMMC1 ((VoraHalSdmmcRegs*)0x420C8000UL)
#else
extern VoraHalSdmmcRegs vora_hal_sdmmc1_block;
#define VORA_HAL_SDMMC1 (&vora_hal_sdmmc1_block)
#endif

#define SDMMC_POWER_PWRCTRL_Msk (3U << 0)
#define SDMMC_POWER_PWRCTRL_ON (3U << 0)

#define SDMMC_CLKCR_CLKDIV_Msk 0x3FFU
#define SDMMC_CLKCR_PWRSAV (1U << 12)
#define SDMMC_CLKCR_WIDBUS_Pos 14U
#define SDMMC_CLKCR_WIDBUS_Msk (3U << 14)
#define SDMMC_CLKCR_WIDBUS_1 (0U << 14)
#define SDMMC_CLKCR_WIDBUS_4 (1U << 14)
#define SDMMC_CLKCR_WIDBUS_8 (2U << 14)
#define SDMMC_CLKCR_NEGEDGE (1U << 16)
#define SDMMC_CLKCR_HWFC_EN (1U << 17)
#define SDMMC_CLKCR_DDR (1U << 18)
#define SDMMC_CLKCR_BUSSPEED (1U << 19)

#define SDMMC_CMD_CMDINDEX_Msk 0x3FU
#define SDMMC_CMD_CMDTRANS (1U << 6)
#define SDMMC_CMD_CMDSTOP (1U << 7)
#define SDMMC_CMD_WAITRESP_Pos 8U
#define SDMMC_CMD_WAITRESP_Msk (3U << 8)
#define SDMMC_CMD_WAITRESP_NONE (0U << 8)
#define SDMMC_CMD_WAITRESP_SHORT (1U << 8)
#define SDMMC_CMD_WAITRESP_SHORT_NOCRC (2U << 8)
#define SDMMC_CMD_WAITRESP_LONG (3U << 8)
#define SDMMC_CMD_CPSMEN (1U << 12)

#define SDMMC_DCTRL_DTEN (1U << 0)
#define SDMMC_DCTRL_DTDIR (1U << 1) // from the card
#define SDMMC_DCTRL_DTMODE_Msk (3U << 2) // 0: block transfer
#define SDMMC_DCTRL_DBLOCKSIZE_Pos 4U
#define SDMMC_DCTRL_DBLOCKSIZE_Msk (0xFU << 4)
#define SDMMC_DCTRL_FIFORST (1U << 13)

#define SDMMC_DLEN_DATALENGTH_Msk 0x1FFFFFFU

// Flags in STA; their interrupt enables in MASK and clears in ICR share bits.
#define SDMMC_STA_CCRCFAIL (1U << 0)
#define SDMMC_STA_DCRCFAIL (1U << 1)
#define SDMMC_STA_CTIMEOUT (1U << 2)
#define SDMMC_STA_DTIMEOUT (1U << 3)
#define SDMMC_STA_TXUNDERR (1U << 4)
#define SDMMC_STA_RXOVERR (1U << 5)
#define SDMMC_STA_CMDREND (1U << 6)
#define SDMMC_STA_CMDSENT (1U << 7)
#define SDMMC_STA_DATAEND (1U << 8)
#define SDMMC_STA_DHOLD (1U << 9)
#define SDMMC_STA_DBCKEND (1U << 10)
#define SDMMC_STA_DABORT (1U << 11)
#define SDMMC_STA_DPSMACT (1U << 12)
#define SDMMC_STA_CPSMACT (1U << 13)
#define SDMMC_STA_TXFIFOHE (1U << 14)
#define SDMMC_STA_RXFIFOHF (1U << 15)
#define SDMMC_STA_TXFIFOF (1U << 16)
#define SDMMC_STA_RXFIFOF (1U << 17)
#define SDMMC_STA_TXFIFOE (1U << 18)
#define SDMMC_STA_RXFIFOE (1U << 19)
#define SDMMC_STA_BUSYD0 (1U << 20)
#define SDMMC_STA_BUSYD0END (1U << 21)
#define SDMMC_STA_IDMATE (1U << 27)
#define SDMMC_STA_IDMABTC (1U << 28)

// The flags that stay set until cleared through ICR.
#define SDMMC_STATIC_FLAGS                                                                                  \
    (SDMMC_STA_CCRCFAIL | SDMMC_STA_DCRCFAIL | SDMMC_STA_CTIMEOUT | SDMMC_STA_DTIMEOUT | SDMMC_STA_TXUNDERR | \
     SDMMC_STA_RXOVERR | SDMMC_STA_CMDREND | SDMMC_STA_CMDSENT | SDMMC_STA_DATAEND | SDMMC_STA_DHOLD |        \
     SDMMC_STA_DBCKEND | SDMMC_STA_DABORT | SDMMC_STA_BUSYD0END | SDMMC_STA_IDMATE | SDMMC_STA_IDMABTC)
#define SDMMC_STATIC_CMD_FLAGS \
    (SDMMC_STA_CCRCFAIL | SDMMC_STA_CTIMEOUT | SDMMC_STA_CMDREND | SDMMC_STA_CMDSENT | SDMMC_STA_BUSYD0END)
#define SDMMC_STATIC_DATA_FLAGS                                                                               \
    (SDMMC_STA_DCRCFAIL | SDMMC_STA_DTIMEOUT | SDMMC_STA_TXUNDERR | SDMMC_STA_RXOVERR | SDMMC_STA_DATAEND |   \
     SDMMC_STA_DHOLD | SDMMC_STA_DBCKEND | SDMMC_STA_DABORT | SDMMC_STA_IDMATE | SDMMC_STA_IDMABTC)

#define SDMMC_IDMACTRL_IDMAEN (1U << 0)

// Bytes the FIFO holds: sixteen words.
#define SDMMC_FIFO_SIZE 64U
