// Crashed attempts: a crash that reboots the device leaves its fault word in
// the backup registers; the worker takes it at its start, counts it against
// the package on the card, and does not run a package again once it has
// crashed the device kUpdateTaskCrashesMax times.
#include <cstdio>
#include <cstring>

#include "services/storage/storage.h"
#include "system/updater/session/updater_crash_record.h"
#include "toolbox/crc32_calc.h"
#include "toolbox/file/crc32_file.h"
#include "update_task_i.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora_hal/nvm.h"

namespace {

// The package by its manifest: its path and its content.
uint32_t update_task_package_identity(UpdateExecutorTask* task, const char* manifest_path) {
    uint32_t crc = 0;
    if(update_executor_task_open_file(task, manifest_path)) {
        crc = crc32_calc_file(task->file, nullptr, nullptr);
        storage_file_close(task->file);
    }
    return crc32_calc_buffer(crc, manifest_path, strlen(manifest_path));
}

} // namespace

void update_task_take_fault_data(UpdateExecutorTask* task) {
    vora_check(task);
    task->fault_data = vora_hal_nvm_get_fault_data();
    // Taken once: the next boot sees only a crash of this one.
    if(task->fault_data != 0) vora_hal_nvm_set_fault_data(0);
}

bool update_task_check_crashes(UpdateExecutorTask* task, const char* manifest_path) {
    vora_check(task && manifest_path);
    UpdaterCrashRecord record;
    updater_crash_record_load(&record);
    if(task->fault_data == 0 && record.crashes == 0) return true; // nothing crashed
    const uint32_t package = update_task_package_identity(task, manifest_path);
    if(record.package != package) record = {package, 0, 0};
    if(task->fault_data != 0) {
        record.crashes++;
        record.fault_data = task->fault_data;
        VORA_LOG_W(TAG_WORKER, "The previous attempt crashed (fault data 0x%08lx), %lu of %lu",
            (unsigned long)record.fault_data, (unsigned long)record.crashes, (unsigned long)kUpdateTaskCrashesMax);
        if(!updater_crash_record_save(&record)) VORA_LOG_E(TAG_WORKER, "Cannot write " UPDATER_CRASH_RECORD_PATH);
    }
    if(record.crashes < kUpdateTaskCrashesMax) return true;

    const char* reason = vora_crash_fault_data_text(record.fault_data);
    if(reason) {
        snprintf(task->error_text, sizeof(task->error_text), "Update crashed\n%s", reason);
    } else {
        snprintf(task->error_text, sizeof(task->error_text), "Update crashed\nfault 0x%08lx",
            (unsigned long)record.fault_data);
    }
    VORA_LOG_E(TAG_WORKER, "Not retrying: the package crashed the device %lu times", (unsigned long)record.crashes);
    task->crash_refused = true;
    return false;
}
