#pragma once
// The update executor service: shows the update on both displays while the
// update task runs it, then lets the task restart the device.
#include <cstdint>

#include "system/updater/update_executor/worker/update_task.h"

typedef struct UpdateExecutor UpdateExecutor;

// Service entry (the last entry of the service table).
int32_t update_executor_srv(void* arg);

UpdateExecutor* update_executor_alloc(void);
void update_executor_free(UpdateExecutor* executor);

// The task's progress callback; runs on the update worker thread.
void update_executor_task_on_progress(
    const char* status,
    UpdateExecutorTaskStage stage,
    uint8_t percent,
    void* context);
