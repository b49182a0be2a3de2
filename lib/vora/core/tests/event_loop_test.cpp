// The event loop on the desktop board: delivery order of subscribed objects,
// timers under virtual time, stopping, ownership and misuse.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/kn.h"
#include "kernel_port/host_port.h"
#include "testing/board_fixture.h"
#include "vora/core/event_loop.h"
#include "vora/core/kernel.h"
#include "vora/core/memmgr.h"
#include "vora/core/message_queue.h"
#include "vora/core/thread.h"

using host::testing::run_on_board;

namespace {

// Interrupt number used only by the stop-from-interrupt test, whose handler calls
// vora_event_loop_stop from interrupt context.
constexpr uint32_t kStopIrq = 40;

// What the callbacks saw, in order. Reset by every test.
std::vector<std::string> trace;

// State shared between with_loop and the callbacks. Callbacks get only a void* context, so they
// reach it through the global fx; owner is taken once at setup, and foreign_call latches if any
// callback runs on another thread, and is checked after the body.
struct Fixture {
    VoraEventLoop* loop = nullptr;
    // Indexed by the context value handed to take_one: index 0 is traced as "A", index 1 as "B".
    VoraMessageQueue* queues[2] = {};
    int calls[2] = {};
    VoraThreadId owner = nullptr;
    bool foreign_call = false;
};

// Points at the Fixture on with_loop's stack only while the body runs and is reset to nullptr
// afterwards, so no callback may run after with_loop returns.
Fixture* fx;

// Callback of a subscribed queue: takes one message and notes which queue it was.
void take_one(void* object, void* context) {
    // The context carries the queue index as an integer cast to a pointer: value 2 taken from
    // queue 1 is traced as "B2", value 1 from queue 0 as "A1".
    int index = (int)(intptr_t)context;
    uint32_t value = 0;
    // Timeout 0: the get must succeed at once, so this fails if the loop calls the callback while
    // the queue is empty.
    EXPECT_EQ(vora_message_queue_get((VoraMessageQueue*)object, &value, 0), VoraStatusOk);
    trace.push_back((index ? "B" : "A") + std::to_string(value));
    fx->calls[index]++;
    // Every delivery is checked against the thread that owns the loop; a mismatch only sets the
    // flag, and with_loop reports it after cleanup.
    if(vora_thread_get_current_id() != fx->owner) fx->foreign_call = true;
}

void stop_loop(void* context) {
    // "stop" is traced before the loop is stopped, so it appears after every delivery that ran in
    // earlier passes.
    trace.push_back("stop");
    vora_event_loop_stop((VoraEventLoop*)context);
}

void note_timer(void* context) {
    trace.push_back((const char*)context);
}

void put_values(VoraMessageQueue* queue, uint32_t first, uint32_t count) {
    // Puts first..first+count-1 with no wait. The fixture queues hold four items, so more than
    // four on an undrained queue fails the ASSERT, which returns from put_values only.
    for(uint32_t value = first; value < first + count; value++) {
        ASSERT_EQ(vora_message_queue_put(queue, &value, 0), VoraStatusOk);
    }
}

// Runs `body` on a fresh board with a loop owned by the test thread and two
// empty queues of four words; frees them afterwards.
void with_loop(const std::function<void(Fixture&)>& body) {
    // Cleared outside the board, so each test's expected trace sees only what its own run
    // recorded.
    trace.clear();
    run_on_board([&] {
        Fixture fixture;
        fx = &fixture;
        fixture.loop = vora_event_loop_alloc();
        // The owner is the thread that allocated the loop and will run it. The misuse cases below
        // show that subscribe, run and timer start from any other thread halt the system.
        fixture.owner = vora_thread_get_current_id();
        fixture.queues[0] = vora_message_queue_alloc(4, sizeof(uint32_t));
        fixture.queues[1] = vora_message_queue_alloc(4, sizeof(uint32_t));
        body(fixture);
        // The loop is freed here, so bodies must unsubscribe their queues and free their timers
        // before returning, or this free halts as in the "free a loop with an active timer" case.
        vora_event_loop_free(fixture.loop);
        vora_message_queue_free(fixture.queues[0]);
        vora_message_queue_free(fixture.queues[1]);
        EXPECT_FALSE(fixture.foreign_call);
        fx = nullptr;
    });
}

// A one-shot timer that stops the loop after `ticks`; freed when run returns.
VoraEventLoopTimer* stop_after(VoraEventLoop* loop, uint32_t ticks) {
    // Once timer whose context is the loop itself, as stop_loop expects; the caller frees the
    // returned timer after run.
    VoraEventLoopTimer* timer = vora_event_loop_timer_alloc(loop, stop_loop, VoraEventLoopTimerTypeOnce, loop);
    vora_event_loop_timer_start(timer, ticks);
    return timer;
}

} // namespace

