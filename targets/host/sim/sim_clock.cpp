#include "sim/sim_clock.h"

#include <algorithm>
#include <deque>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace sim {

detail::ClockGlance detail::glance;

namespace {

// Event ids: the low bits name the slot, the high bits count schedulings, so
// an id outlives its event without ever naming a later one.
constexpr uint32_t kSlotBits = 24;
constexpr uint64_t kSlotMask = (uint64_t{1} << kSlotBits) - 1;

struct Slot {
    uint64_t id = 0; // 0 while free
    Event event;
    void (*action)(void*) = nullptr;
    void* context = nullptr;
};

struct Due {
    uint64_t ns;
    uint64_t id; // also the order of scheduling
};

// The queue is a binary heap of (time, id) with lazy removal: a cancelled
// event leaves its entry behind, which is dropped when it reaches the top.
// The slots and the heap keep their capacity, so a steady model allocates
// nothing per event.
struct Clock {
    TimeMode mode = TimeMode::Virtual;
    std::chrono::steady_clock::time_point real_start = std::chrono::steady_clock::now();
    std::vector<Due> heap;
    std::vector<Slot> slots;
    std::vector<uint32_t> free_slots;
    uint64_t schedulings = 0; // never reset, so that ids stay unique
};

Clock clock_state;
// Events being run, the innermost last.
std::deque<Event> running_events;

void glance_first_due() {
    detail::glance.first_due_ns = clock_state.heap.empty() ? kNever : clock_state.heap.front().ns;
}

bool later(const Due& a, const Due& b) {
    return a.ns != b.ns ? a.ns > b.ns : a.id > b.id;
}

// Outside posts come from other host threads. `inbox_filled` lets a
// checkpoint see an empty inbox without taking the lock.
std::mutex inbox_mutex;
std::condition_variable inbox_cv;
std::vector<Event> inbox;
std::vector<Event> inbox_taken;
bool inbox_running = false;
std::atomic<bool>& inbox_filled = detail::glance.inbox_filled;
int external_sources = 0;

uint64_t host_elapsed_ns() {
    auto elapsed = std::chrono::steady_clock::now() - clock_state.real_start;
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
}

Slot* live_slot(uint64_t id) {
    const uint64_t index = id & kSlotMask;
    if(id == 0 || index >= clock_state.slots.size()) return nullptr;
    Slot& slot = clock_state.slots[index];
    return slot.id == id ? &slot : nullptr;
}

void release(Slot& slot) {
    const uint32_t index = (uint32_t)(&slot - clock_state.slots.data());
    slot.id = 0;
    slot.event = nullptr;
    slot.action = nullptr;
    slot.context = nullptr;
    clock_state.free_slots.push_back(index);
}

Slot& claim(uint64_t ns) {
    uint32_t index;
    if(!clock_state.free_slots.empty()) {
        index = clock_state.free_slots.back();
        clock_state.free_slots.pop_back();
    } else {
        index = (uint32_t)clock_state.slots.size();
        clock_state.slots.emplace_back();
    }
    Slot& slot = clock_state.slots[index]; // empty: new, or cleared by release
    slot.id = (++clock_state.schedulings << kSlotBits) | index;
    clock_state.heap.push_back(Due{ns, slot.id});
    std::push_heap(clock_state.heap.begin(), clock_state.heap.end(), later);
    glance_first_due();
    return slot;
}

// Drops cancelled entries from the top; the first live one, or null.
const Due* top() {
    auto& heap = clock_state.heap;
    while(!heap.empty()) {
        if(live_slot(heap.front().id)) return &heap.front();
        std::pop_heap(heap.begin(), heap.end(), later);
        heap.pop_back();
        glance_first_due();
    }
    return nullptr;
}

} // namespace

void clock_reset(TimeMode mode) {
    clock_state.mode = mode;
    detail::glance.now_ns = 0;
    clock_state.real_start = std::chrono::steady_clock::now();
    clock_state.heap.clear();
    running_events.clear();
    glance_first_due();
    clock_state.free_slots.clear();
    for(uint32_t index = 0; index < clock_state.slots.size(); index++) {
        clock_state.slots[index] = Slot{};
        clock_state.free_slots.push_back(index);
    }
    std::lock_guard<std::mutex> lock(inbox_mutex);
    inbox.clear();
    inbox_filled = false;
    external_sources = 0;
    // A run that stopped inside an outside post left it unfinished.
    inbox_taken.clear();
    inbox_running = false;
}

