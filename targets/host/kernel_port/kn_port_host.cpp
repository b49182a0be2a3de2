// The kernel port of the desktop board.
//
// Every task has a stack of its own and all of them run on the one host
// thread that started the kernel: a context switch saves the running task's
// registers on its stack and continues the next one (fiber.h), so a switch
// costs a few nanoseconds and no host scheduler decides anything. Interrupt
// handlers run on the stack of the task they interrupt, between two firmware
// steps, never concurrently with it.
//
// A task that computes without any kernel call, register access or
// cycle-counter read is not preempted: the one honest difference from the
// chip, where the tick interrupt can preempt any instruction.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kernel/kn_objects.h"
#include "kernel/kn_port.h"
#include "kernel_port/fiber.h"
#include "kernel_port/host_port.h"

namespace {

struct HostTask {
    host::Fiber fiber;
    KnTask* task = nullptr;
    uintptr_t stack_base = 0;
    size_t max_depth = 0;
};

struct Irq {
    host::IrqHandler handler;
    uint8_t priority = 0;
    bool enabled = false;
    bool pending = false;
};

host::Fiber boot_fiber; // the host thread that started the kernel
KnTask* running = nullptr;
bool scheduler_started = false;
bool in_isr = false;
int32_t active_irq = -1;
uint32_t mask_level = 0;
bool global_disabled = false;
bool in_checkpoint = false;
uint64_t stop_after_ns = sim::kNever;
// Before this time a checkpoint needs to look at neither the kernel's tick
// nor the time limit (0: look at the next one).
uint64_t quiet_until_ns = 0;
// The clock follows the host's only in real time; in virtual time it moves
// when the port or a model moves it, never between two checkpoints.
bool real_time = false;

bool stopping = false;
host::StopReason stop_reason = host::StopReason::None;
std::function<void(host::StopReason)> stop_handler;
std::vector<HostTask*> live_tasks;
// A task that deleted itself; its stack is given back once another context
// runs.
HostTask* departed = nullptr;

Irq irqs[host::kIrqCount];
// Interrupts that are pending, enabled and have a handler, one bit each: a
// checkpoint with nothing to take reads three words.
constexpr uint32_t kIrqWords = (host::kIrqCount + 63) / 64;
uint64_t deliverable[kIrqWords];

void update_deliverable(uint32_t id) {
    const Irq& irq = irqs[id];
    const uint64_t bit = uint64_t{1} << (id % 64);
    if(irq.pending && irq.enabled && irq.handler) {
        deliverable[id / 64] |= bit;
    } else {
        deliverable[id / 64] &= ~bit;
    }
}

bool irq_deliverable() {
    uint64_t any = 0;
    for(uint64_t word : deliverable) any |= word;
    return any != 0;
}

HostTask* ctx(KnTask* task) {
    return static_cast<HostTask*>(task->port);
}

void probe_stack(KnTask* task, HostTask* h) {
    if(!h || !h->stack_base) return;
    uintptr_t here = (uintptr_t)__builtin_frame_address(0);
    size_t depth = h->stack_base > here ? h->stack_base - here : 0;
    h->max_depth = std::max(h->max_depth, depth);
    size_t used_words = (h->max_depth + 3) / 4;
    task->stack_min_free_words = used_words >= task->stack_words ? 0 : task->stack_words - (uint32_t)used_words;
}

void forget(HostTask* h) {
    live_tasks.erase(std::remove(live_tasks.begin(), live_tasks.end(), h), live_tasks.end());
    host::fiber_destroy(&h->fiber);
    delete h;
}

// Gives back the stack of a task that deleted itself, now that it is left.
void bury_departed() {
    if(!departed) return;
    HostTask* h = departed;
    departed = nullptr;
    forget(h);
}

void switch_to(KnTask* next) {
    KnTask* me = running;
    HostTask* from = ctx(me);
    probe_stack(me, from);
    running = next;
    kn_kernel_set_current(next);
    host::fiber_switch(&from->fiber, &ctx(next)->fiber, from == departed);
    bury_departed();
}

void reschedule() {
    KnTask* next = kn_kernel_select();
    if(next != running) switch_to(next);
}

void task_entry(void* argument) {
    KnTask* task = static_cast<KnTask*>(argument);
    bury_departed();
    ctx(task)->stack_base = (uintptr_t)__builtin_frame_address(0);
    mask_level = 0;
    task->entry(task->argument);
    kn_app_assert_failed(__FILE__, __LINE__); // a task function must not return
}

void take_interrupts() {
    if(in_isr || global_disabled) return;
    while(irq_deliverable()) {
        int32_t chosen = -1;
        for(uint32_t word = 0; word < kIrqWords; word++) {
            for(uint64_t bits = deliverable[word]; bits; bits &= bits - 1) {
                const uint32_t id = word * 64 + (uint32_t)__builtin_ctzll(bits);
                const Irq& irq = irqs[id];
                if(mask_level && irq.priority >= mask_level) continue;
                if(chosen < 0 || irq.priority < irqs[chosen].priority) chosen = (int32_t)id;
            }
        }
        if(chosen < 0) return;
        irqs[chosen].pending = false;
        update_deliverable((uint32_t)chosen);
        in_isr = true;
        active_irq = chosen;
        irqs[chosen].handler();
        active_irq = -1;
        in_isr = false;
    }
}

} // namespace

