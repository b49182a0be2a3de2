#pragma once
// FLASH: the embedded flash memory interface, every register as the reference manual lays it
// out; fields as the drivers use them.
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalFlashRegs = FLASH
// facts: prefix FLASH = FLASH

typedef struct {
    uint32_t ACR; // 0x000
    uint32_t RESERVED0; // 0x004
    uint32_t NSKEYR; // 0x008
    uint32_t SECKEYR; // 0x00C
    uint32_t OPTKEYR; // 0x010
    uint32_t RESERVED1; // 0x014
    uint32_t PDKEY1R; // 0x018
    uint32_t PDKEY2R; // 0x01C
    uint32_t NSSR; // 0x020
    uint32_t SECSR; // 0x024
    uint32_t NSCR; // 0x028
    uint32_t SECCR; // 0x02C
    uint32_t ECCR; // 0x030
    uint32_t OPSR; // 0x034
    uint32_t RESERVED2[2]; // 0x038
    uint32_t OPTR; // 0x040
    uint32_t NSBOOTADD0R; // 0x044
    uint32_t NSBOOTADD1R; // 0x048
    uint32_t SECBOOTADD0R; // 0x04C
    uint32_t SECWM1R1; // 0x050
    uint32_t SECWM1R2; // 0x054
    uint32_t WRP1AR; // 0x058
    uint32_t WRP1BR; // 0x05C
    uint32_t SECWM2R1; // 0x060
    uint32_t SECWM2R2; // 0x064
    uint32_t WRP2AR; // 0x068
    uint32_t WRP2BR; // 0x06C
    uint32_t OEM1KEYR1; // 0x070
    uint32_t OEM1KEYR2; // 0x074
    uint32_t OEM2KEYR1; // 0x078
    uint32_t OEM2KEYR2; // 0x07C
    uint32_t SECBB1R1; // 0x080
    uint32_t SECBB1R2; // 0x084
    uint32_t SECBB1R3; // 0x088
    uint32_t SECBB1R4; // 0x08C
    uint32_t SECBB1R5; // 0x090
    uint32_t SECBB1R6; // 0x094
    uint32_t SECBB1R7; // 0x098
    uint32_t SECBB1R8; // 0x09C
    uint32_t SECBB2R1; // 0x0A0
    uint32_t SECBB2R2; // 0x0A4
    uint32_t SECBB2R3; // 0x0A8
    uint32_t SECBB2R4; // 0x0AC
    uint32_t SECBB2R5; // 0x0B0
    uint32_t SECBB2R6; // 0x0B4
    uint32_t SECBB2R7; // 0x0B8
    uint32_t SECBB2R8; // 0x0BC
    uint32_t SECHDPCR; // 0x0C0
    uint32_t PRIVCFGR; // 0x0C4
    uint32_t RESERVED3[2]; // 0x0C8
    uint32_t PRIVBB1R1; // 0x0D0
    uint32_t PRIVBB1R2; // 0x0D4
    uint32_t PRIVBB1R3; // 0x0D8
    uint32_t PRIVBB1R4; // 0x0DC
    uint32_t PRIVBB1R5; // 0x0E0
    uint32_t PRIVBB1R6; // 0x0E4
    uint32_t PRIVBB1R7; // 0x0E8
    uint32_t PRIVBB1R8; // 0x0EC
    uint32_t PRIVBB2R1; // 0x0F0
    uint32_t PRIVBB2R2; // 0x0F4
    uint32_t PRIVBB2R3; // 0x0F8
    uint32_t PRIVBB2R4; // 0x0FC
    uint32_t PRIVBB2R5; // 0x100
    uint32_t PRIVBB2R6; // 0x104
    uint32_t PRIVBB2R7; // 0x108
    uint32_t PRIVBB2R8; // 0x10C
} VoraHalFlashRegs;
static_assert(sizeof(VoraHalFlashRegs) == 0x110);