TEST(EventLoop, QueueFilledBeforeSubscriptionIsServedOneMessagePerPass) {
    // A custom event raised by a delivery is seen at the next pass, after that
    // pass's delivery: one message per pass gives A1 | A2 pass | A3 pass, all
    // three in one pass would give A1 A2 A3 pass.
    with_loop([](Fixture& f) {
        // Three messages are queued before subscribing, so the queue is already readable at the
        // first pass.
        put_values(f.queues[0], 1, 3);
        vora_event_loop_subscribe_message_queue(
            f.loop, f.queues[0], VoraEventLoopEventIn,
            [](void* object, void* context) {
                take_one(object, context);
                // Raises custom event bit 1 on every delivery. The custom callback receives the
                // raised bits and traces them, so each "pass" entry reads "pass1".
                vora_event_loop_set_custom_event(fx->loop, 1);
            },
            (void*)0);
        vora_event_loop_set_custom_event_callback(
            f.loop,
            [](uint32_t events, void*) {
                trace.push_back("pass" + std::to_string(events));
                // The loop stops only at the first custom callback that finds the queue drained,
                // which is the one after A3. Earlier callbacks leave the loop running.
                if(vora_message_queue_get_count(fx->queues[0]) == 0) vora_event_loop_stop(fx->loop);
            },
            nullptr);
        vora_event_loop_run(f.loop);
        // Unsubscribed before with_loop frees the loop.
        vora_event_loop_unsubscribe(f.loop, f.queues[0]);
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"A1", "A2", "pass1", "A3", "pass1"}));
}

TEST(EventLoop, TwoBusyQueuesAreServedAlternately) {
    with_loop([](Fixture& f) {
        put_values(f.queues[0], 1, 3);
        put_values(f.queues[1], 1, 3);
        // Both queues hold three messages and are ready at every pass. The expected strict
        // alternation shows each ready object served once per pass, with A, subscribed first,
        // ahead of B.
        for(intptr_t i = 0; i < 2; i++) {
            vora_event_loop_subscribe_message_queue(f.loop, f.queues[i], VoraEventLoopEventIn, take_one, (void*)i);
        }
        // The 10-tick stop is traced last, after all six deliveries.
        VoraEventLoopTimer* timer = stop_after(f.loop, 10);
        vora_event_loop_run(f.loop);
        vora_event_loop_timer_free(timer);
        vora_event_loop_unsubscribe(f.loop, f.queues[0]);
        vora_event_loop_unsubscribe(f.loop, f.queues[1]);
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"A1", "B1", "A2", "B2", "A3", "B3", "stop"}));
}

TEST(EventLoop, LevelTriggeredCallbackIsCalledAgainUntilTheQueueIsEmpty) {
    with_loop([](Fixture& f) {
        put_values(f.queues[0], 7, 1);
        vora_event_loop_subscribe_message_queue(
            f.loop, f.queues[0], VoraEventLoopEventIn,
            [](void* object, void*) {
                trace.push_back("called");
                // The first two calls leave the message in the queue. Because the subscription is
                // level-triggered, the loop calls again while the queue stays readable; the third
                // call takes the message and the calls end, with only "stop" left.
                if(trace.size() == 3) {
                    uint32_t value;
                    vora_message_queue_get((VoraMessageQueue*)object, &value, 0);
                }
            },
            nullptr);
        VoraEventLoopTimer* timer = stop_after(f.loop, 10);
        vora_event_loop_run(f.loop);
        vora_event_loop_timer_free(timer);
        vora_event_loop_unsubscribe(f.loop, f.queues[0]);
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"called", "called", "called", "stop"}));
}

