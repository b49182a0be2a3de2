// The kernel on the processor it was written for: preemption, time slices,
// priority inheritance, queues, stream buffers, timers, interrupts and the
// FPU context of preempted tasks.
#include <cstring>

#include "checks.h"
#include "kernel/kn.h"
#include "kernel/kn_objects.h"

namespace {

constexpr uint32_t kRunnerPriority = 8;
constexpr uint32_t kStackWords = 512;

// Tasks of one check; their memory is reused by the next check.
struct Slot {
    KnTask tcb;
    uint32_t stack[kStackWords];
};
Slot slots[3];

KnTask* spawn(int slot, void (*entry)(void*), const char* name, uint32_t priority, void* argument = nullptr) {
    return kn_task_create_static(entry, name, kStackWords, argument, priority, slots[slot].stack, &slots[slot].tcb);
}

uint32_t helper_stack_used_bytes;

// The deepest stack use of the helper tasks so far; their memory is painted
// again for every new task, so it is read after each check.
void note_helper_stacks() {
    for(Slot& slot : slots) {
        if(slot.tcb.stack_words == 0) continue;
        uint32_t used = (slot.tcb.stack_words - kn_task_stack_high_water(&slot.tcb)) * 4;
        if(used > helper_stack_used_bytes) helper_stack_used_bytes = used;
    }
}

// Waits until every helper task of a check has deleted itself.
void settle() {
    kn_task_delay(30);
    note_helper_stacks();
}

char trace[16];
volatile uint32_t trace_len;

void mark(char c) {
    kn_enter_critical();
    uint32_t n = trace_len;
    if(n < sizeof(trace) - 1) {
        trace[n] = c;
        trace_len = n + 1;
        trace[n + 1] = 0;
    }
    kn_exit_critical();
}

void reset_trace() {
    trace_len = 0;
    trace[0] = 0;
}

// ----- Preemption ------------------------------------------------------------

void mark_and_end(void* c) {
    mark(static_cast<char>(reinterpret_cast<uintptr_t>(c)));
    kn_task_delete(nullptr);
}

void check_preemption() {
    reset_trace();
    spawn(0, mark_and_end, "High", kRunnerPriority + 2, reinterpret_cast<void*>('H'));
    mark('R'); // the higher task ran inside create
    spawn(1, mark_and_end, "Low", kRunnerPriority - 3, reinterpret_cast<void*>('L'));
    mark('r'); // the lower task waits until the runner blocks
    settle();
    CHIP_EXPECT(strcmp(trace, "HRrL") == 0);
}

// ----- Time slices -------------------------------------------------------------

volatile uint32_t slice_owner;
volatile uint32_t slice_switches;
volatile uint32_t slice_counts[2];
KnTick slice_end;

void slicer(void* id_arg) {
    uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(id_arg));
    while(kn_tick_count() < slice_end) {
        if(slice_owner != id) {
            slice_owner = id;
            slice_switches = slice_switches + 1;
        }
        slice_counts[id] = slice_counts[id] + 1;
    }
    kn_task_delete(nullptr);
}

void check_time_slices() {
    slice_owner = 99;
    slice_switches = 0;
    slice_counts[0] = 0;
    slice_counts[1] = 0;
    slice_end = kn_tick_count() + 20;
    // Both exist before either runs.
    kn_suspend_all();
    spawn(0, slicer, "SliceA", kRunnerPriority + 1, reinterpret_cast<void*>(0));
    spawn(1, slicer, "SliceB", kRunnerPriority + 1, reinterpret_cast<void*>(1));
    kn_resume_all();
    settle();
    // Equal priorities take turns at every tick: about one switch per tick.
    if(slice_switches < 15) {
        chip_check_printf("  %lu switches, %lu and %lu rounds\n", (unsigned long)slice_switches,
                          (unsigned long)slice_counts[0], (unsigned long)slice_counts[1]);
    }
    CHIP_EXPECT(slice_switches >= 15);
    CHIP_EXPECT(slice_counts[0] > 0 && slice_counts[1] > 0);
}

// ----- Priority inheritance ----------------------------------------------------

