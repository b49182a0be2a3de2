// Front display service: messages, frame hand-over, fades and the power line.
#include <cstring>

#include "front_display_driver.h"
#include "front_display_i.h"
#include "front_display_scan.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"
#include "vora/core/record.h"
#include "vora_hal/gpio.h"

// Log tag of this service.
#define TAG "FrontDisplaySrv"

namespace {

// Capacity of the message queue; front_display_post waits while it is full, but a post from an
// interrupt uses a zero timeout and asserts on failure.
constexpr uint32_t kMessageQueueSize = 8;
// Fade tick. With a wanted brightness of 100 the step is 100 / 12 = 8, so a full fade takes 13
// ticks, about 208 ms.
constexpr uint32_t kTransitionPeriodMs = 16;
// Wait after each change of the power line before its interrupt is unmasked again.
constexpr uint32_t kPowerSettleMs = 50;
constexpr uint8_t kFullBrightness = 100;

// Used from interrupt context, so it does not block; the zeroed message carries no api lock, so
// the handler skips the unlock.
void front_display_post_from_isr(FrontDisplaySrv* srv, FrontDisplayMessageType type) {
    FrontDisplayMessage message = {};
    message.type = type;
    vora_assert(vora_message_queue_put(srv->message_queue, &message, 0) == VoraStatusOk);
}

// Runs from the stream DMA interrupt once a frame has left; the DrawEnd message clears
// send_in_progress so the next frame may go.
void front_display_update_done_callback(void* context) {
    front_display_post_from_isr((FrontDisplaySrv*)context, FrontDisplayMessageTypeDrawEnd);
}

// The level read when the edge is serviced picks the message: high posts On, low posts Off.
void front_display_power_irq_callback(void* context) {
    FrontDisplaySrv* srv = (FrontDisplaySrv*)context;
    front_display_post_from_isr(
        srv, vora_hal_display_power_pin_read() ? FrontDisplayMessageTypeOn : FrontDisplayMessageTypeOff);
}

// The line's own edges while it is set up and released must not look like
// another circuit switching the display: the interrupt stays masked until
// the line has settled high.
void front_display_power_pin_init(FrontDisplaySrv* srv) {
    vora_hal_display_power_pin_attach_callback(front_display_power_irq_callback, srv);
    vora_hal_display_power_pin_interrupt_disable();
    vora_hal_display_power_pin_init();
    vora_hal_display_power_enable();
    vora_delay_ms(kPowerSettleMs);
    vora_hal_display_power_pin_interrupt_enable();
}

// Switches the supply off and on again with the pin interrupt masked, so the service's own
// toggling posts no On or Off; used before a restart on On.
void front_display_power_reset() {
    vora_hal_display_power_pin_interrupt_disable();
    vora_hal_display_power_disable();
    vora_delay_ms(kPowerSettleMs);
    vora_hal_display_power_enable();
    vora_delay_ms(kPowerSettleMs);
    vora_hal_display_power_pin_interrupt_enable();
}

// Order matters: the driver's warm-up waits for streams that only the running scan timer starts,
// so the scan starts before front_display_driver_start. The callback is set before warm-up but is
// only called once the rows are on.
void front_display_start(FrontDisplaySrv* srv) {
    front_display_scan_init();
    front_display_driver_init(front_display_get_brightness(srv));
    front_display_driver_set_update_callback(front_display_update_done_callback, srv);
    front_display_scan_start();
    // Returns once the rows are switched on: the next completion is a frame's.
    front_display_driver_start();
}

// Both DMA channels are freed and the pins return to inputs; front_display_start rebuilds
// everything, the driver's counters included.
void front_display_stop() {
    front_display_scan_deinit();
    front_display_driver_deinit();
}

// At most one frame is in flight. need_update is cleared before sending, so a frame or brightness
// change during the stream sets it again and goes out after DrawEnd; only the latest copy in
// last_frame is sent.
void front_display_try_send(FrontDisplaySrv* srv) {
    if(!srv->enabled || srv->send_in_progress || !srv->need_update) return;
    srv->need_update = false;
    srv->send_in_progress = true;
    front_display_driver_send_frame(srv->last_frame);
}

void front_display_handle_set_blanked(FrontDisplaySrv* srv, bool is_blanked) {
    // Repeating the current state does nothing, so a second blank does not restart a fade.
    if(srv->is_blanked == is_blanked) return;
    srv->is_blanked = is_blanked;
    // A fade under way simply heads for the new goal.
    if(vora_event_loop_timer_is_running(srv->transition_timer)) return;
    // With the timer idle the fade starts from an end point: from the wanted brightness down when
    // blanking, from 0 up when unblanking.
    srv->brightness_current = is_blanked ? srv->brightness_override : 0;
    vora_event_loop_timer_start(srv->transition_timer, kTransitionPeriodMs);
}

// Each tick moves brightness_current one step toward the goal and resends last_frame at that
// level; the periodic timer stops itself on the tick after the goal is reached.
void front_display_transition_timer_callback(void* context) {
    FrontDisplaySrv* srv = (FrontDisplaySrv*)context;
    const uint8_t goal = srv->is_blanked ? 0 : srv->brightness_override;
    if((srv->is_blanked && srv->brightness_current == 0) || (!srv->is_blanked && srv->brightness_current >= goal)) {
        vora_event_loop_timer_stop(srv->transition_timer);
        return;
    }
    // A twelfth of the wanted brightness, at least 1: a wanted 5 gives 5 / 12 = 0, raised to 1, so
    // five ticks. Blanking from 100 goes 100, 92, ..., 4, then -4 clamped to 0.
    int32_t step = srv->brightness_override / 12;
    if(step < 1) step = 1;
    int32_t next = srv->brightness_current + (srv->is_blanked ? -step : step);
    if(next < 0) next = 0;
    // Unblanking stops at the wanted brightness, not a step beyond it.
    if(!srv->is_blanked && next > goal) next = goal;
    if(next > kFullBrightness) next = kFullBrightness;
    srv->brightness_current = (uint8_t)next;
    // Brightness lives in the driver's gamma table, which only shows once a frame is encoded
    // again, hence need_update.
    front_display_driver_set_brightness(srv->brightness_current);
    srv->need_update = true;
    // No message may come during a fade: a still frame is sent from here.
    front_display_try_send(srv);
}

void front_display_handle_message(FrontDisplaySrv* srv, const FrontDisplayMessage* message) {
    switch(message->type) {
    case FrontDisplayMessageTypeDraw:
        vora_assert(message->frame_buffer);
        // While blanked new frames are dropped; last_frame keeps the image that is fading out.
        if(srv->is_blanked) break;
        // Copied because the caller's buffer is only lent until front_display_post returns.
        memcpy(srv->last_frame, message->frame_buffer, sizeof(srv->last_frame));
        srv->need_update = true;
        break;
    case FrontDisplayMessageTypeDrawEnd:
        srv->send_in_progress = false;
        break;
    case FrontDisplayMessageTypeBrightness:
        srv->brightness_override = message->brightness > kFullBrightness ? kFullBrightness : message->brightness;
        // While blanked front_display_get_brightness gives the fading level, so the driver keeps
        // that level and the new value only becomes the fade's goal.
        front_display_driver_set_brightness(front_display_get_brightness(srv));
        srv->need_update = true;
        break;
    case FrontDisplayMessageTypeBlanking:
        front_display_handle_set_blanked(srv, message->is_blanked);
        break;
    case FrontDisplayMessageTypeOn:
        if(srv->enabled) break;
        // Cycles the supply first, then rebuilds scan and driver; need_update makes the kept
        // last_frame appear again.
        front_display_power_reset();
        front_display_start(srv);
        srv->enabled = true;
        srv->need_update = true;
        break;
    case FrontDisplayMessageTypeOff:
        // Nothing to release while stopped.
        if(!srv->enabled) break;
        front_display_stop();
        srv->enabled = false;
        // Once stopped no completion can arrive, so a stream in flight must not leave
        // send_in_progress set.
        srv->send_in_progress = false;
        break;
    default:
        break;
    }
}

void front_display_message_queue_callback(void* object, void* context) {
    FrontDisplaySrv* srv = (FrontDisplaySrv*)context;
    FrontDisplayMessage message;
    // The callback runs once per queued message, so finding none is fatal.
    if(vora_message_queue_get((VoraMessageQueue*)object, &message, 0) != VoraStatusOk) {
        vora_crash("FrontDisplaySrv: Failed to get message from queue");
    }
    front_display_handle_message(srv, &message);
    // Unlocked only after handling, since the poster's message and frame buffer stay valid only
    // until then.
    if(message.api_lock) api_lock_unlock(message.api_lock);
    // Every message, DrawEnd included, is followed by a send attempt.
    front_display_try_send(srv);
}

// The fade timer and the queue are both served by the same event loop. The display starts here
// only if the battery is ready; otherwise a later On from the power pin starts it.
FrontDisplaySrv* front_display_alloc() {
    FrontDisplaySrv* srv = (FrontDisplaySrv*)vora_malloc(sizeof(FrontDisplaySrv));
    // Default wanted brightness is full.
    srv->brightness_override = kFullBrightness;
    srv->event_loop = vora_event_loop_alloc();
    srv->transition_timer = vora_event_loop_timer_alloc(
        srv->event_loop, front_display_transition_timer_callback, VoraEventLoopTimerTypePeriodic, srv);
    srv->message_queue = vora_message_queue_alloc(kMessageQueueSize, sizeof(FrontDisplayMessage));
    vora_event_loop_subscribe_message_queue(
        srv->event_loop, srv->message_queue, VoraEventLoopEventIn, front_display_message_queue_callback, srv);
    srv->power = (Power*)vora_record_open("power");
    front_display_power_pin_init(srv);
    if(power_is_battery_ready(srv->power)) {
        front_display_start(srv);
        srv->enabled = true;
    }
    // Published last, so a client that opens the record finds a fully built service.
    vora_record_create(RECORD_FRONT_DISPLAY, srv);
    return srv;
}

// Blocks twice: for room in the queue, then until the handler has unlocked, after which the lock
// is freed.
void front_display_post(FrontDisplaySrv* srv, FrontDisplayMessage* message) {
    message->api_lock = api_lock_alloc_locked();
    vora_assert(vora_message_queue_put(srv->message_queue, message, VoraWaitForever) == VoraStatusOk);
    api_lock_wait_unlock_and_free(message->api_lock);
}

} // namespace