TEST(EventLoop, CallbackThatUnsubscribesItselfIsNotCalledAgainAndItsItemIsReleased) {
    with_loop([](Fixture& f) {
        put_values(f.queues[0], 1, 2);
        size_t free_before = memmgr_get_free_heap();
        vora_event_loop_subscribe_message_queue(
            f.loop, f.queues[0], VoraEventLoopEventIn,
            [](void* object, void*) {
                trace.push_back("called");
                // Unsubscribes from inside its own callback without taking a message. Both values
                // stay queued, yet no second "called" follows.
                vora_event_loop_unsubscribe(fx->loop, object);
            },
            nullptr);
        VoraEventLoopTimer* timer = stop_after(f.loop, 10);
        vora_event_loop_run(f.loop);
        vora_event_loop_timer_free(timer);
        vora_event_loop_free(f.loop); // applies the timer's free
        // with_loop frees this replacement loop.
        f.loop = vora_event_loop_alloc(); // same size as the one freed
        EXPECT_EQ(memmgr_get_free_heap(), free_before);
        EXPECT_EQ(vora_message_queue_get_count(f.queues[0]), 2U);
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"called", "stop"}));
}

TEST(EventLoop, OnceSubscriptionDeliversOneCallbackAndIsGone) {
    with_loop([](Fixture& f) {
        put_values(f.queues[0], 1, 3);
        vora_event_loop_subscribe_message_queue(
            f.loop, f.queues[0], (VoraEventLoopEvent)(VoraEventLoopEventIn | VoraEventLoopEventFlagOnce), take_one,
            (void*)0);
        VoraEventLoopTimer* timer = stop_after(f.loop, 10);
        vora_event_loop_run(f.loop);
        // The object is free for a new subscription: the old one is gone.
        vora_event_loop_subscribe_message_queue(f.loop, f.queues[0], VoraEventLoopEventIn, take_one, (void*)0);
        // This resubscription would halt as "subscribe twice" if the once subscription still
        // existed.
        vora_event_loop_unsubscribe(f.loop, f.queues[0]);
        vora_event_loop_timer_free(timer);
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"A1", "stop"}));
}

TEST(EventLoop, StopFromAnInterruptEndsRunBeforeDueTimers) {
    bool stopped_in_isr = false;
    with_loop([&](Fixture& f) {
        // Captures by reference; stopped_in_isr records whether the stop really came from
        // interrupt context.
        host::irq_set_handler(kStopIrq, [&] {
            stopped_in_isr = kn_in_isr();
            vora_event_loop_stop(fx->loop);
        });
        host::irq_set_priority(kStopIrq, 0x60);
        host::irq_enable(kStopIrq, true);
        VoraEventLoopTimer* first = vora_event_loop_timer_alloc(
            f.loop,
            [](void*) {
                trace.push_back("first");
                // All three timers are due at tick 10. Raising the interrupt inside the first
                // callback stops the loop before second and third run, so only "first" is traced.
                host::irq_raise(kStopIrq);
            },
            VoraEventLoopTimerTypeOnce, nullptr);
        VoraEventLoopTimer* second =
            vora_event_loop_timer_alloc(f.loop, note_timer, VoraEventLoopTimerTypeOnce, (void*)"second");
        VoraEventLoopTimer* third =
            vora_event_loop_timer_alloc(f.loop, note_timer, VoraEventLoopTimerTypePeriodic, (void*)"third");
        vora_event_loop_timer_start(first, 10);
        vora_event_loop_timer_start(second, 10);
        vora_event_loop_timer_start(third, 10);
        vora_event_loop_run(f.loop);
        // second is still armed with zero remaining: it was due but never fired.
        EXPECT_TRUE(vora_event_loop_timer_is_running(second));
        EXPECT_EQ(vora_event_loop_timer_get_remaining_time(second), 0U);
        vora_event_loop_timer_free(first);
        vora_event_loop_timer_free(second);
        vora_event_loop_timer_free(third);
    });
    EXPECT_TRUE(stopped_in_isr);
    EXPECT_EQ(trace, (std::vector<std::string>{"first"}));
}

