#include "sim/sim_clock.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace sim {
namespace {

struct Scheduled {
    uint64_t id;
    Event event;
};

struct Clock {
    TimeMode mode = TimeMode::Virtual;
    uint64_t now_ns = 0;
    std::chrono::steady_clock::time_point real_start = std::chrono::steady_clock::now();
    // (time, sequence) -> event, so equal times run in scheduling order
    std::map<std::pair<uint64_t, uint64_t>, Scheduled> events;
    std::map<uint64_t, std::pair<uint64_t, uint64_t>> by_id;
    uint64_t sequence = 0;
};

Clock clock_state;

// Outside posts come from other host threads.
std::mutex inbox_mutex;
std::condition_variable inbox_cv;
std::deque<Event> inbox;
int external_sources = 0;

uint64_t host_elapsed_ns() {
    auto elapsed = std::chrono::steady_clock::now() - clock_state.real_start;
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
}

} // namespace

void clock_reset(TimeMode mode) {
    clock_state.mode = mode;
    clock_state.now_ns = 0;
    clock_state.real_start = std::chrono::steady_clock::now();
    clock_state.events.clear();
    clock_state.by_id.clear();
    clock_state.sequence = 0;
    std::lock_guard<std::mutex> lock(inbox_mutex);
    inbox.clear();
    external_sources = 0;
}

TimeMode clock_mode() {
    return clock_state.mode;
}

uint64_t clock_now_ns() {
    return clock_state.now_ns;
}

void clock_sync() {
    if(clock_state.mode == TimeMode::Real) {
        uint64_t host = host_elapsed_ns();
        if(host > clock_state.now_ns) clock_state.now_ns = host;
    }
}

void clock_wait_until(uint64_t ns) {
    if(clock_state.mode == TimeMode::Virtual) {
        if(ns != kNever && ns > clock_state.now_ns) clock_state.now_ns = ns;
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
        clock_state.now_ns += ns;
    } else {
        clock_sync();
    }
}

uint64_t event_schedule_at(uint64_t ns, Event event) {
    uint64_t id = ++clock_state.sequence;
    auto key = std::make_pair(ns, id);
    clock_state.events.emplace(key, Scheduled{id, std::move(event)});
    clock_state.by_id.emplace(id, key);
    return id;
}

void event_cancel(uint64_t id) {
    auto found = clock_state.by_id.find(id);
    if(found == clock_state.by_id.end()) return;
    clock_state.events.erase(found->second);
    clock_state.by_id.erase(found);
}

uint64_t event_next_ns() {
    if(clock_state.events.empty()) return kNever;
    return clock_state.events.begin()->first.first;
}

bool events_run_due() {
    bool ran = false;
    while(!clock_state.events.empty() && clock_state.events.begin()->first.first <= clock_state.now_ns) {
        auto first = clock_state.events.begin();
        Event event = std::move(first->second.event);
        clock_state.by_id.erase(first->second.id);
        clock_state.events.erase(first);
        event();
        ran = true;
    }
    return ran;
}

void external_post(Event event) {
    {
        std::lock_guard<std::mutex> lock(inbox_mutex);
        inbox.push_back(std::move(event));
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
    std::deque<Event> taken;
    {
        std::lock_guard<std::mutex> lock(inbox_mutex);
        taken.swap(inbox);
    }
    for(auto& event : taken) event();
    return !taken.empty();
}

} // namespace sim
