#pragma once
// Access to the backup domain (RTC, tamper and backup registers, the LSE
// and the RTC's clock selection).

// Clocks the power controller and the RTC's bus, keeps the backup RAM
// powered and lifts the backup domain's write protection, waiting until
// each takes effect (the system stops when one does not).
void vora_hal_backup_domain_access(void);