KnQueue pi_mutex_storage;
KnQueue* pi_mutex;
uint32_t pi_low_priority_seen;
KnTick pi_end;

void pi_low(void*) {
    kn_mutex_take(pi_mutex, KN_WAIT_FOREVER);
    kn_task_delay(5); // the high task blocks on the mutex meanwhile
    pi_low_priority_seen = kn_task_current()->priority; // effective, not base
    mark('L');
    kn_mutex_give(pi_mutex);
    kn_task_delete(nullptr);
}

void pi_high(void*) {
    kn_mutex_take(pi_mutex, KN_WAIT_FOREVER);
    mark('H');
    kn_mutex_give(pi_mutex);
    kn_task_delete(nullptr);
}

void pi_medium(void*) {
    while(kn_tick_count() < pi_end) {
    }
    mark('M');
    kn_task_delete(nullptr);
}

void check_priority_inheritance() {
    reset_trace();
    pi_mutex = kn_mutex_create_static(&pi_mutex_storage);
    pi_end = kn_tick_count() + 12;
    spawn(0, pi_low, "PiLow", kRunnerPriority + 1);
    spawn(1, pi_high, "PiHigh", kRunnerPriority + 3);
    spawn(2, pi_medium, "PiMedium", kRunnerPriority + 2);
    settle();
    // The low task, lifted to the high task's priority, finished before the
    // busy medium task; without inheritance the medium task would run first.
    CHIP_EXPECT(strcmp(trace, "LHM") == 0);
    CHIP_EXPECT(pi_low_priority_seen == kRunnerPriority + 3);
    CHIP_EXPECT(kn_mutex_holder(pi_mutex) == nullptr);
}

// ----- Queues ------------------------------------------------------------------

KnQueue queue_storage;
uint8_t queue_items[4 * sizeof(uint32_t)];
KnQueue* queue;
constexpr uint32_t kQueueItems = 500;

void producer(void*) {
    for(uint32_t i = 0; i < kQueueItems; i++) kn_queue_send(queue, &i, KN_WAIT_FOREVER);
    kn_task_delete(nullptr);
}

void check_queue() {
    queue = kn_queue_create_static(4, sizeof(uint32_t), queue_items, &queue_storage);
    spawn(0, producer, "Producer", kRunnerPriority + 1);
    // The producer filled the queue and waits for room.
    CHIP_EXPECT(kn_queue_count(queue) == 4);
    uint32_t in_order = 0;
    for(uint32_t i = 0; i < kQueueItems; i++) {
        uint32_t item = ~0u;
        if(kn_queue_receive(queue, &item, 100) && item == i) in_order++;
    }
    CHIP_EXPECT(in_order == kQueueItems);
    KnTick start = kn_tick_count();
    uint32_t item;
    CHIP_EXPECT(!kn_queue_receive(queue, &item, 5));
    CHIP_EXPECT(kn_tick_count() - start >= 5);
    settle();
}

// ----- Stream buffers ------------------------------------------------------------

KnStreamBuffer stream_storage;
uint8_t stream_bytes[33];
KnStreamBuffer* stream;
volatile size_t stream_received;

void stream_reader(void*) {
    uint8_t data[16];
    stream_received = kn_stream_buffer_receive(stream, data, sizeof(data), KN_WAIT_FOREVER);
    kn_task_delete(nullptr);
}

void check_stream_buffer() {
    stream = kn_stream_buffer_create_static(32, 8, stream_bytes, &stream_storage);
    stream_received = 0;
    spawn(0, stream_reader, "Reader", kRunnerPriority + 1);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    kn_stream_buffer_send(stream, bytes, 4, 0);
    CHIP_EXPECT(stream_received == 0); // below the trigger level: still asleep
    kn_stream_buffer_send(stream, bytes + 4, 4, 0);
    CHIP_EXPECT(stream_received == 8); // woken at once, before the runner went on
    settle();
}

// ----- Timers --------------------------------------------------------------------

KnTimer timer_storage;
volatile KnTick timer_fired_at;

void timer_callback(KnTimer*) {
    timer_fired_at = kn_tick_count();
}

