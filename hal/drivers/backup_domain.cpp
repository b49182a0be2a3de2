// Access to the backup domain.
#include "vora_hal/backup_domain.h"

#include "vora/core/check.h"
#include "vora_hal/bus.h"
#include "vora_hal/reg_wait.h"
#include "vora_hal/regs/pwr.h"

namespace {

constexpr uint32_t kWaitUs = 1000;

// Sets the bits, then polls until all of them read back set within kWaitUs; if they never do, the
// system crashes with the given message.
void power_set(volatile uint32_t* reg, uint32_t bits, const char* what) {
    vora_hal_reg_set_bits(reg, bits);
    if(!vora_hal_reg_wait(reg, bits, bits, kWaitUs)) vora_crash(what);
}

} // namespace

void vora_hal_backup_domain_access(void) {
    // The PWR clock is enabled before the PWR registers are written below.
    vora_hal_bus_enable(VoraHalBusPWR);
    vora_hal_bus_enable(VoraHalBusRTCAPB);
    power_set(&VORA_HAL_PWR->BDCR1, PWR_BDCR1_BREN, "Backup RAM retention not enabled");
    power_set(&VORA_HAL_PWR->DBPR, PWR_DBPR_DBP, "Backup domain not writable");
}