TEST(EventLoop, LatePeriodicTimerSkipsMissedPeriodsAndKeepsItsPhase) {
    std::vector<uint32_t> fired; // ticks since run began
    std::vector<uint32_t> remaining;
    uint32_t start = 0;
    struct Context {
        std::vector<uint32_t>* fired;
        std::vector<uint32_t>* remaining;
        uint32_t* start;
        VoraEventLoopTimer* timer;
    } context{&fired, &remaining, &start, nullptr};
    with_loop([&](Fixture& f) {
        context.timer = vora_event_loop_timer_alloc(
            f.loop,
            [](void* raw) {
                Context* c = (Context*)raw;
                c->fired->push_back(vora_get_tick() - *c->start);
                // Read inside the callback, the remaining time already refers to the next
                // deadline: 200-100=100 at the first firing, 500-450=50 at the late one, and
                // 600-500=100 at the third.
                c->remaining->push_back(vora_event_loop_timer_get_remaining_time(c->timer));
                // The 350-tick delay blocks the loop after the first firing at 100. The deadlines
                // at 200, 300 and 400 are missed and yield one late call at 450, not three. The
                // next deadline stays at 500, a multiple of the 100-tick period from the start,
                // not 450+100.
                if(c->fired->size() == 1) vora_delay_tick(350); // the loop is blocked
                if(c->fired->size() == 3) vora_event_loop_stop(fx->loop);
            },
            VoraEventLoopTimerTypePeriodic, &context);
        vora_event_loop_timer_start(context.timer, 100);
        // Read just before run, so fired holds ticks since the run began.
        start = vora_get_tick();
        vora_event_loop_run(f.loop);
        // Stopping the loop does not stop a periodic timer, and skipping periods leaves its
        // interval unchanged.
        EXPECT_TRUE(vora_event_loop_timer_is_running(context.timer));
        EXPECT_EQ(vora_event_loop_timer_get_interval(context.timer), 100U);
        vora_event_loop_timer_free(context.timer);
    });
    EXPECT_EQ(fired, (std::vector<uint32_t>{100, 450, 500}));
    EXPECT_EQ(remaining, (std::vector<uint32_t>{100, 50, 100}));
}

TEST(EventLoop, ARestartBeforeTheFirstStartIsAppliedKeepsItsInterval) {
    std::vector<uint32_t> fired;
    uint32_t start = 0;
    struct Context {
        std::vector<uint32_t>* fired;
        uint32_t* start;
    } context{&fired, &start};
    with_loop([&](Fixture& f) {
        VoraEventLoopTimer* timer = vora_event_loop_timer_alloc(
            f.loop,
            [](void* raw) {
                Context* c = (Context*)raw;
                c->fired->push_back(vora_get_tick() - *c->start);
                if(c->fired->size() == 2) vora_event_loop_stop(fx->loop);
            },
            VoraEventLoopTimerTypePeriodic, &context);
        vora_event_loop_timer_start(timer, 100);
        // Start and restart are both pending when run begins. Applied in order, the restart keeps
        // the 100-tick interval, giving firings at 100 and 200.
        vora_event_loop_timer_restart(timer); // both still queued
        start = vora_get_tick();
        vora_event_loop_run(f.loop);
        EXPECT_EQ(vora_event_loop_timer_get_interval(timer), 100U);
        vora_event_loop_timer_free(timer);
    });
    EXPECT_EQ(fired, (std::vector<uint32_t>{100, 200}));
}

