// Tasks: creation, deletion, delays, suspension, priorities, local storage
// and notifications.
#include <cstring>

#include "kernel/kn_internal.h"
#include "kernel/kn_port.h"

using namespace kn;

// Notification slot states. A slot is Waiting only while kn_notify_wait is running for it. It is
// Received from the moment a notification is accepted until kn_notify_wait or
// kn_notify_state_clear consumes it and sets it back to Idle.
enum : uint8_t { NotifyIdle = 0, NotifyWaiting = 1, NotifyReceived = 2 };

// A null task stands for the caller, g.current, so every function that passes its argument through
// here takes nullptr to mean the calling task.
static KnTask* resolve(KnTask* task) {
    return task ? task : g.current;
}

// The task lives entirely in caller-supplied memory: the TCB and a stack of stack_words words.
// Nothing is allocated, so deleting the task releases nothing.
KnTask* kn_task_create_static(
    KnTaskFunction entry,
    const char* name,
    uint32_t stack_words,
    void* argument,
    uint32_t priority,
    uint32_t* stack,
    KnTask* tcb) {
    ensure_initialised();
    kn_assert(entry && tcb && stack && stack_words > 0);
    kn_assert(priority < KN_PRIORITIES);
    // Zeroing first leaves both list nodes unlinked, every notification slot at NotifyIdle (0) and
    // every TLS slot null, before any field is set.
    memset(tcb, 0, sizeof(*tcb));
    if(name) {
        // strncpy leaves the name unterminated when it has KN_NAME_MAX or more characters, so the
        // next line always terminates it; the array must hold KN_NAME_MAX + 1 chars.
        strncpy(tcb->name, name, KN_NAME_MAX);
        tcb->name[KN_NAME_MAX] = '\0';
    }
    // The back-pointers let code that finds a node on a ready, delayed or event list get from the
    // node to its task.
    tcb->state_node.owner = tcb;
    tcb->event_node.owner = tcb;
    tcb->priority = (uint8_t)priority;
    // base_priority is the assigned priority, and priority is the effective one. Mutex inheritance
    // can raise the effective priority above the base.
    tcb->base_priority = (uint8_t)priority;
    tcb->entry = entry;
    tcb->argument = argument;
    tcb->stack = stack;
    tcb->stack_words = stack_words;
    // The high-water mark starts at the whole stack and only falls, through kn_port_stack_probe.
    tcb->stack_min_free_words = stack_words;
    // The port must build the initial stack frame before make_ready. Once the task is ready, the
    // scheduler may switch into it at the next yield.
    kn_port_task_init(tcb);
    kn_enter_critical();
    if(make_ready(tcb)) request_yield();
    kn_exit_critical();
    return tcb;
}

void kn_task_delete(KnTask* task) {
    kn_enter_critical();
    task = resolve(task);
    kn_assert(task && task->state != KnTaskStateDeleted);
    // The list is read before the removal so the ready bitmap can still be updated once the node
    // is gone.
    KnList* list = task->state_node.list;
    kn_list_remove(&task->state_node);
    // A ready list is recognised by its address inside g.ready, and its offset there is its
    // priority. For example, the last task leaving g.ready[7] clears bit 7. Delayed and suspended
    // lists fall outside this range and leave the bitmap alone.
    if(list >= &g.ready[0] && list < &g.ready[KN_PRIORITIES] && kn_list_empty(list)) {
        g.ready_bitmap &= ~(1U << (list - &g.ready[0]));
    }
    kn_list_remove(&task->event_node);
    task->state = KnTaskStateDeleted;
    kn_port_task_delete(task);
    // Deleting the current task (nullptr) only requests the switch. The switch itself is taken
    // once the critical section is left.
    if(task == g.current) request_yield();
    kn_exit_critical();
}

void kn_task_delay(KnTick ticks) {
    // A zero delay is a plain yield: the task stays ready and only gives way to peers of its
    // priority.
    if(ticks == 0) {
        kn_task_yield();
        return;
    }
    assert_can_block(ticks);
    kn_assert(g.suspend_depth == 0);
    kn_enter_critical();
    // A null event list means the task waits on time alone and is woken only when the ticks run
    // out.
    block_current(nullptr, ticks);
    kn_exit_critical();
}

