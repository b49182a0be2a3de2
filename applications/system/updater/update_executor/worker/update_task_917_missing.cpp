// Built only when this firmware has no co-processor updater: a package that
// asks for a co-processor image then fails at that stage instead of being
// reported as installed.
#include "update_task_i.h"
#include "vora/core/log.h"

bool update_task_write_917(UpdateExecutorTask* task, bool use_stack_image) {
    update_executor_task_set_progress(
        task, use_stack_image ? UpdateExecutorTaskStage917RadioWrite : UpdateExecutorTaskStage917Write, 0);
    VORA_LOG_E(TAG_TASK, "No co-processor updater in this firmware: %s not installed", use_stack_image ? "917 NWP" : "917 FW");
    return false;
}