TEST(EventLoop, TimerRequestsMadeInOneCallbackTakeEffectInOrder) {
    // Started in reverse allocation order with equal intervals: they fire in
    // start order. A timer started and stopped in the same callback never fires.
    struct Timers {
        VoraEventLoopTimer* a;
        VoraEventLoopTimer* b;
        VoraEventLoopTimer* cancelled;
        VoraEventLoopTimer* stopper;
    } timers{};
    with_loop([&](Fixture& f) {
        timers.a = vora_event_loop_timer_alloc(f.loop, note_timer, VoraEventLoopTimerTypeOnce, (void*)"a");
        timers.b = vora_event_loop_timer_alloc(f.loop, note_timer, VoraEventLoopTimerTypeOnce, (void*)"b");
        timers.cancelled =
            vora_event_loop_timer_alloc(f.loop, note_timer, VoraEventLoopTimerTypeOnce, (void*)"cancelled");
        VoraEventLoopTimer* kick = vora_event_loop_timer_alloc(
            f.loop,
            [](void* raw) {
                Timers* t = (Timers*)raw;
                trace.push_back("kick");
                // Requests from one callback are applied in order at the next pass. cancelled is
                // started and then stopped, so it never fires. b and a have equal intervals and
                // fire in start order, b then a, although a was allocated first.
                vora_event_loop_timer_start(t->cancelled, 5);
                vora_event_loop_timer_start(t->b, 20);
                vora_event_loop_timer_start(t->a, 20);
                vora_event_loop_timer_stop(t->cancelled);
                // Requests wait for the next pass.
                EXPECT_FALSE(vora_event_loop_timer_is_running(t->a));
            },
            VoraEventLoopTimerTypeOnce, &timers);
        vora_event_loop_timer_start(kick, 3);
        // The 100-tick stop comes after a and b, which are due at about 3+20 ticks.
        VoraEventLoopTimer* stopper = stop_after(f.loop, 100);
        vora_event_loop_run(f.loop);
        EXPECT_FALSE(vora_event_loop_timer_is_running(timers.cancelled));
        // A once timer is no longer running after it fires.
        EXPECT_FALSE(vora_event_loop_timer_is_running(timers.a));
        for(VoraEventLoopTimer* timer : {timers.a, timers.b, timers.cancelled, kick, stopper}) {
            vora_event_loop_timer_free(timer);
        }
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"kick", "b", "a", "stop"}));
}

TEST(EventLoop, FreeingALoopAppliesAPendingTimerFree) {
    with_loop([](Fixture& f) {
        size_t free_before = memmgr_get_free_heap();
        VoraEventLoopTimer* ticking =
            vora_event_loop_timer_alloc(f.loop, note_timer, VoraEventLoopTimerTypePeriodic, (void*)"tick");
        // The 4-tick period fires at 4 and 8 before the 10-tick stop, giving two "tick" entries.
        vora_event_loop_timer_start(ticking, 4);
        VoraEventLoopTimer* stopper = stop_after(f.loop, 10);
        vora_event_loop_run(f.loop);
        ASSERT_TRUE(vora_event_loop_timer_is_running(ticking));
        // Freeing a timer that is still running is only a request. The loop free below applies it,
        // and the heap then returns to free_before once a same-size loop is allocated.
        vora_event_loop_timer_free(ticking); // still active until applied
        vora_event_loop_timer_free(stopper);
        vora_event_loop_free(f.loop);
        f.loop = vora_event_loop_alloc(); // same size as the one freed
        EXPECT_EQ(memmgr_get_free_heap(), free_before);
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"tick", "tick", "stop"}));
}

TEST(EventLoop, StopBeforeRunReturnsAndTheLoopCanRunAgain) {
    with_loop([](Fixture& f) {
        // A stop issued before run is kept. The next run returns in its first pass without
        // advancing the tick, and that run consumes the stop: the second run lasts exactly 7
        // ticks. Only stop_loop traces, so "stop" appears once.
        vora_event_loop_stop(f.loop);
        uint32_t before = vora_get_tick();
        vora_event_loop_run(f.loop); // returns in its first pass
        EXPECT_EQ(vora_get_tick(), before);
        VoraEventLoopTimer* stopper = stop_after(f.loop, 7);
        vora_event_loop_run(f.loop);
        EXPECT_EQ(vora_get_tick() - before, 7U);
        vora_event_loop_timer_free(stopper);
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"stop"}));
}