// ----- Kernel port interface ---------------------------------------------------

void kn_port_task_init(KnTask* task) {
    HostTask* h = new HostTask();
    h->task = task;
    task->port = h;
    live_tasks.push_back(h);
    host::fiber_create(&h->fiber, task_entry, task);
}

void kn_port_task_delete(KnTask* task) {
    HostTask* h = ctx(task);
    if(!h) return;
    if(task == running) {
        // Its stack is in use until the switch away from it.
        departed = h;
        return;
    }
    task->port = nullptr;
    forget(h);
}

void kn_port_start(KnTask* first) {
    scheduler_started = true;
    running = first;
    mask_level = 0;
    host::fiber_adopt_thread(&boot_fiber);
    host::fiber_switch(&boot_fiber, &ctx(first)->fiber);
    // Back here once the board has stopped: no task runs any more.
    departed = nullptr;
    while(!live_tasks.empty()) {
        HostTask* h = live_tasks.back();
        if(h->task && h->task->port == h) h->task->port = nullptr;
        forget(h);
    }
    scheduler_started = false;
    running = nullptr;
    if(stop_handler) stop_handler(stop_reason);
}

uint32_t kn_port_mask_get(void) {
    return mask_level;
}

void kn_port_mask_set(uint32_t level) {
    mask_level = level;
    if(level == 0) host::checkpoint();
}

bool kn_port_global_disabled(void) {
    return global_disabled;
}

void kn_port_global_set(bool disabled) {
    global_disabled = disabled;
    if(!disabled) host::checkpoint();
}

bool kn_port_in_isr(void) {
    return in_isr;
}

void kn_port_yield(void) {
    if(in_isr || !scheduler_started) return;
    host::checkpoint(); // due interrupts first, then the switch
    if(kn_kernel_yield_pending()) reschedule();
}

void kn_port_idle(void) {
    host::checkpoint();
    uint64_t wake_tick = kn_kernel_next_wake_tick();
    uint64_t next = wake_tick == UINT64_MAX ? sim::kNever : wake_tick * sim::kNsPerTick;
    next = std::min({next, sim::event_next_ns(), stop_after_ns});
    if(next == sim::kNever && !sim::external_sources_active() && !irq_deliverable()) {
        host::stop(host::StopReason::Idle);
    }
    sim::clock_wait_until(next);
}

void kn_port_stack_probe(KnTask* task) {
    if(task == running) probe_stack(task, ctx(task));
}

// ----- Desktop-board interface -------------------------------------------------

