#pragma once
// The one simulated clock of the desktop board. The kernel tick, the cycle
// counter, the RTC and every device model take their time from here.
//
// Virtual time: the clock only moves when the CPU is idle (it jumps to the
// earliest deadline) or when firmware busy-waits (small steps). Real time:
// the clock follows the host's monotonic clock.
#include <atomic>
#include <cstdint>
#include <functional>

namespace sim {

enum class TimeMode { Virtual, Real };

inline constexpr uint64_t kNsPerTick = 1000000; // 1 ms kernel tick
inline constexpr uint64_t kNever = UINT64_MAX;

namespace detail {
// What the board reads at every kernel call, where inline code reaches it.
struct ClockGlance {
    uint64_t now_ns = 0;
    uint64_t first_due_ns = UINT64_MAX; // the event queue's first entry, live or cancelled
    std::atomic<bool> inbox_filled{false}; // an outside post waits
};
extern ClockGlance glance;
} // namespace detail

void clock_reset(TimeMode mode);
TimeMode clock_mode();
inline uint64_t clock_now_ns() {
    return detail::glance.now_ns;
}
// Follows the host clock in real time; no effect in virtual time.
void clock_sync();
// Moves virtual time forward to `ns` (never backwards). In real time it
// sleeps on the host until that time or until an outside event arrives.
void clock_wait_until(uint64_t ns);
// A busy-wait step of the firmware: advances virtual time by `ns`.
void clock_busy_step(uint64_t ns);

using Event = std::function<void()>;
// Device-model events on the simulated clock, run in time order (FIFO for
// equal times) by the board at the CPU's next kernel call or when idle.
// Cancelling an event that has run or was cancelled already does nothing.
// Returns the event's id (never 0), for event_cancel.
uint64_t event_schedule_at(uint64_t ns, Event event);
// The same for a plain function and its context: never allocates once the
// queue has grown to the model's steady state.
uint64_t event_schedule_at(uint64_t ns, void (*action)(void* context), void* context);
void event_cancel(uint64_t id);
uint64_t event_next_ns();
// Runs every event due at the current time; true when any ran.
bool events_run_due();

// Outside peers (host threads bridging a pty) post into the simulation here.
// Thread-safe; the event runs at the CPU's next kernel call or when idle.
void external_post(Event event);
// While an outside source is registered, an idle CPU with nothing scheduled
// waits for it instead of declaring the board idle forever.
void external_source_add();
void external_source_remove();
bool external_sources_active();
bool external_run_pending();
// Whether events_run_due or external_run_pending may find anything to run
// now: false means both surely find nothing.
inline bool work_may_wait() {
    return detail::glance.first_due_ns <= detail::glance.now_ns ||
           detail::glance.inbox_filled.load(std::memory_order_relaxed);
}

} // namespace sim
