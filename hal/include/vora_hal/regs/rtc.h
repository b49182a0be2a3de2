#pragma once
// RTC: the real-time clock, every register as the reference manual lays it
// out; fields as the drivers use them.
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalRtcRegs = RTC
// facts: prefix RTC = RTC

typedef struct {
    uint32_t TR; // 0x000
    uint32_t DR; // 0x004
    uint32_t SSR; // 0x008
    uint32_t ICSR; // 0x00C
    uint32_t PRER; // 0x010
    uint32_t WUTR; // 0x014
    uint32_t CR; // 0x018
    uint32_t PRIVCFGR; // 0x01C
    uint32_t SECCFGR; // 0x020
    uint32_t WPR; // 0x024
    uint32_t CALR; // 0x028
    uint32_t SHIFTR; // 0x02C
    uint32_t TSTR; // 0x030
    uint32_t TSDR; // 0x034
    uint32_t TSSSR; // 0x038
    uint32_t RESERVED0; // 0x03C
    uint32_t ALRMAR; // 0x040
    uint32_t ALRMASSR; // 0x044
    uint32_t ALRMBR; // 0x048
    uint32_t ALRMBSSR; // 0x04C
    uint32_t SR; // 0x050
    uint32_t MISR; // 0x054
    uint32_t SMISR; // 0x058
    uint32_t SCR; // 0x05C
    uint32_t RESERVED1[4]; // 0x060
    uint32_t ALRABINR; // 0x070
    uint32_t ALRBBINR; // 0x074
} VoraHalRtcRegs;
static_assert(sizeof(VoraHalRtcRegs) == 0x78);

#if defined(__arm__)
#define VORA_HAL_RTC ((VoraHalRtcRegs*)0x46007800UL)
#else
extern VoraHalRtcRegs vora_hal_rtc_block;
#define VORA_HAL_RTC (&vora_hal_rtc_block)
#endif
