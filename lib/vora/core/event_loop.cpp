/*
 * Runs an event loop on a single thread, which sleeps on bits in its kernel notification slot and
 * wakes for subscribed objects, timers, a fixed tick and custom events. An object reaches the loop
 * through the VoraEventLoopLink inside it: a notify queues the subscribed item on the waiting
 * list, and process_waiting drains one item per wake. Callers only queue timer starts, stops and
 * frees; the loop applies them, so the sorted timer list changes on the loop's thread alone.
 */
#include "vora/core/event_loop.h"

#include "kernel/kn.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"
#include "vora/core/thread.h"

#define TAG "VoraEventLoop"

// Wake-up flags in the owner's notification slot 2 (slot 1: thread flags).
#define VORA_EVENT_LOOP_NOTIFY_SLOT 2U
// Bits that raise_flag sets; run wakes on any of VoraEventLoopFlagAll.
#define VoraEventLoopFlagEvent 0x01U
#define VoraEventLoopFlagStop 0x02U
#define VoraEventLoopFlagTimer 0x04U
#define VoraEventLoopFlagPending 0x08U
#define VoraEventLoopFlagCustom 0x10U
#define VoraEventLoopFlagAll 0x1FU

typedef enum { VoraEventLoopStateStopped = 0, VoraEventLoopStateRunning = 1 } VoraEventLoopState;

typedef enum {
    VoraEventLoopTimerRequestNone = 0,
    VoraEventLoopTimerRequestStart = 1,
    VoraEventLoopTimerRequestStop = 2,
    VoraEventLoopTimerRequestFree = 3,
} VoraEventLoopTimerRequest;

typedef enum { ProcessComplete, ProcessIncomplete, ProcessFreeLater } ProcessResult;

// One subscription, holding an object, a direction and its callback; it stays in the loop's map
// and, while notified, sits on the waiting list.
struct VoraEventLoopItem {
    VoraEventLoop* owner; // null once condemned
    VoraEventLoopEvent event;
    void* object;
    const VoraEventLoopContract* contract;
    VoraEventLoopEventCallback callback;
    void* callback_context;
    VoraEventLoopItem* map_next; // the loop's object map
    VoraEventLoopItem* wait_next; // waiting list
    bool waiting;
};

// The public calls set only request and next_interval, while active, interval and start_time
// change when apply_timer_requests or process_expired_timer runs on the owner thread.
struct VoraEventLoopTimer {
    VoraEventLoop* owner;
    VoraEventLoopTimerCallback callback;
    void* context;
    uint32_t interval;
    uint32_t start_time;
    uint32_t next_interval;
    VoraEventLoopTimer* list_next; // active timers by remaining time
    VoraEventLoopTimer* queue_next; // timers with a pending request
    bool in_list;
    bool in_queue;
    VoraEventLoopTimerRequest request;
    bool active;
    bool periodic;
};

struct VoraEventLoop {
    VoraThreadId thread_id;
    VoraEventLoopState state;
    // The item whose callback is running, so that unsubscribe defers freeing it.
    VoraEventLoopItem* current_item;
    // Despite its name, a singly linked list that is searched linearly.
    VoraEventLoopItem* tree;
    VoraEventLoopItem* waiting_head;
    VoraEventLoopItem* waiting_tail;
    VoraEventLoopTimer* timer_list;
    VoraEventLoopTimer* timer_queue_head;
    VoraEventLoopTimer* timer_queue_tail;
    struct {
        uint32_t interval;
        uint32_t prev_time;
        VoraEventLoopTickCallback callback;
        void* callback_context;
    } tick;
    struct {
        uint32_t events;
        VoraEventLoopCustomCallback callback;
        void* context;
    } custom;
};

// ----- Helpers -----------------------------------------------------------------

static void check_owner(const VoraEventLoop* loop) {
    vora_check(loop);
    vora_check(loop->thread_id == vora_thread_get_current_id());
}

// Bits are OR-ed into the slot, so several raises before the loop wakes merge into one wake; from
// an interrupt the ISR variant is used and a context switch is requested if one is due.
static void raise_flag(VoraEventLoop* loop, uint32_t flag) {
    KnTask* owner = (KnTask*)loop->thread_id;
    if(kn_in_isr()) {
        bool switch_needed = false;
        kn_notify_from_isr(owner, VORA_EVENT_LOOP_NOTIFY_SLOT, flag, KnNotifySetBits, &switch_needed);
        kn_yield_from_isr(switch_needed);
    } else {
        kn_notify(owner, VORA_EVENT_LOOP_NOTIFY_SLOT, flag, KnNotifySetBits);
    }
}

