// Kernel port for the Cortex-M33.
//
// Tasks run in thread mode on the process stack; handlers on the main stack.
// A task switch happens in PendSV, the lowest-priority exception, so it is
// taken only when no handler is active and the BASEPRI mask is clear. The
// registers the hardware does not stack (r4-r11, the EXC_RETURN value and,
// when the task has used the FPU, s16-s31) are pushed onto the task's own
// stack; the FPU's lazy stacking then saves s0-s15 only for tasks that use it.
// The kernel's critical sections raise BASEPRI to the syscall level (0x50):
// interrupts at or below it wait, faster ones still run (and must not call
// the kernel).
#include "kn_port_cm33.h"

#include <cstddef>

#include "kernel/kn.h"
#include "kernel/kn_port.h"

namespace {

// System control registers the port touches.
struct Scb {
    static volatile uint32_t& icsr() { return *reinterpret_cast<volatile uint32_t*>(0xE000ED04u); }
    static volatile uint32_t& shpr3() { return *reinterpret_cast<volatile uint32_t*>(0xE000ED20u); }
    static volatile uint32_t& fpccr() { return *reinterpret_cast<volatile uint32_t*>(0xE000EF34u); }
};
struct SysTick {
    static volatile uint32_t& ctrl() { return *reinterpret_cast<volatile uint32_t*>(0xE000E010u); }
    static volatile uint32_t& load() { return *reinterpret_cast<volatile uint32_t*>(0xE000E014u); }
    static volatile uint32_t& val() { return *reinterpret_cast<volatile uint32_t*>(0xE000E018u); }
};

constexpr uint32_t kIcsrPendSvSet = 1u << 28;
constexpr uint32_t kFpccrAspen = 1u << 31;
constexpr uint32_t kFpccrLspen = 1u << 30;
constexpr uint32_t kSysTickEnable = 1u << 0;
constexpr uint32_t kSysTickInterrupt = 1u << 1;
constexpr uint32_t kSysTickCoreClock = 1u << 2;
// Initial xPSR: Thumb state.
constexpr uint32_t kInitialXpsr = 0x01000000u;
// EXC_RETURN: back to thread mode on the process stack, secure state,
// standard (no FPU) frame.
constexpr uint32_t kExcReturnThreadPsp = 0xFFFFFFFDu;
constexpr uint32_t kStackPaint = 0xA5A5A5A5u;

uint32_t core_clock_hz = 160000000u;
bool starting = false;

// Where a task starts: its function with its argument; a task function must
// never return.
void task_entry_trap(void) {
    kn_app_assert_failed(__FILE__, __LINE__);
    for(;;) {
    }
}

inline void barriers() {
    __asm volatile("dsb\n isb" ::: "memory");
}

} // namespace

void kn_cm33_set_core_clock(uint32_t hz) {
    core_clock_hz = hz;
}

void kn_port_task_init(KnTask* task) {
    // Paint the stack so that its high-water mark can be measured.
    for(uint32_t i = 0; i < task->stack_words; i++) task->stack[i] = kStackPaint;
    uintptr_t top = reinterpret_cast<uintptr_t>(task->stack + task->stack_words) & ~uintptr_t(7);
    uint32_t* sp = reinterpret_cast<uint32_t*>(top);
    // Hardware frame, as an exception would have stacked it.
    *--sp = kInitialXpsr;
    *--sp = reinterpret_cast<uintptr_t>(task->entry) | 1u; // pc
    *--sp = reinterpret_cast<uintptr_t>(&task_entry_trap); // lr
    for(int i = 0; i < 4; i++) *--sp = 0; // r12, r3, r2, r1
    *--sp = reinterpret_cast<uintptr_t>(task->argument); // r0
    // Software frame: EXC_RETURN, then r4-r11.
    for(int r = 11; r >= 4; r--) *--sp = 0;
    *--sp = kExcReturnThreadPsp;
    task->port = sp;
}

void kn_port_task_delete(KnTask* task) {
    // Nothing to release: the stack belongs to the task's owner. A task that
    // deletes itself is switched away from by the kernel's yield.
    (void)task;
}

uint32_t kn_port_mask_get(void) {
    uint32_t value;
    __asm volatile("mrs %0, basepri" : "=r"(value));
    return value;
}

void kn_port_mask_set(uint32_t level) {
    __asm volatile("msr basepri, %0\n isb" ::"r"(level) : "memory");
    // A reschedule requested while masked is taken once the mask is gone.
    if(level == 0 && kn_kernel_yield_pending() && kn_kernel_critical_nesting() == 0) {
        Scb::icsr() = kIcsrPendSvSet;
        barriers();
    }
}

