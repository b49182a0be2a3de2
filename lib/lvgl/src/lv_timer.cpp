// Timers and animations.
#include "lv_internal.h"

namespace {

// Holds the global timer state: the list is singly linked and newest first, because
// lv_timer_create pushes each new timer at the head.
struct TimerState {
    lv_timer_t* head;
    bool deleted_or_created; // the list changed under the running handler
    bool enabled;
    // While this is set, a call to lv_timer_handler made from inside a timer callback returns 1 at
    // once instead of re-entering the scan.
    bool running;
    uint32_t periodic_last;
    uint32_t periodic_wait;
    // Called when a timer is created, resumed or made ready, so the owner of the main loop can run
    // the handler sooner.
    lv_timer_handler_resume_cb_t resume_cb;
    void* resume_data;
};
TimerState timers;

// Returns the ms left until the timer is due, never negative: with period 30, 12 ms elapsed gives
// 18 and 40 ms elapsed gives 0.
uint32_t timer_time_remaining(lv_timer_t* timer) {
    uint32_t elapsed = lv_tick_elaps(timer->last_run);
    return elapsed >= timer->period ? 0 : timer->period - elapsed;
}

// Runs one timer if it is due; true if the list changed meanwhile.
bool timer_exec(lv_timer_t* timer) {
    if(timer->paused) return false;
    if(lv_tick_elaps(timer->last_run) < timer->period) return false;
    timer->last_run = lv_tick_get();
    // A count of -1 is never decremented. A positive count drops before the call, so a count of 3
    // gives three calls and reaches 0 on the third.
    if(timer->repeat_count > 0) timer->repeat_count--;
    // The flag is cleared just before the callback, so the check below sees only list changes the
    // callback made. The function then returns without reading timer again, because the callback
    // may have deleted it.
    timers.deleted_or_created = false;
    if(timer->timer_cb) timer->timer_cb(timer);
    if(timers.deleted_or_created) return true;
    // Once the count is used up, the timer is freed; with auto_delete off it is instead left
    // paused, so the caller's pointer stays valid.
    if(timer->repeat_count == 0) {
        if(timer->auto_delete) {
            lv_timer_delete(timer);
        } else {
            timer->paused = 1;
        }
        return true;
    }
    return false;
}

} // namespace

// Must run before any timer is created, because it clears the list head.
void lv_timer_core_init(void) {
    timers = TimerState{};
    timers.enabled = true;
}

void lv_timer_core_deinit(void) {
    while(timers.head) lv_timer_delete(timers.head);
}

lv_timer_t* lv_timer_create_basic(void) {
    return lv_timer_create(nullptr, LV_DEF_REFR_PERIOD, nullptr);
}

lv_timer_t* lv_timer_create(lv_timer_cb_t timer_xcb, uint32_t period, void* user_data) {
    lv_timer_t* timer = (lv_timer_t*)lv_malloc(sizeof(lv_timer_t));
    timer->period = period;
    timer->timer_cb = timer_xcb;
    timer->repeat_count = -1;
    timer->auto_delete = 1;
    // last_run is set to now, so the first call comes one full period later. Raising the flag
    // below makes a running handler scan restart.
    timer->last_run = lv_tick_get();
    timer->user_data = user_data;
    timer->next = timers.head;
    timers.head = timer;
    timers.deleted_or_created = true;
    if(timers.resume_cb) timers.resume_cb(timers.resume_data);
    return timer;
}

void lv_timer_delete(lv_timer_t* timer) {
    for(lv_timer_t** p = &timers.head; *p; p = &(*p)->next) {
        if(*p == timer) {
            *p = timer->next;
            lv_free(timer);
            timers.deleted_or_created = true;
            return;
        }
    }
}

