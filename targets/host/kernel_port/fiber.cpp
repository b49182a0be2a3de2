#include "kernel_port/fiber.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_FIBER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HOST_FIBER_ASAN 1
#endif

#ifdef HOST_FIBER_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#if !defined(__x86_64__)
#include <ucontext.h>
#endif

namespace host {
namespace {

struct Start {
    FiberEntry entry;
    void* argument;
};

void begin(Start* start) {
#ifdef HOST_FIBER_ASAN
    __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr);
#endif
    start->entry(start->argument);
    fprintf(stderr, "desktop board: a fiber's entry returned\n");
    std::abort();
}

// Stacks of ended fibers, kept for the next ones: creating a task then costs
// no system call after the first few runs.
std::vector<Fiber> spare_stacks;

} // namespace
} // namespace host

#if defined(__x86_64__)
// host_fiber_swap(void** save_sp, void* next_sp): pushes the callee-saved
// registers and the floating-point control words, stores the stack pointer,
// loads the other one and pops the same set from there.
extern "C" void host_fiber_swap(void** save_sp, void* next_sp);
extern "C" void host_fiber_first();
asm(R"(
    .text
    .globl host_fiber_swap
    .type host_fiber_swap, @function
host_fiber_swap:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size host_fiber_swap, .-host_fiber_swap

    .globl host_fiber_first
    .type host_fiber_first, @function
host_fiber_first:
    movq %r12, %rdi
    callq *%r13
    ud2
    .size host_fiber_first, .-host_fiber_first
)");
#endif

namespace host {

void fiber_adopt_thread(Fiber* fiber) {
    *fiber = Fiber{};
    pthread_attr_t attributes;
    if(pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstack(&attributes, &fiber->stack, &fiber->size);
        pthread_attr_destroy(&attributes);
    }
}

void fiber_create(Fiber* fiber, FiberEntry entry, void* argument) {
    *fiber = Fiber{};
    if(!spare_stacks.empty()) {
        *fiber = spare_stacks.back();
        spare_stacks.pop_back();
    } else {
        const size_t page = (size_t)sysconf(_SC_PAGESIZE);
        const size_t total = kFiberStackSize + page;
        void* mapping = mmap(nullptr, total, PROT_READ | PROT_WRITE,
            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if(mapping == MAP_FAILED) {
            perror("desktop board: no memory for a task stack");
            std::abort();
        }
        mprotect(mapping, page, PROT_NONE); // a guard page below the stack
        fiber->mapping = mapping;
        fiber->mapping_size = total;
        fiber->stack = (uint8_t*)mapping + page;
        fiber->size = kFiberStackSize;
    }
    fiber->fake_stack = nullptr;

    // The start record sits at the top of the stack, the first frame below it.
    uintptr_t top = ((uintptr_t)fiber->stack + fiber->size) & ~(uintptr_t)15;
    top -= 32;
    Start* start = (Start*)top;
    start->entry = entry;
    start->argument = argument;
#if defined(__x86_64__)
    // What host_fiber_swap pops: control words, r15..r12, rbx, rbp, then the
    // return into host_fiber_first with the stack 16-byte aligned at its call.
    uint64_t* frame = (uint64_t*)(top - 16 - 8 * 8);
    uint32_t control[2];
    asm volatile("stmxcsr %0" : "=m"(control[0]));
    asm volatile("fnstcw %0" : "=m"(control[1]));
    control[1] &= 0xFFFF;
    frame[0] = (uint64_t)control[0] | ((uint64_t)control[1] << 32);
    frame[1] = 0; // r15
    frame[2] = 0; // r14
    frame[3] = (uint64_t)(uintptr_t)&begin; // r13: the function
    frame[4] = (uint64_t)(uintptr_t)start; // r12: its argument
    frame[5] = 0; // rbx
    frame[6] = 0; // rbp
    frame[7] = (uint64_t)(uintptr_t)&host_fiber_first;
    fiber->sp = frame;
#else
    static_assert(sizeof(ucontext_t) < 4096);
    // Other hosts use the C library's contexts; the record lives at the top
    // of the stack, below the start record.
    ucontext_t* context = (ucontext_t*)((top - sizeof(ucontext_t)) & ~(uintptr_t)15);
    getcontext(context);
    context->uc_stack.ss_sp = fiber->stack;
    context->uc_stack.ss_size = (size_t)((uintptr_t)context - (uintptr_t)fiber->stack);
    context->uc_link = nullptr;
    makecontext(context, (void (*)())begin, 1, start);
    fiber->sp = context;
#endif
}

void fiber_destroy(Fiber* fiber) {
    if(!fiber->mapping) return;
#ifdef HOST_FIBER_ASAN
    // Frames left on an abandoned stack keep their red zones.
    __asan_unpoison_memory_region(fiber->stack, fiber->size);
#endif
    Fiber spare = *fiber;
    spare.sp = nullptr;
    spare.fake_stack = nullptr;
    spare_stacks.push_back(spare);
    *fiber = Fiber{};
}

void fiber_switch(Fiber* from, Fiber* to, bool from_ends) {
#ifdef HOST_FIBER_ASAN
    __sanitizer_start_switch_fiber(from_ends ? nullptr : &from->fake_stack, to->stack, to->size);
#else
    (void)from_ends;
#endif
#if defined(__x86_64__)
    host_fiber_swap(&from->sp, to->sp);
#else
    ucontext_t here;
    ucontext_t* saved = &here;
    from->sp = saved;
    swapcontext(saved, (ucontext_t*)to->sp);
#endif
#ifdef HOST_FIBER_ASAN
    __sanitizer_finish_switch_fiber(from->fake_stack, nullptr, nullptr);
#endif
}

} // namespace host