TEST(EventLoop, CallbacksRunInTheOwnerThreadWhileOthersProduce) {
    // A producer thread fills both queues over time and then stops the loop;
    // the callbacks and the tick all run in the owner thread.
    int ticks = 0;
    with_loop([&](Fixture& f) {
        for(intptr_t i = 0; i < 2; i++) {
            vora_event_loop_subscribe_message_queue(f.loop, f.queues[i], VoraEventLoopEventIn, take_one, (void*)i);
        }
        // Tick callback every 5 units; it counts calls and is checked for the owner thread like
        // the queue callbacks.
        vora_event_loop_tick_set(
            f.loop, 5,
            [](void* raw) {
                (*(int*)raw)++;
                if(vora_thread_get_current_id() != fx->owner) fx->foreign_call = true;
            },
            &ticks);
        VoraThread* producer = vora_thread_alloc_ex(
            "producer", 1024,
            [](void*) -> int32_t {
                for(uint32_t value = 1; value <= 10; value++) {
                    // Odd values go to queue 1 ("B") and even values to queue 0 ("A"). With
                    // four-item queues, VoraWaitForever blocks the producer while the loop lags.
                    vora_message_queue_put(fx->queues[value % 2], &value, VoraWaitForever);
                    vora_delay_ms(3);
                }
                // Stop is the one loop call made from the producer's own thread. The expected
                // trace of ten entries requires every put value to be delivered before run
                // returns.
                vora_event_loop_stop(fx->loop);
                return 0;
            },
            nullptr);
        vora_thread_start(producer);
        vora_event_loop_run(f.loop);
        // Joined before the producer is freed and the queues are unsubscribed.
        vora_thread_join(producer);
        vora_thread_free(producer);
        vora_event_loop_unsubscribe(f.loop, f.queues[0]);
        vora_event_loop_unsubscribe(f.loop, f.queues[1]);
    });
    EXPECT_EQ(trace.size(), 10U);
    EXPECT_GE(ticks, 5);
}

// ----- Misuse stops the system ------------------------------------------------------

namespace {

void on_board_halting(const std::function<void()>& body) {
    // Halting options make a stopped system exit the process with host::kExitHalted, which the
    // death tests expect.
    run_on_board(body, host::testing::halting_options());
}

// Placeholder callback for subscriptions in cases that halt before the loop runs.
void ignore(void*, void*) {}

// Runs `misuse(loop, queue)` in a second thread while the test thread owns the loop.
using Misuse = void (*)(VoraEventLoop*, VoraMessageQueue*, VoraEventLoopTimer*);
void from_other_thread(Misuse misuse) {
    // Thread entries are captureless lambdas converted to function pointers, so the objects reach
    // the other thread through these statics. The calling thread allocates the loop and so owns
    // it.
    static VoraEventLoop* loop;
    static VoraMessageQueue* queue;
    static VoraEventLoopTimer* timer;
    static Misuse action;
    loop = vora_event_loop_alloc();
    queue = vora_message_queue_alloc(1, 4);
    timer = vora_event_loop_timer_alloc(loop, note_timer, VoraEventLoopTimerTypeOnce, nullptr);
    action = misuse;
    VoraThread* other = vora_thread_alloc_ex(
        "other", 1024,
        [](void*) -> int32_t {
            action(loop, queue, timer);
            return 0;
        },
        nullptr);
    vora_thread_start(other);
    vora_thread_join(other);
}

} // namespace

