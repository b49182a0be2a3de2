/*
 * Pairs a kernel task block with a 256-word stack, so spawn creates a task from caller-owned
 * storage.
 */
#pragma once
// Static tasks for kernel tests.
#include "kernel/kn.h"

struct TestTask {
    KnTask tcb;
    uint32_t stack[256];
};

inline KnTask* spawn(TestTask& task, const char* name, uint32_t priority, KnTaskFunction entry, void* argument = nullptr) {
    return kn_task_create_static(entry, name, 256, argument, priority, task.stack, &task.tcb);
}