bool kn_port_global_disabled(void) {
    uint32_t value;
    __asm volatile("mrs %0, primask" : "=r"(value));
    return value & 1u;
}

void kn_port_global_set(bool disabled) {
    if(disabled) {
        __asm volatile("cpsid i" ::: "memory");
    } else {
        __asm volatile("cpsie i" ::: "memory");
    }
}

bool kn_port_in_isr(void) {
    uint32_t ipsr;
    __asm volatile("mrs %0, ipsr" : "=r"(ipsr));
    return ipsr != 0;
}

void kn_port_yield(void) {
    // From a task the switch follows at once; from a handler it waits until
    // the last handler returns.
    Scb::icsr() = kIcsrPendSvSet;
    barriers();
}

void kn_port_idle(void) {
    __asm volatile("wfi");
}

void kn_port_stack_probe(KnTask* task) {
    // The lowest word no longer holding the paint is the deepest use so far.
    uint32_t free_words = 0;
    while(free_words < task->stack_words && task->stack[free_words] == kStackPaint) free_words++;
    if(free_words < task->stack_min_free_words) task->stack_min_free_words = free_words;
}

// Called from PendSV with the outgoing task's saved stack pointer; returns
// the incoming task's.
extern "C" uint32_t* kn_cm33_switch_context(uint32_t* sp) {
    KnTask* next;
    if(starting) {
        // The first switch leaves the start-up context for good.
        starting = false;
        next = kn_task_current();
    } else if(kn_scheduler_state() == KnSchedulerSuspended) {
        // No switch while the scheduler is suspended: the request stays
        // pending until it resumes.
        return sp;
    } else {
        KnTask* current = kn_task_current();
        current->port = sp;
        kn_port_stack_probe(current);
        next = kn_kernel_select();
        kn_kernel_set_current(next);
    }
    return static_cast<uint32_t*>(next->port);
}

extern "C" __attribute__((naked)) void kn_cm33_pendsv_handler(void) {
    __asm volatile(
        "mrs r0, psp\n"
        "tst lr, #0x10\n" // bit 4 clear: the task's frame holds FPU state
        "it eq\n"
        "vstmdbeq r0!, {s16-s31}\n"
        "mov r2, lr\n"
        "stmdb r0!, {r2, r4-r11}\n"
        "mov r1, %0\n"
        "msr basepri, r1\n"
        "dsb\n"
        "isb\n"
        "bl kn_cm33_switch_context\n"
        "mov r1, #0\n"
        "msr basepri, r1\n"
        "ldmia r0!, {r2, r4-r11}\n"
        "mov lr, r2\n"
        "tst lr, #0x10\n"
        "it eq\n"
        "vldmiaeq r0!, {s16-s31}\n"
        "msr psp, r0\n"
        "isb\n"
        "bx lr\n" ::"i"(KN_MAX_SYSCALL_INTERRUPT_PRIORITY));
}

extern "C" void kn_cm33_systick_handler(void) {
    uint32_t saved = kn_mask_from_isr();
    bool switch_needed = kn_kernel_tick_to(kn_kernel_tick64() + 1);
    kn_unmask_from_isr(saved);
    if(switch_needed) kn_port_yield();
}

void kn_port_start(KnTask* first) {
    (void)first; // the kernel has made it the current task
    // PendSV and SysTick at the lowest priority.
    Scb::shpr3() = Scb::shpr3() | 0xFFFF0000u;
    // Lazy FPU state preservation: only tasks that touched the FPU pay for it.
    Scb::fpccr() = Scb::fpccr() | kFpccrAspen | kFpccrLspen;
    SysTick::ctrl() = 0;
    SysTick::val() = 0;
    SysTick::load() = core_clock_hz / 1000u - 1u;
    SysTick::ctrl() = kSysTickEnable | kSysTickInterrupt | kSysTickCoreClock;
    // The start-up code continues on a scratch process stack whose frame the
    // first switch throws away.
    static uint32_t scratch[64] __attribute__((aligned(8)));
    uint32_t* scratch_top = scratch + 64;
    starting = true;
    __asm volatile(
        "msr psp, %0\n"
        "mrs r1, control\n"
        "orr r1, r1, #2\n" // thread mode on the process stack
        "msr control, r1\n"
        "isb\n" ::"r"(scratch_top)
        : "r1", "memory");
    kn_port_yield();
    kn_port_mask_set(0);
    kn_port_global_set(false);
    for(;;) {
        // Never reached: the first task runs from here on.
    }
}