// Thread entry: builds the service and serves its loop, returning 0 only if the loop ends.
int32_t front_display_srv(void* context) {
    (void)context;
    FrontDisplaySrv* srv = front_display_alloc();
    VORA_LOG_I(TAG, "Front Display Service started");
    vora_event_loop_run(srv->event_loop);
    return 0;
}

void front_display_draw(FrontDisplaySrv* srv, const uint8_t* frame_buffer) {
    vora_assert(srv);
    vora_assert(frame_buffer);
    FrontDisplayMessage message = {};
    message.type = FrontDisplayMessageTypeDraw;
    message.frame_buffer = frame_buffer;
    front_display_post(srv, &message);
}

// Read directly, not through the queue.
uint8_t front_display_get_brightness(const FrontDisplaySrv* srv) {
    vora_assert(srv);
    return srv->is_blanked ? srv->brightness_current : srv->brightness_override;
}

void front_display_set_brightness(FrontDisplaySrv* srv, FrontDisplayBrightness brightness) {
    vora_assert(srv);
    FrontDisplayMessage message = {};
    message.type = FrontDisplayMessageTypeBrightness;
    message.brightness = brightness.val;
    front_display_post(srv, &message);
}

void front_display_set_blanked(FrontDisplaySrv* srv, bool is_blanked) {
    vora_assert(srv);
    FrontDisplayMessage message = {};
    message.type = FrontDisplayMessageTypeBlanking;
    message.is_blanked = is_blanked;
    front_display_post(srv, &message);
}