TEST(EventLoopDeathTest, MisuseStopsTheSystem) {
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* message;
    };
    // Each body runs in its own EXPECT_EXIT child process, and message is a regex matched against
    // that child's output.
    const Case cases[] = {
        {"subscribe twice",
         [] {
             VoraEventLoop* loop = vora_event_loop_alloc();
             VoraMessageQueue* queue = vora_message_queue_alloc(1, 4);
             vora_event_loop_subscribe_message_queue(loop, queue, VoraEventLoopEventIn, ignore, nullptr);
             vora_event_loop_subscribe_message_queue(loop, queue, VoraEventLoopEventIn, ignore, nullptr);
         },
         "vora_check failed"},
        {"subscribe In and Out at once",
         [] {
             VoraEventLoop* loop = vora_event_loop_alloc();
             VoraMessageQueue* queue = vora_message_queue_alloc(1, 4);
             // VoraEventLoopEventMask covers both directions at once. This case expects "Fatal
             // Error" rather than a vora_check failure.
             vora_event_loop_subscribe_message_queue(loop, queue, VoraEventLoopEventMask, ignore, nullptr);
         },
         "Fatal Error"},
        {"unsubscribe an object that is not subscribed",
         [] {
             VoraEventLoop* loop = vora_event_loop_alloc();
             VoraMessageQueue* queue = vora_message_queue_alloc(1, 4);
             vora_event_loop_unsubscribe(loop, queue);
         },
         "vora_check failed"},
        {"subscribe from another thread",
         [] {
             from_other_thread([](VoraEventLoop* loop, VoraMessageQueue* queue, VoraEventLoopTimer*) {
                 vora_event_loop_subscribe_message_queue(loop, queue, VoraEventLoopEventIn, ignore, nullptr);
             });
         },
         "vora_check failed"},
        {"run from another thread",
         [] {
             from_other_thread(
                 [](VoraEventLoop* loop, VoraMessageQueue*, VoraEventLoopTimer*) { vora_event_loop_run(loop); });
         },
         "vora_check failed"},
        {"start a timer of the loop from another thread",
         [] {
             from_other_thread([](VoraEventLoop*, VoraMessageQueue*, VoraEventLoopTimer* timer) {
                 vora_event_loop_timer_start(timer, 1);
             });
         },
         "vora_check failed"},
        {"request on a freed timer",
         [] {
             VoraEventLoop* loop = vora_event_loop_alloc();
             VoraEventLoopTimer* timer = vora_event_loop_timer_alloc(loop, note_timer, VoraEventLoopTimerTypeOnce, nullptr);
             vora_event_loop_timer_free(timer);
             vora_event_loop_timer_start(timer, 1);
         },
         "vora_check failed"},
        {"free a loop with an active timer",
         [] {
             VoraEventLoop* loop = vora_event_loop_alloc();
             VoraEventLoopTimer* timer = vora_event_loop_timer_alloc(loop, stop_loop, VoraEventLoopTimerTypeOnce, loop);
             vora_event_loop_timer_start(timer, 1);
             // A second timer, due at 50, is still active when the 1-tick timer stops the run.
             // Freeing the loop with it pending halts, unlike the pending free in
             // FreeingALoopAppliesAPendingTimerFree.
             vora_event_loop_timer_start(
                 vora_event_loop_timer_alloc(loop, note_timer, VoraEventLoopTimerTypeOnce, nullptr), 50);
             vora_event_loop_run(loop);
             vora_event_loop_timer_free(timer);
             vora_event_loop_free(loop);
         },
         "vora_check failed"},
        {"free a running loop",
         [] {
             // Static so the captureless timer callback can reach the loop, which it frees while
             // run is still executing.
             static VoraEventLoop* loop;
             loop = vora_event_loop_alloc();
             vora_event_loop_timer_start(
                 vora_event_loop_timer_alloc(
                     loop, [](void*) { vora_event_loop_free(loop); }, VoraEventLoopTimerTypeOnce, nullptr),
                 1);
             vora_event_loop_run(loop);
         },
         "vora_check failed"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(on_board_halting(c.body), ::testing::ExitedWithCode(host::kExitHalted), c.message);
    }
}
