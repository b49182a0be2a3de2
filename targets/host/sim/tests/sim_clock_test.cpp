// The simulated clock's event queue and inbox as device models and outside
// peers use them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim/ring.h"
#include "sim/sim_clock.h"

namespace {

// Each test begins at 0 ns in virtual time with an empty queue and inbox, because SetUp calls
// clock_reset before the test body.
class SimClock : public ::testing::Test {
protected:
    void SetUp() override {
        // In virtual mode, clock_wait_until jumps straight to the deadline instead of sleeping, so
        // these tests run instantly.
        sim::clock_reset(sim::TimeMode::Virtual);
    }
    // Moves time to `ns` and runs what is due.
    static void run_until(uint64_t ns) {
        // In virtual mode, time only moves forward, so asking for an earlier time leaves the clock
        // where it is.
        sim::clock_wait_until(ns);
        sim::events_run_due();
    }
};

// The events record into a global because a plain-function event gets only its void* context, and
// the lambdas here capture nothing.
std::string trace;

void note(void* context) {
    trace += static_cast<const char*>(context);
}

// Ties are broken by id, whose high bits count schedulings, so at 20 the "b" event (scheduled
// third) runs before "c" (scheduled fourth).
TEST_F(SimClock, EventsRunInTimeOrderAndInSchedulingOrderAtEqualTimes) {
    trace.clear();
    sim::event_schedule_at(30, [] { trace += "d"; });
    sim::event_schedule_at(10, note, (void*)"a");
    sim::event_schedule_at(20, [] { trace += "b"; });
    sim::event_schedule_at(20, note, (void*)"c");
    sim::event_schedule_at(40, [] { trace += "e"; });
    EXPECT_EQ(sim::event_next_ns(), 10u);
    run_until(25);
    EXPECT_EQ(trace, "abc");
    EXPECT_EQ(sim::event_next_ns(), 30u);
    run_until(100);
    EXPECT_EQ(trace, "abcde");
    EXPECT_EQ(sim::event_next_ns(), sim::kNever);
    // The heap is empty by now, so events_run_due returns at its first check.
    EXPECT_FALSE(sim::events_run_due());
}

TEST_F(SimClock, ACancelledEventNeverRunsAndAnOldIdCancelsNothingLater) {
    trace.clear();
    const uint64_t first = sim::event_schedule_at(10, [] { trace += "x"; });
    const uint64_t second = sim::event_schedule_at(5, note, (void*)"y");
    // Cancelling only frees the slot; the heap entry stays until event_next_ns drops it from the
    // top.
    sim::event_cancel(first);
    EXPECT_EQ(sim::event_next_ns(), 5u);
    run_until(20);
    EXPECT_EQ(trace, "y");
    EXPECT_EQ(sim::event_next_ns(), sim::kNever);

    // The slots of both are free again; their ids must not reach the events
    // that take them over, whether the old event ran or was cancelled.
    const uint64_t third = sim::event_schedule_at(30, [] { trace += "z"; });
    const uint64_t fourth = sim::event_schedule_at(31, note, (void*)"w");
    // Freed slots are taken back last in, first out: the third event takes the second's slot and
    // the fourth takes the first's. The scheduling count in the high bits still makes each new id
    // differ from the old one.
    EXPECT_NE(third, first);
    EXPECT_NE(fourth, second);
    EXPECT_NE(third, 0u);
    sim::event_cancel(first);
    sim::event_cancel(second);
    // A stale id fails live_slot's full-id comparison, so each of these cancels leaves the new
    // events alone.
    sim::event_cancel(first);
    run_until(40);
    EXPECT_EQ(trace, "yzw");

    // Events still pending at a reset are gone with their ids, whichever
    // form they had; the events that take their slots run their own work.
    const uint64_t before_reset = sim::event_schedule_at(50, [] { trace += "!"; });
    sim::event_schedule_at(50, note, (void*)"?");
    // The reset frees every slot but keeps the scheduling count, so the new event's id differs
    // even if it reuses a slot.
    sim::clock_reset(sim::TimeMode::Virtual);
    const uint64_t after_reset = sim::event_schedule_at(5, [] { trace += "r"; });
    sim::event_schedule_at(6, [] { trace += "s"; });
    EXPECT_NE(after_reset, before_reset);
    sim::event_cancel(before_reset);
    run_until(100);
    EXPECT_EQ(trace, "yzwrs");
}

TEST_F(SimClock, AnEventMayScheduleAndCancelOthersWhileItRuns) {
    trace.clear();
    // The variable is static so that the captureless inner lambda can name it.
    static uint64_t doomed;
    doomed = sim::event_schedule_at(12, [] { trace += "doomed"; });
    sim::event_schedule_at(10, [] {
        trace += "a";
        sim::event_cancel(doomed);
        // Due at once: runs in the same pass, after the ones already due.
        sim::event_schedule_at(10, [] { trace += "c"; });
        // Time 11 is still due at 20, so this event also runs in the same pass, after "c".
        sim::event_schedule_at(11, note, (void*)"d");
    });
    sim::event_schedule_at(10, note, (void*)"b");
    run_until(20);
    EXPECT_EQ(trace, "abcd");
}

TEST_F(SimClock, ManyEventsAtRandomTimesRunSortedWithCancelledOnesLeftOut) {
    std::mt19937 random(7);
    struct Planned {
        uint64_t ns;
        uint64_t id;
        bool cancelled;
    };
    static std::vector<std::pair<uint64_t, size_t>> ran;
    ran.clear();
    std::vector<Planned> planned;
    for(size_t i = 0; i < 2000; i++) {
        // A fixed seed keeps the test reproducible, and 2000 events spread over 500 times force
        // many equal-time ties.
        const uint64_t ns = random() % 500;
        const uint64_t id = sim::event_schedule_at(ns, [ns, i] { ran.push_back({ns, i}); });
        planned.push_back({ns, id, false});
    }
    // Every third event, starting at index 0, is cancelled.
    for(size_t i = 0; i < planned.size(); i += 3) {
        sim::event_cancel(planned[i].id);
        planned[i].cancelled = true;
    }
    run_until(1000);
    std::vector<std::pair<uint64_t, size_t>> expected;
    for(size_t i = 0; i < planned.size(); i++) {
        if(!planned[i].cancelled) expected.push_back({planned[i].ns, i});
    }
    // A stable sort keeps equal times in scheduling order, which is the order the id tie-break
    // gives.
    std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first < b.first; });
    EXPECT_EQ(ran, expected);
}