// The keys of NSKEYR (the controller) and OPTKEYR (the option bytes), each
// pair written in this order. A wrong key locks the register until reset.
#define FLASH_KEY1 0x45670123U
#define FLASH_KEY2 0xCDEF89ABU
#define FLASH_OPTKEY1 0x08192A3BU
#define FLASH_OPTKEY2 0x4C5D6E7FU

// Flags in NSSR; the ones that stay set until written with 1.
#define FLASH_NSSR_EOP (1U << 0)
#define FLASH_NSSR_OPERR (1U << 1)
#define FLASH_NSSR_PROGERR (1U << 3)
#define FLASH_NSSR_WRPERR (1U << 4)
#define FLASH_NSSR_PGAERR (1U << 5)
#define FLASH_NSSR_SIZERR (1U << 6)
#define FLASH_NSSR_PGSERR (1U << 7)
#define FLASH_NSSR_OPTWERR (1U << 13)
#define FLASH_NSSR_BSY (1U << 16)
#define FLASH_NSSR_WDW (1U << 17)
#define FLASH_NSSR_OEM1LOCK (1U << 18)
#define FLASH_NSSR_OEM2LOCK (1U << 19)
#define FLASH_NSSR_PD1 (1U << 20)
#define FLASH_NSSR_PD2 (1U << 21)

// The error flags of a programming or erase operation (0xFA).
#define FLASH_NSSR_ERRORS                                                                                 \
    (FLASH_NSSR_OPERR | FLASH_NSSR_PROGERR | FLASH_NSSR_WRPERR | FLASH_NSSR_PGAERR | FLASH_NSSR_SIZERR | \
     FLASH_NSSR_PGSERR)
// The errors an erase can raise (0x92).
#define FLASH_NSSR_ERASE_ERRORS (FLASH_NSSR_OPERR | FLASH_NSSR_WRPERR | FLASH_NSSR_PGSERR)

#define FLASH_NSCR_PG (1U << 0)
#define FLASH_NSCR_PER (1U << 1)
#define FLASH_NSCR_MER1 (1U << 2)
#define FLASH_NSCR_PNB_Pos 3U
#define FLASH_NSCR_PNB_Msk (0xFFU << 3)
#define FLASH_NSCR_BKER (1U << 11)
#define FLASH_NSCR_BWR (1U << 14)
#define FLASH_NSCR_MER2 (1U << 15)
#define FLASH_NSCR_STRT (1U << 16)
#define FLASH_NSCR_OPTSTRT (1U << 17)
#define FLASH_NSCR_EOPIE (1U << 24)
#define FLASH_NSCR_ERRIE (1U << 25)
#define FLASH_NSCR_OBL_LAUNCH (1U << 27)
#define FLASH_NSCR_OPTLOCK (1U << 30)
#define FLASH_NSCR_LOCK (1U << 31)

#define FLASH_OPTR_RDP_Pos 0U
#define FLASH_OPTR_RDP_Msk (0xFFU << 0)
#define FLASH_OPTR_RDP_LEVEL0 (0xAAU << 0)
#define FLASH_OPTR_BOR_LEV_Pos 8U
#define FLASH_OPTR_BOR_LEV_Msk (7U << 8)
#define FLASH_OPTR_SWAP_BANK (1U << 20)
#define FLASH_OPTR_DUALBANK (1U << 21)
#define FLASH_OPTR_nBOOT0 (1U << 27)
#define FLASH_OPTR_PA15_PUPEN (1U << 28)
#define FLASH_OPTR_TZEN (1U << 31)

#if defined(__arm__)
#define VORA_HAL_FLASH ((VoraHalFlashRegs*)0x40022000UL)
#else
extern VoraHalFlashRegs vora_hal_flash_block;
#define VORA_HAL_FLASH (&vora_hal_flash_block)
#endif

// Access control (owned by the clock start-up: the wait states follow the
// system clock it sets).
#define FLASH_ACR_LATENCY_Pos 0U
#define FLASH_ACR_LATENCY_Msk (15U << 0)
#define FLASH_ACR_PRFTEN (1U << 8)