TimeMode clock_mode() {
    return clock_state.mode;
}

void clock_sync() {
    if(clock_state.mode == TimeMode::Real) {
        uint64_t host = host_elapsed_ns();
        if(host > detail::glance.now_ns) detail::glance.now_ns = host;
    }
}

void clock_wait_until(uint64_t ns) {
    if(clock_state.mode == TimeMode::Virtual) {
        if(ns != kNever && ns > detail::glance.now_ns) detail::glance.now_ns = ns;
        return;
    }
    std::unique_lock<std::mutex> lock(inbox_mutex);
    auto has_post = [] { return !inbox.empty(); };
    if(ns == kNever) {
        inbox_cv.wait(lock, has_post);
    } else {
        auto deadline = clock_state.real_start + std::chrono::nanoseconds(ns);
        inbox_cv.wait_until(lock, deadline, has_post);
    }
    lock.unlock();
    clock_sync();
}

void clock_busy_step(uint64_t ns) {
    if(clock_state.mode == TimeMode::Virtual) {
        detail::glance.now_ns += ns;
    } else {
        clock_sync();
    }
}

uint64_t event_schedule_at(uint64_t ns, Event event) {
    Slot& slot = claim(ns);
    slot.event = std::move(event);
    return slot.id;
}

uint64_t event_schedule_at(uint64_t ns, void (*action)(void*), void* context) {
    Slot& slot = claim(ns);
    slot.action = action;
    slot.context = context;
    return slot.id;
}

void event_cancel(uint64_t id) {
    if(Slot* slot = live_slot(id)) release(*slot);
}

uint64_t event_next_ns() {
    const Due* next = top();
    return next ? next->ns : kNever;
}

bool events_run_due() {
    // The heap's first entry is never later than the first live event: when
    // even it lies ahead, nothing is due (the common case at a checkpoint).
    if(clock_state.heap.empty() || clock_state.heap.front().ns > detail::glance.now_ns) return false;
    bool ran = false;
    for(const Due* next = top(); next && next->ns <= detail::glance.now_ns; next = top()) {
        const uint64_t id = next->id;
        std::pop_heap(clock_state.heap.begin(), clock_state.heap.end(), later);
        clock_state.heap.pop_back();
        glance_first_due();
        Slot& slot = clock_state.slots[id & kSlotMask];
        // Released first: the event may schedule others, even into this slot.
        if(void (*action)(void*) = slot.action) {
            void* context = slot.context;
            release(slot);
            action(context);
        } else {
            // The event runs from the list of running events, not from this
            // stack: an event that cuts the board's power ends the run
            // without returning here, and the next reset drops what it held.
            const size_t depth = running_events.size();
            running_events.push_back(std::move(slot.event));
            release(slot);
            running_events.back()(); // stays put while later events join the list
            if(running_events.size() > depth) running_events.resize(depth);
        }
        ran = true;
    }
    return ran;
}

void external_post(Event event) {
    {
        std::lock_guard<std::mutex> lock(inbox_mutex);
        inbox.push_back(std::move(event));
        inbox_filled = true;
    }
    inbox_cv.notify_all();
}

void external_source_add() {
    std::lock_guard<std::mutex> lock(inbox_mutex);
    external_sources++;
}

void external_source_remove() {
    std::lock_guard<std::mutex> lock(inbox_mutex);
    external_sources--;
}

bool external_sources_active() {
    std::lock_guard<std::mutex> lock(inbox_mutex);
    return external_sources > 0 || !inbox.empty();
}

bool external_run_pending() {
    if(!inbox_filled.load(std::memory_order_acquire) || inbox_running) return false;
    {
        std::lock_guard<std::mutex> lock(inbox_mutex);
        inbox_taken.swap(inbox);
        inbox_filled = false;
    }
    inbox_running = true;
    for(auto& event : inbox_taken) event();
    const bool ran = !inbox_taken.empty();
    inbox_taken.clear();
    inbox_running = false;
    return ran;
}

} // namespace sim