TEST_F(SimClock, PostsFromOtherThreadsRunAtTheNextLookInOrder) {
    static std::vector<int> seen;
    seen.clear();
    EXPECT_FALSE(sim::external_run_pending());
    std::thread poster([] {
        for(int i = 0; i < 100; i++) sim::external_post([i] { seen.push_back(i); });
    });
    poster.join();
    // No source was registered, but the waiting inbox alone makes this true.
    EXPECT_TRUE(sim::external_sources_active());
    // A single call swaps out the whole inbox and runs all 100 posts on this thread.
    EXPECT_TRUE(sim::external_run_pending());
    ASSERT_EQ(seen.size(), 100u);
    for(int i = 0; i < 100; i++) EXPECT_EQ(seen[i], i);
    EXPECT_FALSE(sim::external_run_pending());
    EXPECT_FALSE(sim::external_sources_active());
}

TEST(SimRing, KeepsFirstInFirstOutAcrossWrapsAndGrowth) {
    sim::Ring<int> ring;
    std::vector<int> model;
    int next = 0;
    // Fill and drain by uneven steps, so the ring wraps and then grows while
    // wrapped.
    for(int round = 0; round < 50; round++) {
        // Each round pushes 3 to 9 items and pops 1 to 5, so the count passes 16 while the head is
        // off zero, and grow must unwrap the items.
        for(int i = 0; i < round % 7 + 3; i++) {
            ring.push_back(next);
            model.push_back(next++);
        }
        for(int i = 0; i < round % 5 + 1 && !model.empty(); i++) {
            ASSERT_EQ(ring.front(), model.front());
            ring.pop_front();
            model.erase(model.begin());
        }
        ASSERT_EQ(ring.size(), model.size());
        for(size_t i = 0; i < model.size(); i++) ASSERT_EQ(ring[i], model[i]);
        if(!model.empty()) {
            ASSERT_EQ(ring.back(), model.back());
        }
    }
    ring.pop_back();
    model.pop_back();
    EXPECT_EQ(ring.back(), model.back());
    // Clear only resets the head and the count; the slots keep their capacity.
    ring.clear();
    EXPECT_TRUE(ring.empty());
}

} // namespace