void kn_task_yield(void) {
    kn_assert(!kn_port_in_isr());
    // Before the scheduler runs, a yield is a no-op.
    if(g.state != KnSchedulerRunning) return;
    // rotate_current asks the next selection to pass over the current task for its peers. The
    // equal-priority test shows the effect: a and b alternate at each yield.
    g.rotate_current = true;
    request_yield();
}

void kn_task_suspend(KnTask* task) {
    kn_enter_critical();
    task = resolve(task);
    kn_assert(task && task->state != KnTaskStateDeleted);
    // Only a ready task's removal can empty a ready list. Any other state's list, such as the
    // delayed one, has no bitmap bit to clear.
    if(task->state == KnTaskStateReady) {
        KnList* list = task->state_node.list;
        kn_list_remove(&task->state_node);
        if(kn_list_empty(list)) g.ready_bitmap &= ~(1U << task->priority);
    } else {
        kn_list_remove(&task->state_node);
    }
    // Removing the event node cancels any wait on an object. A suspended task never comes back
    // from that wait with the object.
    kn_list_remove(&task->event_node);
    kn_list_push_back(&g.suspended, &task->state_node);
    task->state = KnTaskStateSuspended;
    if(task == g.current) request_yield();
    kn_exit_critical();
}

void kn_task_resume(KnTask* task) {
    kn_assert(task);
    kn_enter_critical();
    // Resuming a task that is ready, blocked or already running does nothing. Only Suspended tasks
    // go back to the ready list.
    if(task->state == KnTaskStateSuspended) {
        if(make_ready(task)) request_yield();
    }
    kn_exit_critical();
}

KnTask* kn_task_current(void) {
    return g.current;
}

KnTaskState kn_task_get_state(KnTask* task) {
    kn_assert(task);
    return task->state;
}

uint32_t kn_task_priority_get(KnTask* task) {
    task = resolve(task);
    kn_assert(task);
    // This is the assigned priority, not the possibly inherited effective one.
    return task->base_priority;
}

void kn_task_priority_set(KnTask* task, uint32_t priority) {
    kn_assert(priority < KN_PRIORITIES);
    kn_enter_critical();
    task = resolve(task);
    kn_assert(task);
    // An inherited priority stays until the mutexes are given back.
    bool inherited = task->priority != task->base_priority;
    task->base_priority = (uint8_t)priority;
    // While a priority is inherited, only the base changes unless the new value exceeds the
    // inherited one. For example, with base 5 and inherited 20: setting 10 leaves the effective
    // priority at 20, while setting 25 makes it 25.
    if(!inherited || priority > task->priority) {
        uint8_t before = task->priority;
        set_effective_priority(task, (uint8_t)priority);
        // A current task that lowers itself yields so a now-higher ready task can run. A ready
        // task raised above the current one preempts it.
        if(task == g.current && priority < before) {
            request_yield();
        } else if(task != g.current && task->state == KnTaskStateReady && g.current &&
                  task->priority > g.current->priority) {
            request_yield();
        }
    }
    kn_exit_critical();
}

const char* kn_task_name(KnTask* task) {
    task = resolve(task);
    kn_assert(task);
    return task->name;
}

uint32_t kn_task_stack_high_water(KnTask* task) {
    task = resolve(task);
    kn_assert(task);
    // Each query rescans the stack, so the value returned is in words and is up to date at the
    // time of the call.
    kn_port_stack_probe(task);
    return task->stack_min_free_words;
}

void* kn_task_tls_get(KnTask* task, uint32_t index) {
    task = resolve(task);
    kn_assert(task && index < KN_TLS_SLOTS);
    return task->tls[index];
}

void kn_task_tls_set(KnTask* task, uint32_t index, void* value) {
    task = resolve(task);
    kn_assert(task && index < KN_TLS_SLOTS);
    task->tls[index] = value;
}

// ----- Notifications -------------------------------------------------------

