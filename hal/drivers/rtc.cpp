// The real-time clock: the calendar counts the LSE crystal's 32.768 kHz
// divided by the prescalers' reset values (128 x 256: one second). Its
// clock lives in the backup domain: once selected it keeps running across
// resets and images, so the early init only chooses it where a lost backup
// domain has cleared the choice.
#include "vora_hal/rtc.h"

#include "vora_hal/backup_domain.h"
#include "vora_hal/clock_security.h"
#include "vora_hal/regs/rcc.h"
#include "vora_hal/regs/rtc.h"

#include "toolbox/precise_timer.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/log.h"
#include "vora/core/thread.h"

namespace {

uint8_t bcd(uint32_t value, uint32_t tens_mask, uint32_t tens_pos, uint32_t units_mask, uint32_t units_pos) {
    return (uint8_t)(((value & tens_mask) >> tens_pos) * 10 + ((value & units_mask) >> units_pos));
}

} // namespace

void vora_hal_rtc_init_early(void) {
    vora_hal_backup_domain_access();
    volatile uint32_t* bdcr = &VORA_HAL_RCC->BDCR;
    constexpr uint32_t kRunning = RCC_BDCR_LSEON | RCC_BDCR_RTCSEL_LSE | RCC_BDCR_RTCEN;
    if((vora_hal_reg_read(bdcr) & (RCC_BDCR_LSEON | RCC_BDCR_RTCSEL_Msk | RCC_BDCR_RTCEN)) == kRunning) return;
    // The crystal takes its time to start; the calendar's shadow registers
    // synchronise once it runs, which is what a reader waits for.
    vora_hal_reg_set_bits(bdcr, RCC_BDCR_LSEON);
    vora_hal_reg_modify(bdcr, RCC_BDCR_RTCSEL_Msk, RCC_BDCR_RTCSEL_LSE);
    vora_hal_reg_set_bits(bdcr, RCC_BDCR_RTCEN);
}

void vora_hal_rtc_deinit_early(void) {
    // Nothing to undo: the calendar and its clock stay with the backup
    // domain for the next image.
}

bool vora_hal_rtc_port_is_synchronised(void) {
    return vora_hal_reg_is_set(&VORA_HAL_RTC->ICSR, RTC_ICSR_RSF);
}

void vora_hal_rtc_port_read(DateTime* datetime) {
    VoraHalRtcRegs* rtc = VORA_HAL_RTC;
    // Reading the sub-seconds locks time and date until the date is read.
    (void)vora_hal_reg_read(&rtc->SSR);
    const uint32_t tr = vora_hal_reg_read(&rtc->TR);
    const uint32_t dr = vora_hal_reg_read(&rtc->DR);
    datetime->year = (uint16_t)(2000 + bcd(dr, RTC_DR_YT_Msk, RTC_DR_YT_Pos, RTC_DR_YU_Msk, RTC_DR_YU_Pos));
    datetime->month = bcd(dr, RTC_DR_MT_Msk, RTC_DR_MT_Pos, RTC_DR_MU_Msk, RTC_DR_MU_Pos);
    datetime->dayofmonth = bcd(dr, RTC_DR_DT_Msk, RTC_DR_DT_Pos, RTC_DR_DU_Msk, RTC_DR_DU_Pos);
    datetime->dayofweek = (uint8_t)((dr & RTC_DR_WDU_Msk) >> RTC_DR_WDU_Pos);
    datetime->hour = bcd(tr, RTC_TR_HT_Msk, RTC_TR_HT_Pos, RTC_TR_HU_Msk, RTC_TR_HU_Pos);
    datetime->minute = bcd(tr, RTC_TR_MNT_Msk, RTC_TR_MNT_Pos, RTC_TR_MNU_Msk, RTC_TR_MNU_Pos);
    datetime->second = bcd(tr, RTC_TR_ST_Msk, RTC_TR_ST_Pos, RTC_TR_SU_Msk, RTC_TR_SU_Pos);
}

void vora_hal_rtc_init(void) {
    // The crystal's clock security needs the crystal running.
    const PreciseTimer timer = precise_timer_create(1000000);
    while(!vora_hal_clock_security_lse_ready() && !precise_timer_is_expired(timer)) vora_thread_yield();
    if(vora_hal_clock_security_lse_ready()) {
        vora_hal_clock_security_lse_enable(true);
    } else {
        VORA_LOG_E("VoraHalRtc", "LSE not ready: no clock security");
    }
    VORA_LOG_I("VoraHalRtc", "Init OK");
}

uint32_t vora_hal_rtc_get_timestamp(void) {
    vora_check(!vora_kernel_is_irq_or_masked());
    const PreciseTimer timer = precise_timer_create(1000000);
    while(!vora_hal_rtc_port_is_synchronised()) {
        if(precise_timer_is_expired(timer)) vora_crash("RTC sync timeout: RS flag not set in time");
        vora_thread_yield();
    }
    DateTime datetime;
    vora_hal_rtc_port_read(&datetime);
    return (uint32_t)datetime_datetime_to_timestamp(&datetime);
}
