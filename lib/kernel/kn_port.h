#pragma once
// What a processor port gives the kernel, and what the kernel gives the port.
#include "kernel/kn.h"

// ----- Provided by the port --------------------------------------------------

// Prepares the execution context of a new task.
void kn_port_task_init(KnTask* task);
// Ends the execution context of a deleted task. When the task is the caller,
// this happens once the port has switched away from it.
void kn_port_task_delete(KnTask* task);
// Runs `first` and the scheduler; returns only on the desktop, once stopped.
void kn_port_start(KnTask* first);
// Interrupt mask (the BASEPRI level): 0 means nothing masked.
uint32_t kn_port_mask_get(void);
void kn_port_mask_set(uint32_t level);
bool kn_port_global_disabled(void);
void kn_port_global_set(bool disabled);
bool kn_port_in_isr(void);
// A task-level request to reschedule: taken at once, or when the interrupt
// mask and critical sections are left.
void kn_port_yield(void);
// Called by the idle task in its loop.
void kn_port_idle(void);
// Records the stack depth of the current task (for the high-water mark).
void kn_port_stack_probe(KnTask* task);

// ----- Provided by the kernel to the port ----------------------------------

// Advances the tick count to `tick`, waking tasks whose time has come.
// Returns true when a reschedule is due (a task was readied or the running
// task's time slice ended).
bool kn_kernel_tick_to(uint64_t tick);
uint64_t kn_kernel_tick64(void);
// The earliest tick at which a delayed task wakes, or UINT64_MAX.
uint64_t kn_kernel_next_wake_tick(void);
// Chooses the task to run next (rotating equal priorities when the current
// one yields). Called by the port when it reschedules.
KnTask* kn_kernel_select(void);
// A reschedule was requested while it could not be taken.
bool kn_kernel_yield_pending(void);
void kn_kernel_set_current(KnTask* task);
uint32_t kn_kernel_critical_nesting(void);
// Forgets every task and object; used by the desktop port between runs.
void kn_kernel_reset(void);
