// Software timers and deferred calls, served by the timer task.
#include <cstring>

#include "kernel/kn_internal.h"
#include "kernel/kn_objects.h"
#include "kernel/kn_port.h"

using namespace kn;

namespace {

// Timer API calls do not touch timers directly. They queue Commands, and only the timer task edits
// the active list and timer nodes.
enum CommandType : uint8_t { CommandStart, CommandStop, CommandChangePeriod, CommandPend };

struct Command {
    CommandType type;
    KnTimer* timer;
    KnTick value; // period, or the pended function's second parameter
    // The caller stamps this, so a start counts from the call, not from when the timer task gets
    // to it. The restart at 20 in the timer test fires at 50 for that reason.
    uint64_t issued; // tick at which the command was given
    KnPendedFunction function;
    void* parameter;
};

struct TimerService {
    KnQueue queue;
    // Raw storage for KN_TIMER_QUEUE_LENGTH whole commands, lent to the static queue.
    uint8_t storage[KN_TIMER_QUEUE_LENGTH * sizeof(Command)];
    KnList active; // keyed by expiry tick
    KnTask* task;
};

TimerService service;

void activate(KnTimer* timer, uint64_t from) {
    // Removing first makes restarting an active timer re-key it rather than insert it twice. For
    // example, a start stamped 20 with period 30 gives key 50.
    kn_list_remove(&timer->node);
    timer->node.key = from + timer->period;
    timer->active = true;
    kn_list_insert_sorted(&service.active, &timer->node);
}

void process(const Command& command) {
    KnTimer* timer = command.timer;
    switch(command.type) {
    case CommandStart:
        activate(timer, command.issued);
        break;
    case CommandChangePeriod:
        timer->period = command.value;
        activate(timer, command.issued);
        break;
    case CommandStop:
        kn_list_remove(&timer->node);
        timer->active = false;
        break;
    case CommandPend:
        // Pended functions run in the timer task, with the uint32_t second argument carried in
        // value.
        command.function(command.parameter, command.value);
        break;
    }
}

// Runs every timer that is due; a periodic timer is rescheduled one period
// after its previous expiry, so it keeps its phase.
void expire_due() {
    for(;;) {
        KnListNode* node = kn_list_first(&service.active);
        // The list is sorted by expiry, so the first timer not yet due ends the scan.
        if(!node || node->key > kn_kernel_tick64()) return;
        KnTimer* timer = (KnTimer*)node->owner;
        uint64_t expiry = node->key;
        kn_list_remove(&timer->node);
        if(timer->auto_reload) {
            // Rescheduling from the old expiry, not from now, keeps the phase. A timer due at 25
            // but handled at 27 is next due at 50.
            activate(timer, expiry);
        } else {
            timer->active = false;
        }
        // The callback runs after the timer is rescheduled or marked inactive. A stop or restart
        // it queues therefore applies to the updated state.
        timer->callback(timer);
    }
}

void timer_task(void*) {
    for(;;) {
        expire_due();
        KnTick wait = KN_WAIT_FOREVER;
        KnListNode* node = kn_list_first(&service.active);
        if(node) {
            uint64_t now = kn_kernel_tick64();
            // The wait runs until the first expiry, or 0 if that is overdue. For example, key 50
            // at tick 20 waits 30.
            wait = node->key > now ? (KnTick)(node->key - now) : 0;
        }
        Command command;
        if(kn_queue_receive(&service.queue, &command, wait)) {
            process(command);
            while(kn_queue_receive(&service.queue, &command, 0)) process(command);
        }
    }
}

bool send(const Command& command, KnTick wait) {
    // Before the scheduler starts, nothing can block, so the send never waits then.
    if(kn_scheduler_state() == KnSchedulerNotStarted) wait = 0;
    return kn_queue_send(&service.queue, &command, wait);
}

} // namespace

void kn_timer_service_create(void) {
    memset(&service, 0, sizeof(service));
    kn_queue_create_static(KN_TIMER_QUEUE_LENGTH, sizeof(Command), service.storage, &service.queue);
    kn_list_init(&service.active);
    KnTask* tcb = nullptr;
    uint32_t* stack = nullptr;
    uint32_t words = 0;
    kn_app_get_timer_task_memory(&tcb, &stack, &words);
    // This must run before the scheduler starts. The timer task's TCB and stack come from the
    // application's hook.
    service.task =
        kn_task_create_static(timer_task, KN_TIMER_TASK_NAME, words, nullptr, KN_TIMER_TASK_PRIORITY, stack, tcb);
}

KnTask* kn_timer_task(void) {
    return service.task;
}

KnTimer* kn_timer_create_static(
    KnTick period,
    bool auto_reload,
    void* id,
    KnTimerCallback callback,
    KnTimer* timer) {
    kn_assert(timer && callback && period > 0);
    memset(timer, 0, sizeof(*timer));
    timer->node.owner = timer;
    timer->period = period;
    timer->auto_reload = auto_reload;
    timer->id = id;
    timer->callback = callback;
    return timer;
}

bool kn_timer_start(KnTimer* timer, KnTick wait) {
    kn_assert(timer);
    return send(Command{CommandStart, timer, 0, kn_kernel_tick64(), nullptr, nullptr}, wait);
}

bool kn_timer_stop(KnTimer* timer, KnTick wait) {
    kn_assert(timer);
    return send(Command{CommandStop, timer, 0, kn_kernel_tick64(), nullptr, nullptr}, wait);
}

bool kn_timer_change_period(KnTimer* timer, KnTick period, KnTick wait) {
    kn_assert(timer && period > 0);
    return send(Command{CommandChangePeriod, timer, period, kn_kernel_tick64(), nullptr, nullptr}, wait);
}

bool kn_timer_is_active(KnTimer* timer) {
    kn_assert(timer);
    return timer->active;
}

void* kn_timer_get_id(KnTimer* timer) {
    kn_assert(timer);
    return timer->id;
}

bool kn_timer_pend_function(KnPendedFunction function, void* p1, uint32_t p2, KnTick wait) {
    kn_assert(function);
    return send(Command{CommandPend, nullptr, p2, kn_kernel_tick64(), function, p1}, wait);
}

bool kn_timer_pend_function_from_isr(KnPendedFunction function, void* p1, uint32_t p2, bool* switch_needed) {
    kn_assert(function);
    Command command{CommandPend, nullptr, p2, kn_kernel_tick64(), function, p1};
    // An ISR never waits: the send fails at once if the queue is full.
    return kn_queue_send_from_isr(&service.queue, &command, switch_needed);
}
