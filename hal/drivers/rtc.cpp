// Reading the real-time clock's calendar.
#include "vora_hal/rtc.h"

#include "toolbox/precise_timer.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/log.h"
#include "vora/core/thread.h"

void vora_hal_rtc_init(void) {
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