void lv_timer_pause(lv_timer_t* timer) {
    timer->paused = 1;
}
void lv_timer_resume(lv_timer_t* timer) {
    timer->paused = 0;
    if(timers.resume_cb) timers.resume_cb(timers.resume_data);
}
void lv_timer_set_cb(lv_timer_t* timer, lv_timer_cb_t timer_cb) {
    timer->timer_cb = timer_cb;
}
void lv_timer_set_period(lv_timer_t* timer, uint32_t period) {
    timer->period = period;
}
void lv_timer_ready(lv_timer_t* timer) {
    // Moves last_run back by period + 1 ms so the period has already passed: at tick 1000 with
    // period 30, last_run becomes 969.
    timer->last_run = lv_tick_get() - timer->period - 1;
    if(timers.resume_cb) timers.resume_cb(timers.resume_data);
}
void lv_timer_set_repeat_count(lv_timer_t* timer, int32_t repeat_count) {
    timer->repeat_count = repeat_count;
}
void lv_timer_set_auto_delete(lv_timer_t* timer, bool auto_delete) {
    timer->auto_delete = auto_delete;
}
void lv_timer_set_user_data(lv_timer_t* timer, void* user_data) {
    timer->user_data = user_data;
}
void lv_timer_reset(lv_timer_t* timer) {
    timer->last_run = lv_tick_get();
}
void* lv_timer_get_user_data(lv_timer_t* timer) {
    return timer->user_data;
}
bool lv_timer_get_paused(lv_timer_t* timer) {
    return timer->paused;
}
uint32_t lv_timer_get_period(lv_timer_t* timer) {
    return timer->period;
}
lv_timer_t* lv_timer_get_next(lv_timer_t* timer) {
    // Passing NULL returns the newest timer; each later call steps onward and ends with NULL.
    return timer ? timer->next : timers.head;
}
void lv_timer_enable(bool en) {
    timers.enabled = en;
}
void lv_timer_handler_set_resume_cb(lv_timer_handler_resume_cb_t cb, void* data) {
    timers.resume_cb = cb;
    timers.resume_data = data;
}

uint32_t lv_timer_handler(void) {
    if(!timers.enabled || timers.running) return 1;
    lv_lock();
    timers.running = true;
    // Run every due timer; start over whenever the list changed.
    bool restart;
    // A list change can leave the t->next chain stale, so the scan restarts from the head. Timers
    // that just ran carry fresh last_run stamps and are not due again unless their period is 0.
    do {
        restart = false;
        for(lv_timer_t* t = timers.head; t; t = t->next) {
            if(timer_exec(t)) {
                restart = true;
                break;
            }
        }
    } while(restart);
    // Takes the smallest remaining time over unpaused timers: with timers due in 18 and 5 ms, the
    // result is 5.
    uint32_t time_till_next = LV_NO_TIMER_READY;
    for(lv_timer_t* t = timers.head; t; t = t->next) {
        if(t->paused) continue;
        uint32_t remaining = timer_time_remaining(t);
        if(remaining < time_till_next) time_till_next = remaining;
    }
    timers.running = false;
    lv_unlock();
    return time_till_next;
}

void lv_timer_periodic_handler(void) {
    if(lv_tick_elaps(timers.periodic_last) >= timers.periodic_wait) {
        timers.periodic_wait = lv_timer_handler();
        // LV_NO_TIMER_READY (about 49.7 days in ms) is replaced by the default refresh period, so
        // the handler is polled again soon.
        if(timers.periodic_wait == LV_NO_TIMER_READY) timers.periodic_wait = LV_DEF_REFR_PERIOD;
        timers.periodic_last = lv_tick_get();
    }
}

uint32_t lv_timer_handler_run_in_period(uint32_t period) {
    static uint32_t last_tick = 0;
    if(lv_tick_elaps(last_tick) >= period) {
        last_tick = lv_tick_get();
        return lv_timer_handler();
    }
    return 1;
}

