// Scheduler core: ready lists, delays, ticks, critical sections.
#include <cstring>

#include "kernel/kn_internal.h"
#include "kernel/kn_objects.h"
#include "kernel/kn_port.h"

namespace kn {

// The one kernel state shared by every kernel source file.
Kernel g;

// Runs lazily on the first create or critical-section call. kn_kernel_reset clears the flag to run
// it again.
void ensure_initialised() {
    if(g.initialised) return;
    for(auto& list : g.ready) kn_list_init(&list);
    kn_list_init(&g.delayed);
    kn_list_init(&g.suspended);
    g.ready_bitmap = 0;
    g.current = nullptr;
    g.tick = 0;
    g.state = KnSchedulerNotStarted;
    g.suspend_depth = 0;
    g.critical_nesting = 0;
    g.yield_pending = false;
    g.rotate_current = false;
    g.initialised = true;
}

// Takes state_node out of whatever list holds it: a ready, delayed or suspended list. The pointer
// range check clears a bitmap bit only when a ready list becomes empty.
static void remove_from_ready(KnTask* task) {
    KnList* list = task->state_node.list;
    kn_list_remove(&task->state_node);
    if(list >= &g.ready[0] && list < &g.ready[KN_PRIORITIES] && kn_list_empty(list)) {
        g.ready_bitmap &= ~(1U << (list - &g.ready[0]));
    }
}

bool make_ready(KnTask* task) {
    remove_from_ready(task);
    // Also pulls the task out of any waiters list, so a task woken by a timeout leaves its object.
    kn_list_remove(&task->event_node);
    task->state = KnTaskStateReady;
    // Pushed at the back, so it runs after tasks of equal priority that were already ready.
    kn_list_push_back(&g.ready[task->priority], &task->state_node);
    g.ready_bitmap |= 1U << task->priority;
    bool outranks = g.current && task->priority > g.current->priority;
    if(outranks) g.yield_pending = true;
    return outranks;
}

uint64_t deadline_after(KnTick timeout) {
    // KN_WAIT_FOREVER maps to the UINT64_MAX sentinel. Example: tick 100 and timeout 10 give
    // deadline 110.
    return timeout == KN_WAIT_FOREVER ? UINT64_MAX : g.tick + timeout;
}

KnTick remaining(uint64_t deadline) {
    if(deadline == UINT64_MAX) return KN_WAIT_FOREVER;
    if(deadline <= g.tick) return 0;
    uint64_t left = deadline - g.tick;
    // The value is clamped below KN_WAIT_FOREVER so a finite deadline is never read as waiting
    // forever.
    return left >= KN_WAIT_FOREVER ? KN_WAIT_FOREVER - 1 : (KnTick)left;
}

void assert_can_block(KnTick timeout) {
    // A zero timeout never blocks, so interrupt handlers may pass it.
    if(timeout == 0) return;
    kn_assert(!kn_port_in_isr());
}

void block_current(KnList* waiters, KnTick timeout) {
    KnTask* task = g.current;
    kn_assert(task != nullptr && g.state == KnSchedulerRunning && g.suspend_depth == 0);
    kn_assert(!kn_port_in_isr());
    remove_from_ready(task);
    task->timed_out = false;
    if(waiters) {
        // The key is KN_PRIORITIES minus the priority, so ascending order puts higher priorities
        // first, and equal priorities keep their arrival order.
        task->event_node.key = KN_PRIORITIES - task->priority;
        kn_list_insert_sorted(waiters, &task->event_node);
    }
    if(timeout == KN_WAIT_FOREVER) {
        // Tasks waiting forever go to the suspended list, which the tick never scans, so only a
        // wake readies them.
        kn_list_push_back(&g.suspended, &task->state_node);
    } else {
        // The delayed list is keyed by absolute wake tick; kn_kernel_tick_to pops it from the
        // front.
        task->state_node.key = g.tick + timeout;
        kn_list_insert_sorted(&g.delayed, &task->state_node);
    }
    task->state = KnTaskStateBlocked;
    request_yield();
}

bool wake_first(KnList* waiters) {
    KnListNode* node = kn_list_first(waiters);
    if(!node) return false;
    return make_ready((KnTask*)node->owner);
}

// The pending flag is always set. When the yield cannot be taken now, it is picked up later
// through kn_kernel_yield_pending or kn_resume_all.
void request_yield() {
    g.yield_pending = true;
    if(g.state != KnSchedulerRunning || g.critical_nesting || kn_port_in_isr() ||
       kn_port_mask_get() || kn_port_global_disabled()) {
        return;
    }
    kn_port_yield();
}

void set_effective_priority(KnTask* task, uint8_t priority) {
    if(task->priority == priority) return;
    task->priority = priority;
    // A ready task is moved to the back of its new priority list. A waiting task is re-sorted in
    // its waiters list. A delayed or suspended state_node stays where it is.
    if(task->state == KnTaskStateReady) {
        make_ready(task);
        if(task == g.current) g.yield_pending = true;
    } else if(task->event_node.list) {
        KnList* waiters = task->event_node.list;
        kn_list_remove(&task->event_node);
        task->event_node.key = KN_PRIORITIES - priority;
        kn_list_insert_sorted(waiters, &task->event_node);
    }
}

} // namespace kn

using namespace kn;

// ----- Port-facing -----------------------------------------------------------

