#pragma once
// Scheduler internals shared by the kernel's own source files.
#include "kernel/kn.h"

namespace kn {

struct Kernel {
    KnList ready[KN_PRIORITIES];
    uint32_t ready_bitmap;
    KnList delayed; // keyed by wake tick
    KnList suspended; // suspended tasks and tasks waiting without a timeout
    KnTask* current;
    uint64_t tick;
    KnSchedulerState state;
    uint32_t suspend_depth;
    uint32_t critical_nesting;
    bool yield_pending;
    bool rotate_current;
    bool initialised;
};

extern Kernel g;

void ensure_initialised();
// Moves a task to the end of its priority's ready list. Returns true when
// it outranks the running task.
bool make_ready(KnTask* task);
// Blocks the running task, on `waiters` when given, for at most `timeout`
// ticks; the switch happens when the caller leaves its critical section.
void block_current(KnList* waiters, KnTick timeout);
// Readies the first task of a waiters list; true when it outranks the
// running task.
bool wake_first(KnList* waiters);
// Asks for a reschedule (taken when leaving critical sections).
void request_yield();
// Ticks left until `deadline`, 0 when it has passed.
KnTick remaining(uint64_t deadline);
uint64_t deadline_after(KnTick timeout);
// Changes the effective priority of a task wherever it sits.
void set_effective_priority(KnTask* task, uint8_t priority);
void assert_can_block(KnTick timeout);

} // namespace kn