/* ---- Animations ---- */
namespace {

// lv_anim_start returns a pointer into the node's copy of the record, and that pointer stays valid
// until the node is removed.
struct AnimNode {
    lv_anim_t anim;
    AnimNode* next;
};

// The node list is newest first, and one timer steps every node.
struct AnimState {
    AnimNode* head;
    lv_timer_t* timer;
    bool list_changed;
    uint32_t last_timer_run;
};
AnimState anims;

int32_t anim_value(lv_anim_t* a) {
    return a->path_cb ? a->path_cb(a) : lv_anim_path_linear(a);
}

void anim_apply(lv_anim_t* a, int32_t value) {
    a->current_value = value;
    if(a->exec_cb) a->exec_cb(a->var, value);
    if(a->custom_exec_cb) a->custom_exec_cb(a, value);
}

void anim_remove_node(AnimNode* node) {
    for(AnimNode** p = &anims.head; *p; p = &(*p)->next) {
        if(*p == node) {
            *p = node->next;
            break;
        }
    }
    anims.list_changed = true;
    if(node->anim.deleted_cb) node->anim.deleted_cb(&node->anim);
    lv_free(node);
    // With no animations left, the shared timer is paused so the handler stops stepping an empty
    // list.
    if(!anims.head) lv_timer_pause(anims.timer);
}

// Ends a run of the animation; true when the node was removed.
bool anim_ready(AnimNode* node) {
    lv_anim_t* a = &node->anim;
    // At the end of a forward run with playback set, the start and end values swap and duration
    // swaps with playback_duration. For example, 0 to 100 over 300 ms with a 200 ms playback
    // becomes 100 to 0 over 200 ms, with 300 kept in playback_duration.
    if(a->playback_now == 0 && a->playback_duration > 0) {
        a->playback_now = 1;
        a->act_time = -(int32_t)a->playback_delay;
        int32_t tmp = a->start_value;
        a->start_value = a->end_value;
        a->end_value = tmp;
        int32_t d = a->duration;
        a->duration = (int32_t)a->playback_duration;
        a->playback_duration = (uint32_t)d;
        return false;
    }
    if(a->playback_now) {
        a->playback_now = 0;
        int32_t tmp = a->start_value;
        a->start_value = a->end_value;
        a->end_value = tmp;
        int32_t d = a->duration;
        a->duration = (int32_t)a->playback_duration;
        a->playback_duration = (uint32_t)d;
    }
    // The default repeat_cnt of 1 reaches 0 after the first full run. LV_ANIM_REPEAT_INFINITE is
    // never decremented.
    if(a->repeat_cnt > 0 && a->repeat_cnt != LV_ANIM_REPEAT_INFINITE) a->repeat_cnt--;
    if(a->repeat_cnt == 0) {
        if(a->completed_cb) a->completed_cb(a);
        anim_remove_node(node);
        return true;
    }
    a->act_time = -(int32_t)a->repeat_delay;
    return false;
}

void anim_timer_cb(lv_timer_t*) {
    uint32_t elapsed = lv_tick_elaps(anims.last_timer_run);
    anims.last_timer_run = lv_tick_get();
    bool restart;
    // Each animation is stepped once per run, also when the list changes.
    for(AnimNode* n = anims.head; n; n = n->next) n->anim.run_round = 0;
    do {
        restart = false;
        anims.list_changed = false;
        for(AnimNode* n = anims.head; n; n = n->next) {
            lv_anim_t* a = &n->anim;
            if(a->run_round) continue;
            a->run_round = 1;
            int32_t before = a->act_time;
            a->act_time += (int32_t)elapsed;
            if(before < 0 && a->act_time >= 0 && !a->start_cb_called) {
                a->start_cb_called = 1;
                if(a->start_cb) a->start_cb(a);
                if(anims.list_changed) {
                    restart = true;
                    break;
                }
            }
            if(a->act_time >= 0) {
                if(a->act_time > a->duration) a->act_time = a->duration;
                anim_apply(a, anim_value(a));
                if(anims.list_changed) {
                    restart = true;
                    break;
                }
                // anim_ready may free n, so the scan restarts from the head rather than reading
                // n->next.
                if(a->act_time >= a->duration) {
                    anim_ready(n);
                    restart = true;
                    break;
                }
            }
        }
    } while(restart);
}

} // namespace

void lv_anim_core_init(void) {
    anims = AnimState{};
    // lv_timer_core_init must run first, because it clears the timer list this timer joins. The
    // timer stays paused until lv_anim_start resumes it.
    anims.timer = lv_timer_create(anim_timer_cb, LV_DEF_REFR_PERIOD, nullptr);
    lv_timer_pause(anims.timer);
}

void lv_anim_init(lv_anim_t* a) {
    lv_memzero(a, sizeof(*a));
    a->duration = 500;
    a->end_value = 100;
    a->repeat_cnt = 1;
    a->path_cb = lv_anim_path_linear;
}

lv_anim_t* lv_anim_start(const lv_anim_t* a) {
    // Starting again on the same var and exec_cb replaces the earlier animation instead of running
    // both at once.
    if(a->exec_cb) lv_anim_delete(a->var, a->exec_cb);
    AnimNode* node = (AnimNode*)lv_malloc(sizeof(AnimNode));
    node->anim = *a;
    lv_anim_t* n = &node->anim;
    // get_value_cb makes the values relative: if it returns 40, the values 0 and 100 become 40 and
    // 140.
    if(n->get_value_cb) {
        int32_t v = n->get_value_cb(n);
        n->start_value += v;
        n->end_value += v;
    }
    n->current_value = n->start_value;
    n->run_round = 1; // not stepped in a run that is going on
    n->start_cb_called = 0;
    // With no delay, start_cb is marked as called here and invoked after the node is linked, so
    // the stepping loop never calls it again.
    if(n->act_time >= 0 && n->start_cb) {
        n->start_cb_called = 1;
    }
    if(n->early_apply) anim_apply(n, n->start_value);
    node->next = anims.head;
    anims.head = node;
    anims.list_changed = true;
    // If the timer was paused, the stamp is reset so the first step does not count the idle time.
    if(lv_timer_get_paused(anims.timer)) anims.last_timer_run = lv_tick_get();
    lv_timer_resume(anims.timer);
    if(n->act_time >= 0 && n->start_cb) n->start_cb(n);
    return n;
}

