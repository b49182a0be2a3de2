#pragma once
// The power controller of the desktop board at register level: the voltage
// range (VOS, VOSRDY after the regulator settles), the EPOD booster
// (BOOSTRDY once it runs from its clock), backup-RAM retention and the
// backup domain's write protection (DBP).
#include <cstdint>

namespace host {

void pwr_model_attach();
// The voltage range in force, 1 (fastest) to 4.
unsigned pwr_voltage_range();
bool pwr_booster_ready();
// Whether the backup domain's registers take writes (DBP set).
bool pwr_backup_domain_writable();

} // namespace host
