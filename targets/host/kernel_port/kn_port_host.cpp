// The kernel port of the desktop board.
//
// Every task is a host thread, but only the thread of the running task holds
// `cpu` and executes firmware code; a context switch hands `cpu` to the next
// task's thread and parks the current one. Interrupt handlers run on the
// thread that holds the CPU, between two firmware steps, never concurrently.
//
// A task that computes without any kernel call, register access or
// cycle-counter read is not preempted: the one honest difference from the
// chip, where the tick interrupt can preempt any instruction.
#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "kernel/kn_objects.h"
#include "kernel/kn_port.h"
#include "kernel_port/host_port.h"

namespace {

struct HostTask {
    std::condition_variable cv;
    bool killed = false;
    std::jmp_buf exit_point;
    uintptr_t stack_base = 0;
    size_t max_depth = 0;
};

struct Irq {
    host::IrqHandler handler;
    uint8_t priority = 0;
    bool enabled = false;
    bool pending = false;
};

std::mutex cpu; // the simulated CPU: held by whoever runs firmware code
bool boot_thread_holds_cpu = false;
KnTask* running = nullptr;
bool scheduler_started = false;
bool in_isr = false;
int32_t active_irq = -1;
uint32_t mask_level = 0;
bool global_disabled = false;
bool in_checkpoint = false;
uint64_t stop_after_ns = sim::kNever;

bool stopping = false;
host::StopReason stop_reason = host::StopReason::None;
std::condition_variable boot_cv; // waits on `cpu`
std::function<void(host::StopReason)> stop_handler;
std::set<HostTask*> live_tasks; // guarded by `cpu`

std::mutex exit_mutex;
std::condition_variable exit_cv;
int live_threads = 0;

Irq irqs[host::kIrqCount];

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

// Parks the calling task's thread until it is scheduled again. A task deleted
// meanwhile leaves through its thread's exit point instead of returning.
void wait_turn(KnTask* me) {
    HostTask* h = ctx(me);
    bool killed;
    {
        std::unique_lock<std::mutex> lock(cpu, std::adopt_lock);
        h->cv.wait(lock, [&] { return running == me || h->killed; });
        killed = h->killed;
        lock.release();
    }
    if(killed) {
        cpu.unlock();
        std::longjmp(h->exit_point, 1);
    }
}

void switch_to(KnTask* next) {
    KnTask* me = running;
    probe_stack(me, ctx(me));
    running = next;
    kn_kernel_set_current(next);
    ctx(next)->cv.notify_one();
    wait_turn(me);
}

void reschedule() {
    KnTask* next = kn_kernel_select();
    if(next != running) switch_to(next);
}

void task_thread(KnTask* task) {
    HostTask* h = ctx(task);
    cpu.lock();
    h->stack_base = (uintptr_t)__builtin_frame_address(0);
    if(setjmp(h->exit_point) == 0) {
        wait_turn(task);
        mask_level = 0;
        task->entry(task->argument);
        kn_app_assert_failed(__FILE__, __LINE__); // a task function must not return
    }
    delete h;
    std::lock_guard<std::mutex> lock(exit_mutex);
    live_threads--;
    exit_cv.notify_all();
}

void take_interrupts() {
    if(in_isr || global_disabled) return;
    for(;;) {
        int32_t chosen = -1;
        for(uint32_t id = 0; id < host::kIrqCount; id++) {
            const Irq& irq = irqs[id];
            if(!irq.pending || !irq.enabled || !irq.handler) continue;
            if(mask_level && irq.priority >= mask_level) continue;
            if(chosen < 0 || irq.priority < irqs[chosen].priority) chosen = (int32_t)id;
        }
        if(chosen < 0) return;
        irqs[chosen].pending = false;
        in_isr = true;
        active_irq = chosen;
        irqs[chosen].handler();
        active_irq = -1;
        in_isr = false;
    }
}

bool irq_deliverable() {
    for(const Irq& irq : irqs) {
        if(irq.pending && irq.enabled && irq.handler) return true;
    }
    return false;
}

} // namespace

// ----- Kernel port interface ---------------------------------------------------

void kn_port_task_init(KnTask* task) {
    HostTask* h = new HostTask();
    task->port = h;
    live_tasks.insert(h);
    {
        std::lock_guard<std::mutex> lock(exit_mutex);
        live_threads++;
    }
    std::thread(task_thread, task).detach();
}

void kn_port_task_delete(KnTask* task) {
    HostTask* h = ctx(task);
    if(!h) return;
    live_tasks.erase(h);
    h->killed = true;
    h->cv.notify_one();
    task->port = (task == running) ? h : nullptr;
}

void kn_port_start(KnTask* first) {
    scheduler_started = true;
    running = first;
    mask_level = 0;
    ctx(first)->cv.notify_one();
    std::unique_lock<std::mutex> lock(cpu, std::adopt_lock);
    boot_cv.wait(lock, [] { return stopping; });
    for(HostTask* h : live_tasks) {
        h->killed = true;
        h->cv.notify_one();
    }
    live_tasks.clear();
    lock.unlock();
    boot_thread_holds_cpu = false;
    {
        std::unique_lock<std::mutex> exit_lock(exit_mutex);
        exit_cv.wait(exit_lock, [] { return live_threads == 0; });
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
    if(!boot_thread_holds_cpu) {
        cpu.lock();
        boot_thread_holds_cpu = true;
    }
    {
        std::unique_lock<std::mutex> exit_lock(exit_mutex);
        exit_cv.wait(exit_lock, [] { return live_threads == 0; });
    }
    kn_kernel_reset();
    sim::clock_reset(mode);
    for(Irq& irq : irqs) irq = Irq{};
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
    boot_cv.notify_all();
    HostTask* h = ctx(running);
    live_tasks.erase(h);
    h->killed = true;
    wait_turn(running); // leaves through the exit point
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
    in_checkpoint = true;
    sim::clock_sync();
    if(sim::clock_now_ns() >= stop_after_ns && scheduler_started) {
        in_checkpoint = false;
        stop(StopReason::TimeLimit);
    }
    sim::external_run_pending();
    sim::events_run_due();
    if(scheduler_started) kn_kernel_tick_to(sim::clock_now_ns() / sim::kNsPerTick);
    take_interrupts();
    in_checkpoint = false;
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
    if(id < kIrqCount) irqs[id].handler = std::move(handler);
}

void irq_set_priority(uint32_t id, uint8_t priority) {
    if(id < kIrqCount) irqs[id].priority = priority;
}

void irq_enable(uint32_t id, bool enabled) {
    if(id >= kIrqCount) return;
    irqs[id].enabled = enabled;
    if(enabled) checkpoint();
}

bool irq_is_enabled(uint32_t id) {
    return id < kIrqCount && irqs[id].enabled;
}

void irq_raise(uint32_t id) {
    if(id >= kIrqCount) return;
    irqs[id].pending = true;
}

bool irq_is_pending(uint32_t id) {
    return id < kIrqCount && irqs[id].pending;
}

void irq_clear_pending(uint32_t id) {
    if(id < kIrqCount) irqs[id].pending = false;
}

int32_t irq_active() {
    return active_irq;
}

} // namespace host