bool lv_anim_delete(void* var, lv_anim_exec_xcb_t exec_cb) {
    bool deleted = false;
    AnimNode* n = anims.head;
    while(n) {
        AnimNode* next = n->next;
        // A NULL var or exec_cb matches anything. next is saved first because anim_remove_node
        // frees n.
        if((!var || n->anim.var == var) && (!exec_cb || n->anim.exec_cb == exec_cb)) {
            anim_remove_node(n);
            deleted = true;
        }
        n = next;
    }
    return deleted;
}

void lv_anim_delete_all(void) {
    while(anims.head) anim_remove_node(anims.head);
}

lv_anim_t* lv_anim_get(void* var, lv_anim_exec_xcb_t exec_cb) {
    for(AnimNode* n = anims.head; n; n = n->next) {
        if(n->anim.var == var && (!exec_cb || n->anim.exec_cb == exec_cb)) return &n->anim;
    }
    return nullptr;
}

uint16_t lv_anim_count_running(void) {
    uint16_t count = 0;
    for(AnimNode* n = anims.head; n; n = n->next) count++;
    return count;
}

lv_timer_t* lv_anim_get_timer(void) {
    return anims.timer;
}

uint32_t lv_anim_speed_clamped(uint32_t speed, uint32_t min_time, uint32_t max_time) {
    LV_UNUSED(min_time);
    LV_UNUSED(max_time);
    return speed;
}
uint32_t lv_anim_speed(uint32_t speed) {
    return speed;
}

namespace {
// Progress 0..1024 of the animation.
int32_t anim_progress(const lv_anim_t* a) {
    // A duration of zero or less counts as finished. Otherwise act_time is clamped to 0..duration
    // and scaled: 150 of 300 gives 512.
    if(a->duration <= 0) return LV_ANIM_RESOLUTION;
    int32_t t = LV_CLAMP(0, a->act_time, a->duration);
    return (int32_t)(((int64_t)t * LV_ANIM_RESOLUTION) / a->duration);
}
int32_t anim_map(const lv_anim_t* a, int32_t step) {
    // The product is computed in 64 bits: 0 to 100 at step 512 gives 50, and 100 to 0 gives 100 +
    // (-51200 >> 10) = 50.
    return a->start_value + (int32_t)(((int64_t)(a->end_value - a->start_value) * step) >> LV_ANIM_RES_SHIFT);
}
} // namespace

int32_t lv_anim_path_linear(const lv_anim_t* a) {
    return anim_map(a, anim_progress(a));
}
int32_t lv_anim_path_ease_in(const lv_anim_t* a) {
    // Cubic: progress 512 becomes 512^3 / 1024^2 = 128, so 0 to 100 reads 12 at the halfway point.
    int64_t t = anim_progress(a);
    return anim_map(a, (int32_t)(t * t * t / (LV_ANIM_RESOLUTION * LV_ANIM_RESOLUTION)));
}
int32_t lv_anim_path_ease_out(const lv_anim_t* a) {
    int64_t t = LV_ANIM_RESOLUTION - anim_progress(a);
    return anim_map(a, (int32_t)(LV_ANIM_RESOLUTION - t * t * t / (LV_ANIM_RESOLUTION * LV_ANIM_RESOLUTION)));
}
int32_t lv_anim_path_ease_in_out(const lv_anim_t* a) {
    int64_t t = anim_progress(a);
    int64_t v;
    // Each half is cubic and scaled by 4 so the halves meet: progress 256 gives 64, and progress
    // 512 gives 1024 - 4*128 = 512.
    if(t < LV_ANIM_RESOLUTION / 2) {
        v = 4 * t * t * t / (LV_ANIM_RESOLUTION * LV_ANIM_RESOLUTION);
    } else {
        int64_t u = LV_ANIM_RESOLUTION - t;
        v = LV_ANIM_RESOLUTION - 4 * u * u * u / (LV_ANIM_RESOLUTION * LV_ANIM_RESOLUTION);
    }
    return anim_map(a, (int32_t)v);
}
int32_t lv_anim_path_step(const lv_anim_t* a) {
    return a->act_time >= a->duration ? a->end_value : a->start_value;
}