void check_timer() {
    timer_fired_at = 0;
    KnTimer* timer = kn_timer_create_static(10, false, nullptr, timer_callback, &timer_storage);
    KnTick start = kn_tick_count();
    CHIP_EXPECT(kn_timer_start(timer, 0));
    kn_task_delay(8);
    CHIP_EXPECT(timer_fired_at == 0);
    kn_task_delay(6);
    CHIP_EXPECT(timer_fired_at >= start + 10 && timer_fired_at <= start + 11);
    CHIP_EXPECT(!kn_timer_is_active(timer));
}

// ----- Interrupts ------------------------------------------------------------------

struct Nvic {
    static volatile uint32_t& iser0() { return *reinterpret_cast<volatile uint32_t*>(0xE000E100u); }
    static volatile uint32_t& ispr0() { return *reinterpret_cast<volatile uint32_t*>(0xE000E200u); }
    static volatile uint8_t& ipr(uint32_t irq) { return *reinterpret_cast<volatile uint8_t*>(0xE000E400u + irq); }
};

KnQueue irq_semaphore_storage;
KnQueue* irq_semaphore;
volatile uint32_t irq_handled;
volatile uint32_t waiter_woke;

void irq_waiter(void*) {
    kn_semaphore_take(irq_semaphore, KN_WAIT_FOREVER);
    waiter_woke = 1;
    kn_task_delete(nullptr);
}

void pend_software_irq() {
    Nvic::ispr0() = 1u;
    __asm volatile("dsb\n isb" ::: "memory");
}

void check_interrupts() {
    irq_semaphore = kn_semaphore_create_binary_static(&irq_semaphore_storage);
    irq_handled = 0;
    waiter_woke = 0;
    // Below the syscall level (numerically above it): may call the kernel.
    Nvic::ipr(0) = 0xC0;
    Nvic::iser0() = 1u;
    spawn(0, irq_waiter, "IrqWaiter", kRunnerPriority + 2);

    // Masked inside a critical section, taken as soon as it ends.
    kn_enter_critical();
    pend_software_irq();
    bool ran_while_masked = irq_handled != 0;
    kn_exit_critical();
    CHIP_EXPECT(!ran_while_masked);
    CHIP_EXPECT(irq_handled == 1);
    // The woken task outranks the runner: it ran right after the handler.
    CHIP_EXPECT(waiter_woke == 1);
    settle();
}

// ----- Core register context -------------------------------------------------------

// Holds r4 to r11 at seed + 1 .. seed + 8 for `turns` turns and answers the
// number of turns on which any of them had another value. The kernel saves
// and restores exactly these registers at a switch (the core stacks the
// others), so a task preempted in the middle must find them unchanged.
__attribute__((naked)) uint32_t hold_core_registers(uint32_t, uint32_t) {
    __asm volatile(
        "push {r4-r11, lr}\n"
        "mov r12, #0\n"
        "add r4, r0, #1\n add r5, r0, #2\n add r6, r0, #3\n add r7, r0, #4\n"
        "add r8, r0, #5\n add r9, r0, #6\n add r10, r0, #7\n add r11, r0, #8\n"
        "1:\n"
        "add r2, r0, #1\n cmp r4, r2\n it ne\n addne r12, r12, #1\n"
        "add r2, r0, #2\n cmp r5, r2\n it ne\n addne r12, r12, #1\n"
        "add r2, r0, #3\n cmp r6, r2\n it ne\n addne r12, r12, #1\n"
        "add r2, r0, #4\n cmp r7, r2\n it ne\n addne r12, r12, #1\n"
        "add r2, r0, #5\n cmp r8, r2\n it ne\n addne r12, r12, #1\n"
        "add r2, r0, #6\n cmp r9, r2\n it ne\n addne r12, r12, #1\n"
        "add r2, r0, #7\n cmp r10, r2\n it ne\n addne r12, r12, #1\n"
        "add r2, r0, #8\n cmp r11, r2\n it ne\n addne r12, r12, #1\n"
        "subs r1, r1, #1\n"
        "bne 1b\n"
        "mov r0, r12\n"
        "pop {r4-r11, pc}\n");
}

