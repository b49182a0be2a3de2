#pragma once
// The crash record "/ext/.update_crashes": how many attempts of one update
// package ended in a crash, so that the device stops retrying a package that
// keeps crashing it. One line: the package's identity (8 hexadecimal
// digits), the count and the fault word the last crash left (8 hexadecimal
// digits), separated by blanks.
#include <cstdint>

#define UPDATER_CRASH_RECORD_PATH "/ext/.update_crashes"

typedef struct {
    uint32_t package; // identity of the package the count belongs to
    uint32_t crashes;
    uint32_t fault_data; // as the last crash left it in the backup registers
} UpdaterCrashRecord;

// Fills record from the file; a missing or malformed file reads as all zero.
void updater_crash_record_load(UpdaterCrashRecord* record);
// Writes the file; true when it was written whole.
bool updater_crash_record_save(const UpdaterCrashRecord* record);
// Removes the file; true when it was removed or was not there.
bool updater_crash_record_delete(void);