static void waiting_append(VoraEventLoop* loop, VoraEventLoopItem* item) {
    item->wait_next = nullptr;
    if(loop->waiting_tail) {
        loop->waiting_tail->wait_next = item;
    } else {
        loop->waiting_head = item;
    }
    loop->waiting_tail = item;
    item->waiting = true;
}

static void waiting_remove(VoraEventLoop* loop, VoraEventLoopItem* item) {
    if(!item->waiting) return;
    VoraEventLoopItem* previous = nullptr;
    for(VoraEventLoopItem* cursor = loop->waiting_head; cursor; cursor = cursor->wait_next) {
        if(cursor == item) {
            if(previous) {
                previous->wait_next = item->wait_next;
            } else {
                loop->waiting_head = item->wait_next;
            }
            if(loop->waiting_tail == item) loop->waiting_tail = previous;
            break;
        }
        previous = cursor;
    }
    item->waiting = false;
    item->wait_next = nullptr;
}

// The waiting mark keeps an item on the list only once however often it is notified; the wake flag
// is raised after the critical section ends.
static void item_notify(VoraEventLoopItem* item) {
    VoraEventLoop* loop;
    VORA_CRITICAL_ENTER();
    loop = item->owner;
    vora_check(loop);
    if(!item->waiting) waiting_append(loop, item);
    VORA_CRITICAL_EXIT();
    raise_flag(loop, VoraEventLoopFlagEvent);
}

static uint32_t elapsed_since(uint32_t start) {
    // Unsigned subtraction gives the right difference across tick wrap-around: start 0xFFFFFFF0
    // and now 0x10 give 0x20.
    return vora_get_tick() - start;
}

static uint32_t timer_remaining(const VoraEventLoopTimer* timer) {
    uint32_t elapsed = elapsed_since(timer->start_time);
    // An overdue timer reports 0 instead of wrapping around.
    return elapsed >= timer->interval ? 0 : timer->interval - elapsed;
}

// ----- Link notification -------------------------------------------------------

void vora_event_loop_link_notify(VoraEventLoopLink* link, VoraEventLoopEvent event) {
    vora_check(link);
    // Only the bare In and Out directions are accepted here; anything else stops the system.
    if(event != VoraEventLoopEventIn && event != VoraEventLoopEventOut) vora_crash();
    VoraEventLoopItem* const* slot = event == VoraEventLoopEventIn ? &link->item_in : &link->item_out;
    // Links are made and broken by the loop's own thread inside critical
    // sections, and a new subscription reads the object's level itself: a
    // link found empty has no one to tell, just as it would inside one. Most
    // objects never have a loop behind them, and skip the critical section.
    if(*slot == nullptr) return;
    VORA_CRITICAL_ENTER();
    VoraEventLoopItem* item = *slot;
    if(item) item_notify(item);
    VORA_CRITICAL_EXIT();
}

// ----- Loop ----------------------------------------------------------------------

static bool loop_signal(uint32_t signal, void*, void* context) {
    if(signal == VoraSignalExit) {
        vora_event_loop_stop((VoraEventLoop*)context);
        return true;
    }
    return false;
}

VoraEventLoop* vora_event_loop_alloc(void) {
    VoraThread* thread = vora_thread_get_current();
    vora_check(thread);
    VoraEventLoop* loop = (VoraEventLoop*)vora_malloc(sizeof(VoraEventLoop));
    loop->thread_id = vora_thread_get_current_id();
    // Clears the current thread's slot, so flags left over from an earlier loop do not wake this
    // one.
    kn_notify_state_clear(nullptr, VORA_EVENT_LOOP_NOTIFY_SLOT);
    kn_notify_value_clear(nullptr, VORA_EVENT_LOOP_NOTIFY_SLOT, 0xFFFFFFFFU);
    // A signal handler that is already there is kept; free removes only the one this loop
    // installed.
    if(!vora_thread_get_signal_callback(thread)) vora_thread_set_signal_callback(thread, loop_signal, loop);
    return loop;
}

static void apply_timer_requests(VoraEventLoop* loop);