namespace host {

const char* stop_reason_name(StopReason reason) {
    switch(reason) {
    case StopReason::None:
        return "none";
    case StopReason::Requested:
        return "requested";
    case StopReason::TimeLimit:
        return "time limit";
    case StopReason::Reset:
        return "reset";
    case StopReason::PowerOff:
        return "power off";
    case StopReason::Idle:
        return "idle forever";
    }
    return "?";
}

void port_boot(sim::TimeMode mode, uint64_t stop_after) {
    kn_kernel_reset();
    sim::clock_reset(mode);
    for(Irq& irq : irqs) irq = Irq{};
    for(uint64_t& word : deliverable) word = 0;
    running = nullptr;
    scheduler_started = false;
    in_isr = false;
    active_irq = -1;
    mask_level = 0;
    global_disabled = false;
    in_checkpoint = false;
    stopping = false;
    stop_reason = StopReason::None;
    stop_after_ns = stop_after;
    quiet_until_ns = 0;
    real_time = mode == sim::TimeMode::Real;
}

void stop(StopReason reason) {
    if(!stopping) stop_reason = reason;
    if(!scheduler_started || !running || running != kn_task_current()) {
        // Before the scheduler runs there is nothing to unwind.
        if(stop_handler) stop_handler(stop_reason);
        fprintf(stderr, "desktop board: stopped (%s) before the scheduler ran\n", stop_reason_name(reason));
        fflush(stderr);
        std::_Exit(3);
    }
    stopping = true;
    // The task is left for good; kn_port_start gives its stack back.
    host::fiber_switch(&ctx(running)->fiber, &boot_fiber, true);
    std::abort();
}

StopReason last_stop_reason() {
    return stop_reason;
}

void set_stop_handler(std::function<void(StopReason)> handler) {
    stop_handler = std::move(handler);
}

void checkpoint() {
    if(in_isr || in_checkpoint || mask_level || global_disabled || stopping) return;
    // In virtual time, most kernel calls find the clock where the last
    // checkpoint left it and nothing new waiting: only a switch may be due.
    if(real_time || sim::clock_now_ns() >= quiet_until_ns || sim::work_may_wait() || irq_deliverable()) {
        in_checkpoint = true;
        if(real_time) sim::clock_sync();
        if(sim::clock_now_ns() >= stop_after_ns && scheduler_started) {
            in_checkpoint = false;
            stop(StopReason::TimeLimit);
        }
        sim::external_run_pending();
        sim::events_run_due();
        if(scheduler_started) {
            const uint64_t tick = sim::clock_now_ns() / sim::kNsPerTick;
            kn_kernel_tick_to(tick);
            // Up to the next tick (or the time limit) the kernel's tick and
            // the time limit need no look.
            quiet_until_ns = std::min(stop_after_ns, (tick + 1) * sim::kNsPerTick);
        }
        if(irq_deliverable()) take_interrupts();
        in_checkpoint = false;
    }
    if(scheduler_started && running && kn_kernel_yield_pending() && kn_kernel_critical_nesting() == 0 &&
       kn_scheduler_state() == KnSchedulerRunning) {
        reschedule();
    }
}

void exception_enter(uint32_t number) {
    in_isr = true;
    active_irq = (int32_t)number;
}

void irq_set_handler(uint32_t id, IrqHandler handler) {
    if(id >= kIrqCount) return;
    irqs[id].handler = std::move(handler);
    update_deliverable(id);
}

void irq_set_priority(uint32_t id, uint8_t priority) {
    if(id < kIrqCount) irqs[id].priority = priority;
}

void irq_enable(uint32_t id, bool enabled) {
    if(id >= kIrqCount) return;
    irqs[id].enabled = enabled;
    update_deliverable(id);
    if(enabled) checkpoint();
}

bool irq_is_enabled(uint32_t id) {
    return id < kIrqCount && irqs[id].enabled;
}

void irq_raise(uint32_t id) {
    if(id >= kIrqCount) return;
    irqs[id].pending = true;
    update_deliverable(id);
}

bool irq_is_pending(uint32_t id) {
    return id < kIrqCount && irqs[id].pending;
}

void irq_clear_pending(uint32_t id) {
    if(id >= kIrqCount) return;
    irqs[id].pending = false;
    update_deliverable(id);
}

int32_t irq_active() {
    return active_irq;
}

} // namespace host
