#pragma once
// Execution contexts of the desktop port: each kernel task runs on a stack of
// its own, all on one host thread; a switch saves the callee-saved registers
// on the current stack and loads the next context's stack pointer. No system
// call and no host scheduler is involved.
//
// The address sanitizer is told about every switch, so it checks each stack
// against its own bounds.
#include <cstddef>

namespace host {

struct Fiber {
    void* sp = nullptr; // saved stack pointer while switched out
    void* stack = nullptr; // lowest usable address
    size_t size = 0; // usable bytes
    void* fake_stack = nullptr; // the sanitizer's bookkeeping while switched out
    void* mapping = nullptr; // the whole mapping, guard page included (owned stacks)
    size_t mapping_size = 0;
};

using FiberEntry = void (*)(void* argument);

// The context of the calling host thread (the one that starts the kernel).
void fiber_adopt_thread(Fiber* fiber);

// Gives `fiber` a stack of its own (reused from earlier fibers when one is
// free) and prepares it to call `entry(argument)` when first switched to. The
// entry must never return.
void fiber_create(Fiber* fiber, FiberEntry entry, void* argument);

// Gives the stack back for reuse. Never on the fiber that runs.
void fiber_destroy(Fiber* fiber);

// Saves the running context in `from` and continues `to`. `from_ends` tells
// that `from` will never be continued (its sanitizer state is dropped).
void fiber_switch(Fiber* from, Fiber* to, bool from_ends = false);

// Bytes of host stack a fiber gets.
inline constexpr size_t kFiberStackSize = size_t{4} << 20;

} // namespace host
