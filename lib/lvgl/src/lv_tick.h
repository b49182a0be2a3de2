#pragma once
/* Time base, timers and animations. */
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Tick ---- */
typedef uint32_t (*lv_tick_get_cb_t)(void);
typedef void (*lv_delay_cb_t)(uint32_t ms);
/* The millisecond counter the toolkit reads (without one, lv_tick_inc feeds it). */
void lv_tick_set_cb(lv_tick_get_cb_t cb);
void lv_delay_set_cb(lv_delay_cb_t cb);
void lv_tick_inc(uint32_t tick_period);
uint32_t lv_tick_get(void);
uint32_t lv_tick_elaps(uint32_t prev_tick);
void lv_delay_ms(uint32_t ms);

/* ---- Timers ---- */
#define LV_NO_TIMER_READY 0xFFFFFFFFU
typedef void (*lv_timer_cb_t)(lv_timer_t* timer);
typedef void (*lv_timer_handler_resume_cb_t)(void* data);

/* A timer calls its callback every period ms; repeat_count -1 repeats forever,
 * otherwise the timer deletes itself after that many calls. */
lv_timer_t* lv_timer_create(lv_timer_cb_t timer_xcb, uint32_t period, void* user_data);
lv_timer_t* lv_timer_create_basic(void);
void lv_timer_delete(lv_timer_t* timer);
void lv_timer_pause(lv_timer_t* timer);
void lv_timer_resume(lv_timer_t* timer);
void lv_timer_set_cb(lv_timer_t* timer, lv_timer_cb_t timer_cb);
void lv_timer_set_period(lv_timer_t* timer, uint32_t period);
/* Due at the next run of the handler. */
void lv_timer_ready(lv_timer_t* timer);
void lv_timer_set_repeat_count(lv_timer_t* timer, int32_t repeat_count);
void lv_timer_set_auto_delete(lv_timer_t* timer, bool auto_delete);
void lv_timer_set_user_data(lv_timer_t* timer, void* user_data);
void lv_timer_reset(lv_timer_t* timer);
void* lv_timer_get_user_data(lv_timer_t* timer);
bool lv_timer_get_paused(lv_timer_t* timer);
uint32_t lv_timer_get_period(lv_timer_t* timer);
lv_timer_t* lv_timer_get_next(lv_timer_t* timer);
void lv_timer_enable(bool en);
/* Runs every due timer under the toolkit lock; returns ms until the next one
 * is due (LV_NO_TIMER_READY when none). */
uint32_t lv_timer_handler(void);
/* Runs lv_timer_handler when the time it asked for last has passed. */
void lv_timer_periodic_handler(void);
uint32_t lv_timer_handler_run_in_period(uint32_t period);
void lv_timer_handler_set_resume_cb(lv_timer_handler_resume_cb_t cb, void* data);

/* ---- Animations ---- */
typedef int32_t (*lv_anim_path_cb_t)(const lv_anim_t* a);
typedef void (*lv_anim_exec_xcb_t)(void* var, int32_t value);
typedef void (*lv_anim_custom_exec_cb_t)(lv_anim_t* a, int32_t value);
typedef void (*lv_anim_completed_cb_t)(lv_anim_t* a);
typedef void (*lv_anim_start_cb_t)(lv_anim_t* a);
typedef int32_t (*lv_anim_get_value_cb_t)(lv_anim_t* a);
typedef void (*lv_anim_deleted_cb_t)(lv_anim_t* a);

#define LV_ANIM_REPEAT_INFINITE 0xFFFFFFFFU
#define LV_ANIM_PLAYTIME_INFINITE 0xFFFFFFFFU
#define LV_ANIM_RESOLUTION 1024
#define LV_ANIM_RES_SHIFT 10

/* An animation moves an integer from start_value to end_value over duration
 * ms after delay ms, calling exec_cb with each new value. lv_anim_start copies
 * the record, so a local one may be set up and started. */
struct _lv_anim_t {
    void* var;
    lv_anim_exec_xcb_t exec_cb;
    lv_anim_custom_exec_cb_t custom_exec_cb;
    lv_anim_start_cb_t start_cb;
    lv_anim_completed_cb_t completed_cb;
    lv_anim_deleted_cb_t deleted_cb;
    lv_anim_get_value_cb_t get_value_cb;
    void* user_data;
    lv_anim_path_cb_t path_cb;
    int32_t start_value;
    int32_t current_value;
    int32_t end_value;
    int32_t duration;
    int32_t act_time;
    uint32_t playback_delay;
    uint32_t playback_duration;
    uint32_t repeat_delay;
    uint32_t repeat_cnt;
    uint32_t last_timer_run;
    uint8_t playback_now : 1;
    uint8_t run_round : 1;
    uint8_t start_cb_called : 1;
    uint8_t early_apply : 1;
};

