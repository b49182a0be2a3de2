// Event groups.
#include <cstring>

#include "kernel/kn_internal.h"
#include "kernel/kn_objects.h"
#include "kernel/kn_port.h"

using namespace kn;

// Event groups: a word of flag bits that tasks wait on for any or all of a set, optionally
// consuming them when woken. A waiter stores its request in its own task block (event_wanted,
// event_options) and blocks on the group's waiters list; set_bits_locked walks that list inside a
// critical section, hands each satisfied waiter the bits in event_result and readies it. Interrupt
// handlers never touch the group directly: their calls are queued to the timer task.
enum : uint8_t { OptionClear = 1, OptionAll = 2 };

// Example: bits 0b0110 with wanted 0b0011 fails an all-wait but satisfies an any-wait.
static bool satisfied(uint32_t bits, uint32_t wanted, bool all) {
    return all ? (bits & wanted) == wanted : (bits & wanted) != 0;
}

KnEventGroup* kn_event_group_create_static(KnEventGroup* group) {
    ensure_initialised();
    kn_assert(group);
    memset(group, 0, sizeof(*group));
    kn_list_init(&group->waiters);
    return group;
}

// Bits to consume are gathered and cleared only after the walk, so every waiter tests and receives
// the same value; the answer is the value after that clearing. next is read before the task is
// readied, so the walk does not rely on the node's links afterwards.
static uint32_t set_bits_locked(KnEventGroup* group, uint32_t bits, bool* woke_higher) {
    group->bits |= bits;
    uint32_t to_clear = 0;
    KnListNode* node = group->waiters.head.next;
    while(node != &group->waiters.head) {
        KnListNode* next = node->next;
        KnTask* task = (KnTask*)node->owner;
        if(satisfied(group->bits, task->event_wanted, task->event_options & OptionAll)) {
            task->event_result = group->bits;
            if(task->event_options & OptionClear) to_clear |= task->event_wanted;
            if(make_ready(task)) *woke_higher = true;
        }
        node = next;
    }
    group->bits &= ~to_clear;
    return group->bits;
}

uint32_t kn_event_group_set_bits(KnEventGroup* group, uint32_t bits) {
    kn_assert(group && (bits & ~KN_EVENT_BITS_MASK) == 0);
    kn_enter_critical();
    bool woke = false;
    uint32_t result = set_bits_locked(group, bits, &woke);
    if(woke) request_yield();
    kn_exit_critical();
    return result;
}

uint32_t kn_event_group_clear_bits(KnEventGroup* group, uint32_t bits) {
    kn_assert(group && (bits & ~KN_EVENT_BITS_MASK) == 0);
    // Clearing masks interrupts instead of taking the critical section; it answers the bits before
    // the clear, while set answers them after.
    uint32_t saved = kn_mask_from_isr();
    uint32_t before = group->bits;
    group->bits &= ~bits;
    kn_unmask_from_isr(saved);
    return before;
}

uint32_t kn_event_group_get_bits(KnEventGroup* group) {
    kn_assert(group);
    return group->bits;
}

uint32_t kn_event_group_wait_bits(
    KnEventGroup* group,
    uint32_t bits,
    bool clear_on_exit,
    bool wait_all,
    KnTick timeout) {
    // A zero set is rejected: an any-wait on it could never succeed and an all-wait would always
    // succeed.
    kn_assert(group && bits != 0 && (bits & ~KN_EVENT_BITS_MASK) == 0);
    assert_can_block(timeout);
    kn_enter_critical();
    uint32_t value = group->bits;
    if(satisfied(value, bits, wait_all)) {
        if(clear_on_exit) group->bits &= ~bits;
        kn_exit_critical();
        return value;
    }
    // With no timeout this is a poll: it answers the current, unsatisfied bits and the caller must
    // test them itself.
    if(timeout == 0) {
        kn_exit_critical();
        return value;
    }
    KnTask* self = g.current;
    self->event_wanted = bits;
    self->event_options = (uint8_t)((clear_on_exit ? OptionClear : 0) | (wait_all ? OptionAll : 0));
    // The outcome is read in a second critical section once the task runs again, woken by a setter
    // or by its timeout.
    block_current(&group->waiters, timeout);
    kn_exit_critical();

    kn_enter_critical();
    if(self->timed_out) {
        // The time ran out: report the bits as they are now, consuming them
        // if they happen to satisfy the wait after all.
        value = group->bits;
        if(satisfied(value, bits, wait_all) && clear_on_exit) group->bits &= ~bits;
    } else {
        // Set by the setter before it cleared any bits, so the caller sees the bits that woke it.
        value = self->event_result;
    }
    kn_exit_critical();
    return value;
}

// Adapts the group call to the (void*, uint32_t) function the timer task runs for deferred work.
static void pended_set(void* group, uint32_t bits) {
    kn_event_group_set_bits((KnEventGroup*)group, bits);
}

static void pended_clear(void* group, uint32_t bits) {
    kn_event_group_clear_bits((KnEventGroup*)group, bits);
}

// The bits change later in the timer task; true only means the request was queued, and
// switch_needed reports whether waking the timer task needs a switch.
bool kn_event_group_set_bits_from_isr(KnEventGroup* group, uint32_t bits, bool* switch_needed) {
    kn_assert(group && (bits & ~KN_EVENT_BITS_MASK) == 0);
    return kn_timer_pend_function_from_isr(pended_set, group, bits, switch_needed);
}

bool kn_event_group_clear_bits_from_isr(KnEventGroup* group, uint32_t bits) {
    kn_assert(group && (bits & ~KN_EVENT_BITS_MASK) == 0);
    return kn_timer_pend_function_from_isr(pended_clear, group, bits, nullptr);
}