void vora_event_loop_free(VoraEventLoop* loop) {
    check_owner(loop);
    // Freeing needs a stopped loop with no subscriptions and no active timers; queued timer
    // requests are applied first, so timers already freed or stopped no longer count.
    vora_check(loop->state == VoraEventLoopStateStopped);
    VoraThread* thread = vora_thread_get_current();
    if(vora_thread_get_signal_callback(thread) == loop_signal && vora_thread_get_signal_context(thread) == loop) {
        vora_thread_set_signal_callback(thread, nullptr, nullptr);
    }
    apply_timer_requests(loop);
    vora_check(loop->timer_list == nullptr);
    vora_check(loop->waiting_head == nullptr);
    vora_check(loop->tree == nullptr);
    // Wake flags still pending are only logged.
    uint32_t flags = kn_notify_value_clear(nullptr, VORA_EVENT_LOOP_NOTIFY_SLOT, 0xFFFFFFFFU);
    kn_notify_state_clear(nullptr, VORA_EVENT_LOOP_NOTIFY_SLOT);
    if(flags) {
        VORA_LOG_D(TAG, "Some events were not processed: 0x%lx", (unsigned long)flags);
    }
    vora_free(loop);
}

// Only raises a flag, so it may be called from another thread or an interrupt; the loop returns at
// its next wake, before it handles any other flag.
void vora_event_loop_stop(VoraEventLoop* loop) {
    vora_check(loop);
    raise_flag(loop, VoraEventLoopFlagStop);
}

// ----- Subscriptions ---------------------------------------------------------------

static VoraEventLoopItem* map_find(VoraEventLoop* loop, void* object) {
    for(VoraEventLoopItem* item = loop->tree; item; item = item->map_next) {
        if(item->object == object) return item;
    }
    return nullptr;
}

static void map_remove(VoraEventLoop* loop, VoraEventLoopItem* item) {
    for(VoraEventLoopItem** link = &loop->tree; *link; link = &(*link)->map_next) {
        if(*link == item) {
            *link = item->map_next;
            item->map_next = nullptr;
            return;
        }
    }
    // Removing an item that is not in the map stops the system.
    vora_crash();
}

static void subscribe(
    VoraEventLoop* loop,
    const VoraEventLoopContract* contract,
    void* object,
    VoraEventLoopEvent event,
    VoraEventLoopEventCallback callback,
    void* context) {
    check_owner(loop);
    vora_check(object);
    vora_check(callback);
    uint32_t direction = event & VoraEventLoopEventMask;
    if(direction != VoraEventLoopEventIn && direction != VoraEventLoopEventOut) vora_crash();

    VoraEventLoopItem* item = (VoraEventLoopItem*)vora_malloc(sizeof(VoraEventLoopItem));
    item->owner = loop;
    item->event = event;
    item->object = object;
    item->contract = contract;
    item->callback = callback;
    item->callback_context = context;

    bool queue_now = false;
    VORA_CRITICAL_ENTER();
    // An object may be subscribed only once per loop, and each link holds one item per direction.
    vora_check(map_find(loop, object) == nullptr);
    item->map_next = loop->tree;
    loop->tree = item;
    VoraEventLoopLink* link = contract->get_link(object);
    VoraEventLoopItem** slot = direction == VoraEventLoopEventIn ? &link->item_in : &link->item_out;
    vora_check(*slot == nullptr);
    *slot = item;
    // A level subscription whose condition already holds is queued at once, since no notification
    // will come for a state already reached.
    if(!(event & VoraEventLoopEventFlagEdge) && contract->get_level(object, (VoraEventLoopEvent)direction)) {
        queue_now = true;
    }
    VORA_CRITICAL_EXIT();
    if(queue_now) item_notify(item);
}

void vora_event_loop_subscribe_message_queue(
    VoraEventLoop* loop,
    VoraMessageQueue* queue,
    VoraEventLoopEvent event,
    VoraEventLoopEventCallback callback,
    void* context) {
    subscribe(loop, &vora_message_queue_event_loop_contract, queue, event, callback, context);
}

void vora_event_loop_subscribe_stream_buffer(
    VoraEventLoop* loop,
    VoraStreamBuffer* stream,
    VoraEventLoopEvent event,
    VoraEventLoopEventCallback callback,
    void* context) {
    subscribe(loop, &vora_stream_buffer_event_loop_contract, stream, event, callback, context);
}

void vora_event_loop_subscribe_semaphore(
    VoraEventLoop* loop,
    VoraSemaphore* semaphore,
    VoraEventLoopEvent event,
    VoraEventLoopEventCallback callback,
    void* context) {
    subscribe(loop, &vora_semaphore_event_loop_contract, semaphore, event, callback, context);
}

