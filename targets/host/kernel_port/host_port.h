#pragma once
// The desktop port of the kernel: one simulated CPU on which the tasks, each
// with a stack of its own, take turns on the one host thread that started
// the kernel; simulated interrupts; and the way a simulation run ends.
#include <cstdint>
#include <functional>

#include "sim/sim_clock.h"

namespace host {

enum class StopReason {
    None,
    Requested, // stop() from a test or the simulator
    TimeLimit, // the device time given to the run has passed
    Reset, // the firmware reset the board
    PowerOff, // the firmware switched the board off
    Idle, // every task blocked for good and nothing can happen any more
};

const char* stop_reason_name(StopReason reason);

// Prepares a fresh run: the kernel, the clock and the interrupt controller
// forget everything. `stop_after_ns` ends the run at that device time.
void port_boot(sim::TimeMode mode, uint64_t stop_after_ns = sim::kNever);

// Ends the run from firmware context. The scheduler's start call returns in
// the host thread that made it, unless a stop handler is installed, which
// then decides (the simulator program exits with a status of its own). The
// tasks' stacks are left without unwinding, as a reset leaves RAM.
[[noreturn]] void stop(StopReason reason);
StopReason last_stop_reason();
void set_stop_handler(std::function<void(StopReason)> handler);

// Takes what is due: ticks, device-model events, outside posts, pending
// interrupts and a pending task switch. Called at kernel calls and register
// accesses.
void checkpoint();

// Interrupt controller. Priorities use the chip's encoding (upper nibble,
// 0x00 most urgent); an interrupt is masked while its priority value is at
// or above the current mask level.
using IrqHandler = std::function<void()>;
void irq_set_handler(uint32_t id, IrqHandler handler);
void irq_set_priority(uint32_t id, uint8_t priority);
void irq_enable(uint32_t id, bool enabled);
bool irq_is_enabled(uint32_t id);
void irq_raise(uint32_t id);
bool irq_is_pending(uint32_t id);
void irq_clear_pending(uint32_t id);
// Enters a processor exception (a fault) on the running thread, for the
// fault path: from here on the code runs as that exception's handler.
void exception_enter(uint32_t number);
// The interrupt whose handler runs now, or -1.
int32_t irq_active();
inline constexpr uint32_t kIrqCount = 160;

} // namespace host