bool kn_kernel_tick_to(uint64_t tick) {
    bool reschedule = false;
    // Time may jump several ticks at once. A tick that does not move forward is ignored.
    if(tick <= g.tick) return false;
    g.tick = tick;
    for(;;) {
        // Every delayed task whose wake tick is at or before the new tick is readied, with
        // timed_out set so its loop sees the time ran out.
        KnListNode* node = kn_list_first(&g.delayed);
        if(!node || node->key > tick) break;
        KnTask* task = (KnTask*)node->owner;
        kn_list_remove(&task->event_node);
        task->timed_out = true;
        if(make_ready(task)) reschedule = true;
    }
    // Time slice: equal priorities take turns at each tick.
    KnTask* current = g.current;
    // The time slice is only flagged here; kn_kernel_select moves the current task behind its
    // peers.
    if(current && current->state == KnTaskStateReady &&
       g.ready[current->priority].count > 1) {
        g.rotate_current = true;
        g.yield_pending = true;
        reschedule = true;
    }
    return reschedule;
}

uint64_t kn_kernel_tick64(void) {
    return g.tick;
}

uint64_t kn_kernel_next_wake_tick(void) {
    KnListNode* node = kn_list_first(&g.delayed);
    return node ? node->key : UINT64_MAX;
}

KnTask* kn_kernel_select(void) {
    g.yield_pending = false;
    KnTask* current = g.current;
    if(g.rotate_current && current && current->state == KnTaskStateReady) {
        KnList* list = &g.ready[current->priority];
        if(list->count > 1) {
            kn_list_remove(&current->state_node);
            kn_list_push_back(list, &current->state_node);
        }
    }
    g.rotate_current = false;
    kn_assert(g.ready_bitmap != 0);
    // The highest set bit is the top ready priority. Example: bitmap 0b1010 gives clz 28, so top
    // is 3.
    uint32_t top = 31U - (uint32_t)__builtin_clz(g.ready_bitmap);
    return (KnTask*)kn_list_first(&g.ready[top])->owner;
}

bool kn_kernel_yield_pending(void) {
    return g.yield_pending && g.state == KnSchedulerRunning;
}

void kn_kernel_set_current(KnTask* task) {
    g.current = task;
}

uint32_t kn_kernel_critical_nesting(void) {
    return g.critical_nesting;
}

void kn_kernel_reset(void) {
    g.initialised = false;
    ensure_initialised();
}

// ----- Scheduler ---------------------------------------------------------------

static void idle_task(void*) {
    for(;;) {
        kn_port_idle();
    }
}

void kn_timer_service_create(void); // kn_timer.cpp

void kn_start_scheduler(void) {
    ensure_initialised();
    kn_assert(g.state == KnSchedulerNotStarted);
    KnTask* tcb = nullptr;
    uint32_t* stack = nullptr;
    uint32_t words = 0;
    kn_app_get_idle_task_memory(&tcb, &stack, &words);
    // The idle task is created at priority 0, before the timer service. kn_kernel_select then
    // picks the highest-priority ready task to run first.
    kn_task_create_static(idle_task, KN_IDLE_TASK_NAME, words, nullptr, 0, stack, tcb);
    kn_timer_service_create();
    // Interrupts stay masked until the first task runs.
    g.state = KnSchedulerRunning;
    g.critical_nesting = 0;
    KnTask* first = kn_kernel_select();
    g.current = first;
    kn_port_start(first);
}

KnSchedulerState kn_scheduler_state(void) {
    ensure_initialised();
    // Suspension is reported only while running and nested at least once.
    if(g.state == KnSchedulerRunning && g.suspend_depth) return KnSchedulerSuspended;
    return g.state;
}

void kn_suspend_all(void) {
    ensure_initialised();
    g.suspend_depth++;
}

// Returns true only when the last resume took a yield that was requested while suspended.
bool kn_resume_all(void) {
    kn_assert(g.suspend_depth > 0);
    g.suspend_depth--;
    if(g.suspend_depth == 0 && g.state == KnSchedulerRunning && g.yield_pending) {
        request_yield();
        return true;
    }
    return false;
}

KnTick kn_tick_count(void) {
    return (KnTick)g.tick;
}

KnTick kn_tick_count_from_isr(void) {
    return (KnTick)g.tick;
}

// ----- Critical sections -----------------------------------------------------

void kn_enter_critical(void) {
    // Nesting counts so that only the outermost kn_exit_critical lowers the mask. Handlers use
    // kn_mask_from_isr instead.
    ensure_initialised();
    kn_assert(!kn_port_in_isr());
    kn_port_mask_set(KN_MAX_SYSCALL_INTERRUPT_PRIORITY);
    g.critical_nesting++;
}

void kn_exit_critical(void) {
    kn_assert(g.critical_nesting > 0);
    g.critical_nesting--;
    if(g.critical_nesting == 0) {
        kn_port_mask_set(0);
    }
}

uint32_t kn_mask_from_isr(void) {
    // The previous level is returned and restored later, so nested handlers keep the outer mask.
    uint32_t saved = kn_port_mask_get();
    kn_port_mask_set(KN_MAX_SYSCALL_INTERRUPT_PRIORITY);
    return saved;
}

void kn_unmask_from_isr(uint32_t saved) {
    kn_port_mask_set(saved);
}

bool kn_in_isr(void) {
    return kn_port_in_isr();
}

bool kn_interrupts_masked(void) {
    return kn_port_mask_get() != 0 || kn_port_global_disabled();
}

void kn_interrupts_disable(void) {
    kn_port_global_set(true);
}

void kn_interrupts_enable(void) {
    kn_port_global_set(false);
}

void kn_yield_from_isr(bool switch_needed) {
    if(!switch_needed) return;
    g.yield_pending = true;
    // The switch itself follows once the last handler has returned.
    kn_port_yield();
}