static bool notify_apply(KnTask* task, uint32_t index, uint32_t value, KnNotifyAction action, bool* woke_higher) {
    kn_assert(task && index < KN_NOTIFY_SLOTS);
    // The previous state is read before it is overwritten below. It decides both the no-overwrite
    // refusal and whether a waiter is woken.
    uint8_t previous = task->notify_state[index];
    switch(action) {
    case KnNotifySetBits:
        task->notify_value[index] |= value;
        break;
    case KnNotifyIncrement:
        // Increment ignores value, and the count wraps at 2^32.
        task->notify_value[index]++;
        break;
    case KnNotifySetValueOverwrite:
        task->notify_value[index] = value;
        break;
    case KnNotifySetValueNoOverwrite:
        // NoOverwrite refuses while an earlier notification is still unconsumed. It returns false
        // with the value and state untouched, and woke_higher not written.
        if(previous == NotifyReceived) return false;
        task->notify_value[index] = value;
        break;
    case KnNotifyNoAction:
        break;
    default:
        kn_assert(false);
    }
    // Every accepted action, NoAction included, marks the slot Received.
    task->notify_state[index] = NotifyReceived;
    *woke_higher = false;
    // A wake happens only for a task blocked on this very slot. A notification to another slot
    // just leaves it Received for a later wait.
    if(previous == NotifyWaiting && task->state == KnTaskStateBlocked &&
       task->notify_waiting_index == index) {
        *woke_higher = make_ready(task);
    }
    return true;
}

bool kn_notify(KnTask* task, uint32_t index, uint32_t value, KnNotifyAction action) {
    kn_enter_critical();
    bool woke = false;
    bool result = notify_apply(task, index, value, action, &woke);
    // Callers get false only when NoOverwrite was refused.
    if(woke) request_yield();
    kn_exit_critical();
    return result;
}

bool kn_notify_from_isr(
    KnTask* task,
    uint32_t index,
    uint32_t value,
    KnNotifyAction action,
    bool* switch_needed) {
    uint32_t saved = kn_mask_from_isr();
    bool woke = false;
    bool result = notify_apply(task, index, value, action, &woke);
    // switch_needed may be null. It is only ever set to true, never cleared, so the caller starts
    // it at false.
    if(woke && switch_needed) *switch_needed = true;
    kn_unmask_from_isr(saved);
    return result;
}

uint32_t kn_notify_value_get_from_isr(KnTask* task, uint32_t index) {
    kn_assert(index < KN_NOTIFY_SLOTS);
    uint32_t saved = kn_mask_from_isr();
    // From a handler, nullptr resolves to the task that was interrupted.
    uint32_t value = resolve(task)->notify_value[index];
    kn_unmask_from_isr(saved);
    return value;
}

bool kn_notify_wait(
    uint32_t index,
    uint32_t clear_on_entry,
    uint32_t clear_on_exit,
    uint32_t* value,
    KnTick timeout) {
    kn_assert(index < KN_NOTIFY_SLOTS);
    assert_can_block(timeout);
    kn_enter_critical();
    KnTask* task = g.current;
    // A notification that is already pending is taken at once: no clearing on entry and no
    // blocking.
    if(task->notify_state[index] != NotifyReceived) {
        task->notify_value[index] &= ~clear_on_entry;
        task->notify_state[index] = NotifyWaiting;
        // With a zero timeout the call only polls. The slot goes Waiting and is set back to Idle a
        // few lines later.
        if(timeout > 0) {
            task->notify_waiting_index = (uint8_t)index;
            block_current(nullptr, timeout);
        }
    }
    kn_exit_critical();

    kn_enter_critical();
    // The value is reported even on timeout. On success, clear_on_exit applies only after the
    // read. For example, with value 0b1010 and clear_on_exit 0b0010, the caller gets 0b1010 and
    // the slot keeps 0b1000.
    if(value) *value = task->notify_value[index];
    bool received = task->notify_state[index] == NotifyReceived;
    if(received) task->notify_value[index] &= ~clear_on_exit;
    // Both outcomes end Idle, so the next wait starts fresh.
    task->notify_state[index] = NotifyIdle;
    kn_exit_critical();
    return received;
}

bool kn_notify_state_clear(KnTask* task, uint32_t index) {
    kn_assert(index < KN_NOTIFY_SLOTS);
    kn_enter_critical();
    task = resolve(task);
    // A pending notification is discarded without touching its value. The return value says
    // whether one was pending.
    bool pending = task->notify_state[index] == NotifyReceived;
    if(pending) task->notify_state[index] = NotifyIdle;
    kn_exit_critical();
    return pending;
}

uint32_t kn_notify_value_clear(KnTask* task, uint32_t index, uint32_t bits) {
    kn_assert(index < KN_NOTIFY_SLOTS);
    kn_enter_critical();
    task = resolve(task);
    uint32_t before = task->notify_value[index];
    // The value before clearing is returned, so bits = 0 is a plain read.
    task->notify_value[index] &= ~bits;
    kn_exit_critical();
    return before;
}
