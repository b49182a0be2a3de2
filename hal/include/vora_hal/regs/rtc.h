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

// Time and date, in BCD.
#define RTC_TR_SU_Pos 0U
#define RTC_TR_SU_Msk (15U << 0)
#define RTC_TR_ST_Pos 4U
#define RTC_TR_ST_Msk (7U << 4)
#define RTC_TR_MNU_Pos 8U
#define RTC_TR_MNU_Msk (15U << 8)
#define RTC_TR_MNT_Pos 12U
#define RTC_TR_MNT_Msk (7U << 12)
#define RTC_TR_HU_Pos 16U
#define RTC_TR_HU_Msk (15U << 16)
#define RTC_TR_HT_Pos 20U
#define RTC_TR_HT_Msk (3U << 20)
#define RTC_TR_PM (1U << 22)
#define RTC_DR_DU_Pos 0U
#define RTC_DR_DU_Msk (15U << 0)
#define RTC_DR_DT_Pos 4U
#define RTC_DR_DT_Msk (3U << 4)
#define RTC_DR_MU_Pos 8U
#define RTC_DR_MU_Msk (15U << 8)
#define RTC_DR_MT_Pos 12U
#define RTC_DR_MT_Msk (1U << 12)
#define RTC_DR_WDU_Pos 13U
#define RTC_DR_WDU_Msk (7U << 13)
#define RTC_DR_YU_Pos 16U
#define RTC_DR_YU_Msk (15U << 16)
#define RTC_DR_YT_Pos 20U
#define RTC_DR_YT_Msk (15U << 20)

#define RTC_ICSR_INITS (1U << 4) // the calendar has been set
#define RTC_ICSR_RSF (1U << 5) // the shadow registers hold the calendar
#define RTC_ICSR_INITF (1U << 6)
#define RTC_ICSR_INIT (1U << 7)
#define RTC_PRER_PREDIV_S_Pos 0U
#define RTC_PRER_PREDIV_S_Msk (0x7FFFU << 0)
#define RTC_PRER_PREDIV_A_Pos 16U
#define RTC_PRER_PREDIV_A_Msk (0x7FU << 16)
#define RTC_WPR_KEY_Msk (0xFFU << 0)
