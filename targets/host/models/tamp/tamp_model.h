#pragma once
// The tamper and backup registers of the desktop board. The 32 backup
// registers keep their content across resets (the first six, the store the
// firmware keeps there, in the file "backup_registers.bin" of the board's
// state folder) and lose it with the backup domain: its reset (RCC BDCR
// BDRST) or a loss of its supply. They answer only while the RTC's bus
// clock runs, and take writes only while the backup domain is writable
// (PWR DBP).
#include <cstdint>

namespace host {

void tamp_model_attach();
// The backup domain lost its supply or was reset: every backup register
// reads zero, and so does the stored file.
void tamp_backup_domain_lost();

} // namespace host