void vora_event_loop_unsubscribe(VoraEventLoop* loop, void* object) {
    check_owner(loop);
    vora_check(object);
    VoraEventLoopItem* release = nullptr;
    VORA_CRITICAL_ENTER();
    VoraEventLoopItem* item = map_find(loop, object);
    vora_check(item && item->owner == loop);
    map_remove(loop, item);
    VoraEventLoopLink* link = item->contract->get_link(object);
    VoraEventLoopItem** slot =
        (item->event & VoraEventLoopEventMask) == VoraEventLoopEventIn ? &link->item_in : &link->item_out;
    vora_check(*slot == item);
    *slot = nullptr;
    waiting_remove(loop, item);
    // An item whose callback is running is not freed here; clearing its owner tells
    // process_waiting to free it once the callback returns.
    if(item == loop->current_item) {
        item->owner = nullptr; // released once its callback returns
    } else {
        release = item;
    }
    VORA_CRITICAL_EXIT();
    vora_free(release);
}

// ----- Processing ------------------------------------------------------------------

static void process_waiting(VoraEventLoop* loop) {
    VoraEventLoopItem* item;
    VORA_CRITICAL_ENTER();
    item = loop->waiting_head;
    if(item) {
        loop->waiting_head = item->wait_next;
        if(!loop->waiting_head) loop->waiting_tail = nullptr;
        item->wait_next = nullptr;
        item->waiting = false;
    }
    VORA_CRITICAL_EXIT();
    if(!item) return;

    // A once-only item is unsubscribed before its callback runs; because current_item is set, that
    // only clears owner, so the item outlives the callback and is then freed as ProcessFreeLater.
    if(item->event & VoraEventLoopEventFlagOnce) {
        loop->current_item = item;
        vora_event_loop_unsubscribe(loop, item->object);
    }

    loop->current_item = item;
    ProcessResult result;
    VoraEventLoopEvent direction = (VoraEventLoopEvent)(item->event & VoraEventLoopEventMask);
    if(item->event & VoraEventLoopEventFlagEdge) {
        item->callback(item->object, item->callback_context);
        result = ProcessComplete;
    } else if(!item->contract->get_level(item->object, direction)) {
        result = ProcessComplete;
    } else {
        item->callback(item->object, item->callback_context);
        // If the level still holds after the callback, the item goes to the back of the list, so
        // one busy object cannot starve the others.
        bool still = item->owner && item->contract->get_level(item->object, direction);
        result = still ? ProcessIncomplete : ProcessComplete;
    }
    loop->current_item = nullptr;
    if(item->owner == nullptr) result = ProcessFreeLater;

    switch(result) {
    case ProcessComplete:
        break;
    case ProcessIncomplete:
        item_notify(item);
        break;
    case ProcessFreeLater:
        vora_free(item);
        break;
    }

    if(loop->waiting_head) raise_flag(loop, VoraEventLoopFlagEvent);
}

static void timer_list_remove(VoraEventLoop* loop, VoraEventLoopTimer* timer) {
    if(!timer->in_list) return;
    for(VoraEventLoopTimer** link = &loop->timer_list; *link; link = &(*link)->list_next) {
        if(*link == timer) {
            *link = timer->list_next;
            break;
        }
    }
    timer->list_next = nullptr;
    timer->in_list = false;
}

// Equal remaining times expire in the order they were scheduled.
static void timer_list_insert(VoraEventLoop* loop, VoraEventLoopTimer* timer) {
    // Remaining times are worked out from the current tick at every comparison.
    uint32_t remaining = timer_remaining(timer);
    VoraEventLoopTimer** link = &loop->timer_list;
    while(*link && timer_remaining(*link) <= remaining) link = &(*link)->list_next;
    timer->list_next = *link;
    *link = timer;
    timer->in_list = true;
}

static void timer_queue_remove(VoraEventLoop* loop, VoraEventLoopTimer* timer) {
    if(!timer->in_queue) return;
    VoraEventLoopTimer* previous = nullptr;
    for(VoraEventLoopTimer* cursor = loop->timer_queue_head; cursor; cursor = cursor->queue_next) {
        if(cursor == timer) {
            if(previous) {
                previous->queue_next = timer->queue_next;
            } else {
                loop->timer_queue_head = timer->queue_next;
            }
            if(loop->timer_queue_tail == timer) loop->timer_queue_tail = previous;
            break;
        }
        previous = cursor;
    }
    timer->queue_next = nullptr;
    timer->in_queue = false;
}