void lv_anim_init(lv_anim_t* a);
static inline void lv_anim_set_var(lv_anim_t* a, void* var) {
    a->var = var;
}
static inline void lv_anim_set_exec_cb(lv_anim_t* a, lv_anim_exec_xcb_t exec_cb) {
    a->exec_cb = exec_cb;
}
static inline void lv_anim_set_custom_exec_cb(lv_anim_t* a, lv_anim_custom_exec_cb_t exec_cb) {
    a->custom_exec_cb = exec_cb;
}
static inline void lv_anim_set_duration(lv_anim_t* a, uint32_t duration) {
    a->duration = (int32_t)duration;
}
static inline void lv_anim_set_delay(lv_anim_t* a, uint32_t delay) {
    a->act_time = -(int32_t)delay;
}
static inline void lv_anim_set_values(lv_anim_t* a, int32_t start, int32_t end) {
    a->start_value = start;
    a->current_value = start;
    a->end_value = end;
}
static inline void lv_anim_set_path_cb(lv_anim_t* a, lv_anim_path_cb_t path_cb) {
    a->path_cb = path_cb;
}
static inline void lv_anim_set_start_cb(lv_anim_t* a, lv_anim_start_cb_t start_cb) {
    a->start_cb = start_cb;
}
static inline void lv_anim_set_get_value_cb(lv_anim_t* a, lv_anim_get_value_cb_t get_value_cb) {
    a->get_value_cb = get_value_cb;
}
static inline void lv_anim_set_completed_cb(lv_anim_t* a, lv_anim_completed_cb_t completed_cb) {
    a->completed_cb = completed_cb;
}
static inline void lv_anim_set_deleted_cb(lv_anim_t* a, lv_anim_deleted_cb_t deleted_cb) {
    a->deleted_cb = deleted_cb;
}
static inline void lv_anim_set_playback_duration(lv_anim_t* a, uint32_t duration) {
    a->playback_duration = duration;
}
static inline void lv_anim_set_playback_delay(lv_anim_t* a, uint32_t delay) {
    a->playback_delay = delay;
}
static inline void lv_anim_set_repeat_count(lv_anim_t* a, uint32_t cnt) {
    a->repeat_cnt = cnt;
}
static inline void lv_anim_set_repeat_delay(lv_anim_t* a, uint32_t delay) {
    a->repeat_delay = delay;
}
static inline void lv_anim_set_early_apply(lv_anim_t* a, bool en) {
    a->early_apply = en;
}
static inline void lv_anim_set_user_data(lv_anim_t* a, void* user_data) {
    a->user_data = user_data;
}
static inline void* lv_anim_get_user_data(const lv_anim_t* a) {
    return a->user_data;
}
static inline uint32_t lv_anim_get_delay(const lv_anim_t* a) {
    return (uint32_t)(a->act_time < 0 ? -a->act_time : 0);
}
lv_anim_t* lv_anim_start(const lv_anim_t* a);
/* Deletes the animations of var with exec_cb (NULL: any); true if one was found. */
bool lv_anim_delete(void* var, lv_anim_exec_xcb_t exec_cb);
void lv_anim_delete_all(void);
lv_anim_t* lv_anim_get(void* var, lv_anim_exec_xcb_t exec_cb);
uint16_t lv_anim_count_running(void);
uint32_t lv_anim_speed_clamped(uint32_t speed, uint32_t min_time, uint32_t max_time);
uint32_t lv_anim_speed(uint32_t speed);
int32_t lv_anim_path_linear(const lv_anim_t* a);
int32_t lv_anim_path_ease_in(const lv_anim_t* a);
int32_t lv_anim_path_ease_out(const lv_anim_t* a);
int32_t lv_anim_path_ease_in_out(const lv_anim_t* a);
int32_t lv_anim_path_step(const lv_anim_t* a);
/* The timer that drives every animation. */
lv_timer_t* lv_anim_get_timer(void);

#ifdef __cplusplus
}
#endif