constexpr uint32_t kRegisterTurns = 1000000;
volatile uint32_t register_mismatches[2];
volatile bool register_done[2];

void register_worker(void* id_arg) {
    uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(id_arg));
    register_mismatches[id] = hold_core_registers(id ? 0x70000000u : 0x1000u, kRegisterTurns);
    register_done[id] = true;
    kn_task_delete(nullptr);
}

// Runs two workers (ids 0 and 1) above the runner at the same priority,
// so that they share the processor by time slices, until both have ended;
// answers the ticks it took.
KnTick run_preempted_pair(KnTaskFunction worker, const char* name_a, const char* name_b) {
    KnTick start = kn_tick_count();
    kn_suspend_all();
    spawn(0, worker, name_a, kRunnerPriority + 1, reinterpret_cast<void*>(0));
    spawn(1, worker, name_b, kRunnerPriority + 1, reinterpret_cast<void*>(1));
    kn_resume_all();
    settle();
    return kn_tick_count() - start;
}

void check_core_register_context() {
    // Both ran across many time slices.
    CHIP_EXPECT(run_preempted_pair(register_worker, "RegsA", "RegsB") > 30);
    CHIP_EXPECT(register_done[0] && register_done[1]);
    CHIP_EXPECT(register_mismatches[0] == 0);
    CHIP_EXPECT(register_mismatches[1] == 0);
}

// ----- FPU context ---------------------------------------------------------------

float fpu_series(float seed, uint32_t steps) {
    float a = seed, b = 0.0f;
    for(uint32_t i = 0; i < steps; i++) {
        a = a * 0.9999f + __builtin_sqrtf(float(i) + seed);
        b = b * 0.5f + a * 0.001f;
    }
    return a + b;
}

constexpr uint32_t kFpuSteps = 200000;
volatile float fpu_results[2];

void fpu_worker(void* id_arg) {
    uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(id_arg));
    fpu_results[id] = fpu_series(id ? 3.0f : 7.0f, kFpuSteps);
    kn_task_delete(nullptr);
}

void check_fpu_context() {
    float expected0 = fpu_series(7.0f, kFpuSteps);
    float expected1 = fpu_series(3.0f, kFpuSteps);
    // Both ran across many time slices, preempted in the middle of their
    // floating-point work.
    CHIP_EXPECT(run_preempted_pair(fpu_worker, "FpuA", "FpuB") > 30);
    if(fpu_results[0] != expected0 || fpu_results[1] != expected1) {
        chip_check_printf("  got %f %f, expected %f %f\n", double(fpu_results[0]), double(fpu_results[1]),
                          double(expected0), double(expected1));
    }
    CHIP_EXPECT(fpu_results[0] == expected0);
    CHIP_EXPECT(fpu_results[1] == expected1);
}

} // namespace

uint32_t chip_kernel_helper_stack_use(uint32_t* declared_bytes) {
    note_helper_stacks();
    *declared_bytes = kStackWords * 4;
    return helper_stack_used_bytes;
}

extern "C" void qemu_software_irq_handler(void) {
    bool switch_needed = false;
    irq_handled = irq_handled + 1;
    kn_semaphore_give_from_isr(irq_semaphore, &switch_needed);
    kn_yield_from_isr(switch_needed);
}

const ChipCheck chip_kernel_checks[] = {
    {"higher priorities preempt", check_preemption},
    {"equal priorities share the processor by time slices", check_time_slices},
    {"a mutex holder inherits its waiter's priority", check_priority_inheritance},
    {"queue blocks, wakes and keeps order", check_queue},
    {"stream buffer wakes its reader at the trigger level", check_stream_buffer},
    {"one-shot timer fires on its tick", check_timer},
    {"interrupts: masked in critical sections, switch on return", check_interrupts},
    {"core registers survive preemption", check_core_register_context},
    {"floating-point state survives preemption", check_fpu_context},
};
const uint32_t chip_kernel_check_count = sizeof(chip_kernel_checks) / sizeof(chip_kernel_checks[0]);