// Applies queued requests in order, taking each timer out of the active list first, so a start
// restarts it from now with next_interval.
static void apply_timer_requests(VoraEventLoop* loop) {
    while(loop->timer_queue_head) {
        VoraEventLoopTimer* timer = loop->timer_queue_head;
        timer_queue_remove(loop, timer);
        if(timer->active) timer_list_remove(loop, timer);
        switch(timer->request) {
        case VoraEventLoopTimerRequestStart:
            timer->active = true;
            timer->interval = timer->next_interval;
            timer->start_time = vora_get_tick();
            timer->request = VoraEventLoopTimerRequestNone;
            timer_list_insert(loop, timer);
            break;
        case VoraEventLoopTimerRequestStop:
            timer->active = false;
            timer->request = VoraEventLoopTimerRequestNone;
            break;
        case VoraEventLoopTimerRequestFree:
            vora_free(timer);
            break;
        default:
            // A queued timer always carries a request, so anything else stops the system.
            vora_crash();
        }
    }
}

// Checks only the head of the list, the soonest deadline, so at most one timer fires per pass; a
// timer with a stop or free queued does not fire.
static bool process_expired_timer(VoraEventLoop* loop) {
    VoraEventLoopTimer* timer = loop->timer_list;
    if(!timer) return false;
    if(elapsed_since(timer->start_time) < timer->interval) return false;
    if(timer->request == VoraEventLoopTimerRequestStop || timer->request == VoraEventLoopTimerRequestFree) {
        return false;
    }
    timer_list_remove(loop, timer);
    if(timer->periodic) {
        const uint32_t interval = timer->interval ? timer->interval : 1; // a zero period fires at each pass
        // Missed periods are skipped, not replayed: with interval 100, start 0 and now 350 there
        // are 3 periods, so start becomes 300 and the next firing is 50 ticks away. With a zero
        // interval the start time stays put, so the timer is due on every pass.
        uint32_t periods = elapsed_since(timer->start_time) / interval;
        timer->start_time += periods * timer->interval;
        timer_list_insert(loop, timer);
    } else {
        timer->active = false;
    }
    // The callback runs after the timer is rescheduled or made inactive, so it may queue a stop, a
    // restart or a free for its own timer.
    timer->callback(timer->context);
    return true;
}

static void process_tick(VoraEventLoop* loop) {
    if(!loop->tick.callback) return;
    if(elapsed_since(loop->tick.prev_time) < loop->tick.interval) return;
    // Advancing by one interval, not up to now, lets a late tick catch up at one call per pass.
    loop->tick.prev_time += loop->tick.interval;
    loop->tick.callback(loop->tick.callback_context);
}

// Sleeps until the soonest timer or tick is due, or forever when there is neither.
static uint32_t next_timeout(VoraEventLoop* loop) {
    uint32_t timeout = VoraWaitForever;
    if(loop->timer_list) timeout = timer_remaining(loop->timer_list);
    if(loop->tick.callback) {
        uint32_t elapsed = elapsed_since(loop->tick.prev_time);
        uint32_t to_tick = elapsed >= loop->tick.interval ? 0 : loop->tick.interval - elapsed;
        if(to_tick < timeout) timeout = to_tick;
    }
    return timeout;
}

void vora_event_loop_run(VoraEventLoop* loop) {
    check_owner(loop);
    // The tick phase restarts each time the loop runs.
    if(loop->tick.callback) loop->tick.prev_time = vora_get_tick();
    loop->state = VoraEventLoopStateRunning;
    for(;;) {
        uint32_t flags = 0;
        // Woken either by flags or by the timeout; in both cases the timer and tick check below
        // runs.
        if(kn_notify_wait(VORA_EVENT_LOOP_NOTIFY_SLOT, 0, VoraEventLoopFlagAll, &flags, next_timeout(loop))) {
            if(flags & VoraEventLoopFlagStop) {
                loop->state = VoraEventLoopStateStopped;
                return;
            }
            if(flags & VoraEventLoopFlagEvent) process_waiting(loop);
            if(flags & VoraEventLoopFlagTimer) apply_timer_requests(loop);
            if((flags & VoraEventLoopFlagCustom) && loop->custom.callback) {
                uint32_t events;
                VORA_CRITICAL_ENTER();
                events = loop->custom.events;
                loop->custom.events = 0;
                VORA_CRITICAL_EXIT();
                loop->custom.callback(events, loop->custom.context);
            }
        }
        // A timer that fires takes this pass; the tick waits for the next one, whose timeout is
        // then 0.
        if(!process_expired_timer(loop)) process_tick(loop);
    }
}

// ----- Timers ------------------------------------------------------------------------

