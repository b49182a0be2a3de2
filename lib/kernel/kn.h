#pragma once
// The kernel: a small preemptive fixed-priority scheduler with static tasks
// and the usual blocking objects. Everything is created in memory the caller
// provides; the kernel itself never allocates.
//
// Rules shared by every call:
//   - timeouts are ticks of 1 ms; KN_WAIT_FOREVER never expires;
//   - functions ending in _from_isr are the only ones an interrupt handler may
//     call; they never block and report through `switch_needed` that a task of
//     higher priority than the interrupted one became ready, in which case the
//     handler ends with kn_yield_from_isr(true);
//   - a broken kernel invariant ends in kn_app_assert_failed().
#include <cstddef>
#include <cstdint>

#include "kernel/kn_list.h"

#define KN_WAIT_FOREVER 0xFFFFFFFFU
#define KN_PRIORITIES 32U
#define KN_NAME_MAX 31U
#define KN_TLS_SLOTS 3U
#define KN_NOTIFY_SLOTS 3U
// Interrupts at this priority level or numerically above are masked inside
// kernel critical sections; only they may call the _from_isr functions.
#define KN_MAX_SYSCALL_INTERRUPT_PRIORITY 0x50U
#define KN_TIMER_TASK_PRIORITY 2U
#define KN_TIMER_QUEUE_LENGTH 32U
#define KN_IDLE_TASK_NAME "(-_-)"
#define KN_TIMER_TASK_NAME "TimersSrv"

typedef uint32_t KnTick;

typedef enum : uint8_t {
    KnTaskStateReady = 0, // ready or running
    KnTaskStateBlocked = 1, // waiting for time or for an object
    KnTaskStateSuspended = 2,
    KnTaskStateDeleted = 3,
} KnTaskState;

typedef enum : uint8_t {
    KnSchedulerNotStarted = 0,
    KnSchedulerRunning = 1,
    KnSchedulerSuspended = 2,
} KnSchedulerState;

typedef void (*KnTaskFunction)(void* argument);

// Task control block. Created by kn_task_create_static() inside memory owned by
// the caller; the task handle is the address of this block.
struct KnTask {
    KnListNode state_node; // ready, delayed or suspended list
    KnListNode event_node; // waiters of an object, highest priority first
    char name[KN_NAME_MAX + 1];
    uint8_t priority; // effective priority (may be inherited)
    uint8_t base_priority;
    KnTaskState state;
    bool timed_out; // the last block ended by its timeout
    uint32_t mutexes_held;
    void* tls[KN_TLS_SLOTS];
    uint32_t notify_value[KN_NOTIFY_SLOTS];
    uint8_t notify_state[KN_NOTIFY_SLOTS];
    uint8_t notify_waiting_index;
    uint32_t event_wanted; // event group wait: bits and options
    uint8_t event_options;
    uint32_t event_result;
    KnTaskFunction entry;
    void* argument;
    uint32_t* stack;
    uint32_t stack_words;
    uint32_t stack_min_free_words;
    void* port; // the port's own context for this task
};

// ----- Tasks ---------------------------------------------------------------

KnTask* kn_task_create_static(
    KnTaskFunction entry,
    const char* name,
    uint32_t stack_words,
    void* argument,
    uint32_t priority,
    uint32_t* stack,
    KnTask* tcb);
// Deletes a task; null deletes the caller. Its memory belongs to its creator.
void kn_task_delete(KnTask* task);
void kn_task_delay(KnTick ticks);
void kn_task_yield(void);
// Null suspends the caller.
void kn_task_suspend(KnTask* task);
void kn_task_resume(KnTask* task);
KnTask* kn_task_current(void);
KnTaskState kn_task_get_state(KnTask* task);
uint32_t kn_task_priority_get(KnTask* task);
// Null changes the caller.
void kn_task_priority_set(KnTask* task, uint32_t priority);
const char* kn_task_name(KnTask* task);
// The smallest amount of free stack the task has had, in words.
uint32_t kn_task_stack_high_water(KnTask* task);
void* kn_task_tls_get(KnTask* task, uint32_t index);
void kn_task_tls_set(KnTask* task, uint32_t index, void* value);

// ----- Task notifications ----------------------------------------------------

typedef enum : uint8_t {
    KnNotifyNoAction = 0,
    KnNotifySetBits = 1,
    KnNotifyIncrement = 2,
    KnNotifySetValueOverwrite = 3,
    KnNotifySetValueNoOverwrite = 4,
} KnNotifyAction;

// False only for KnNotifySetValueNoOverwrite on a pending notification.
bool kn_notify(KnTask* task, uint32_t index, uint32_t value, KnNotifyAction action);
bool kn_notify_from_isr(
    KnTask* task,
    uint32_t index,
    uint32_t value,
    KnNotifyAction action,
    bool* switch_needed);
// Waits for a notification on `index`. Bits of clear_on_entry are cleared
// before waiting when nothing is pending, clear_on_exit after a notification
// was received. True when a notification arrived; `value` gets the value
// before the exit clearing.
bool kn_notify_wait(
    uint32_t index,
    uint32_t clear_on_entry,
    uint32_t clear_on_exit,
    uint32_t* value,
    KnTick timeout);
// Clears a pending notification; true when one was pending.
bool kn_notify_state_clear(KnTask* task, uint32_t index);
// Clears bits of the value and returns the value before.
uint32_t kn_notify_value_clear(KnTask* task, uint32_t index, uint32_t bits);
// The value as it is, from an interrupt handler.
uint32_t kn_notify_value_get_from_isr(KnTask* task, uint32_t index);

// ----- Scheduler, time, critical sections ----------------------------------

// Creates the idle and timer tasks and runs the highest-priority task. On the
// chip it never returns; on the desktop it returns once the simulation is
// stopped.
void kn_start_scheduler(void);
KnSchedulerState kn_scheduler_state(void);
void kn_suspend_all(void);
// True when resuming switched to another task.
bool kn_resume_all(void);

KnTick kn_tick_count(void);
KnTick kn_tick_count_from_isr(void);

void kn_enter_critical(void);
void kn_exit_critical(void);
// For interrupt handlers: raise the mask to the syscall level, return the old.
uint32_t kn_mask_from_isr(void);
void kn_unmask_from_isr(uint32_t saved);
bool kn_in_isr(void);
bool kn_interrupts_masked(void);
// Globally disable or enable interrupts (before the scheduler runs, crash).
void kn_interrupts_disable(void);
void kn_interrupts_enable(void);
void kn_yield_from_isr(bool switch_needed);

// ----- Hooks the application provides --------------------------------------

void kn_app_get_idle_task_memory(KnTask** tcb, uint32_t** stack, uint32_t* stack_words);
void kn_app_get_timer_task_memory(KnTask** tcb, uint32_t** stack, uint32_t* stack_words);
[[noreturn]] void kn_app_assert_failed(const char* file, int line);

#define kn_assert(condition)                                 \
    do {                                                     \
        if(!(condition)) kn_app_assert_failed(__FILE__, __LINE__); \
    } while(0)