VoraEventLoopTimer* vora_event_loop_timer_alloc(
    VoraEventLoop* loop,
    VoraEventLoopTimerCallback callback,
    VoraEventLoopTimerType type,
    void* context) {
    check_owner(loop);
    vora_check(callback);
    vora_check(type == VoraEventLoopTimerTypeOnce || type == VoraEventLoopTimerTypePeriodic);
    // Only owner, callback, context and periodic are set, and the timer stays inactive until a
    // start is applied.
    VoraEventLoopTimer* timer = (VoraEventLoopTimer*)vora_malloc(sizeof(VoraEventLoopTimer));
    timer->owner = loop;
    timer->callback = callback;
    timer->context = context;
    timer->periodic = type == VoraEventLoopTimerTypePeriodic;
    return timer;
}

static void queue_request(VoraEventLoopTimer* timer, VoraEventLoopTimerRequest request) {
    vora_check(timer);
    VoraEventLoop* loop = timer->owner;
    check_owner(loop);
    vora_check(timer->request != VoraEventLoopTimerRequestFree);
    // Queueing again replaces the timer's request and moves it to the back; after a free, no
    // further request is accepted.
    if(timer->request != VoraEventLoopTimerRequestNone) timer_queue_remove(loop, timer);
    timer->request = request;
    timer->queue_next = nullptr;
    if(loop->timer_queue_tail) {
        loop->timer_queue_tail->queue_next = timer;
    } else {
        loop->timer_queue_head = timer;
    }
    loop->timer_queue_tail = timer;
    timer->in_queue = true;
    raise_flag(loop, VoraEventLoopFlagTimer);
}

void vora_event_loop_timer_free(VoraEventLoopTimer* timer) {
    queue_request(timer, VoraEventLoopTimerRequestFree);
}

void vora_event_loop_timer_start(VoraEventLoopTimer* timer, uint32_t interval) {
    vora_check(timer);
    timer->next_interval = interval;
    queue_request(timer, VoraEventLoopTimerRequestStart);
}

void vora_event_loop_timer_restart(VoraEventLoopTimer* timer) {
    vora_check(timer);
    // A start still waiting in the queue carries the interval to restart
    // with; the applied one is older (0 before the first start).
    if(timer->request != VoraEventLoopTimerRequestStart) timer->next_interval = timer->interval;
    queue_request(timer, VoraEventLoopTimerRequestStart);
}

void vora_event_loop_timer_stop(VoraEventLoopTimer* timer) {
    queue_request(timer, VoraEventLoopTimerRequestStop);
}

// Worked out from the last applied start and interval, whether or not the timer is active.
uint32_t vora_event_loop_timer_get_remaining_time(const VoraEventLoopTimer* timer) {
    vora_check(timer);
    return timer_remaining(timer);
}

uint32_t vora_event_loop_timer_get_interval(const VoraEventLoopTimer* timer) {
    vora_check(timer);
    return timer->interval;
}

// Shows applied requests only: right after vora_event_loop_timer_start, before the loop has run,
// this is still false.
bool vora_event_loop_timer_is_running(const VoraEventLoopTimer* timer) {
    vora_check(timer);
    return timer->active;
}

// ----- Tick and custom events ------------------------------------------------------

void vora_event_loop_tick_set(
    VoraEventLoop* loop,
    uint32_t interval,
    VoraEventLoopTickCallback callback,
    void* context) {
    check_owner(loop);
    // A null callback turns the tick off; with a callback set, the interval must be at least 1.
    vora_check(!callback || interval > 0);
    loop->tick.interval = interval;
    loop->tick.callback = callback;
    loop->tick.callback_context = context;
    loop->tick.prev_time = vora_get_tick();
}

void vora_event_loop_set_custom_event_callback(
    VoraEventLoop* loop,
    VoraEventLoopCustomCallback callback,
    void* context) {
    check_owner(loop);
    vora_check(callback);
    loop->custom.callback = callback;
    loop->custom.context = context;
    // Events set before any callback existed are delivered now.
    if(loop->custom.events) raise_flag(loop, VoraEventLoopFlagCustom);
}

void vora_event_loop_set_custom_event(VoraEventLoop* loop, uint32_t events) {
    vora_check(loop);
    VORA_CRITICAL_ENTER();
    // Events build up by OR until the loop takes them and zeroes them, so several calls may reach
    // the callback as a single set.
    loop->custom.events |= events;
    VORA_CRITICAL_EXIT();
    raise_flag(loop, VoraEventLoopFlagCustom);
}
