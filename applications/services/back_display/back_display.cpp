// Back display service: double buffer, FR-synchronised writes, contrast
// and sleep.
#include "back_display.h"

#include <cstring>

#include "drivers/ssd1320/ssd1320.h"
#include "vora/core/check.h"
#include "vora/core/event_loop.h"
#include "vora/core/memmgr.h"
#include "vora/core/mutex.h"
#include "vora/core/record.h"
#include "vora/core/thread.h"
#include "vora_hal/gpio.h"


namespace {

// 160 × 80 pixels at 4 bits a pixel packs two pixels into a byte, so a packed frame is 6400 bytes
// and a source L8 frame is 12800.
constexpr size_t kWidth = 160;
constexpr size_t kHeight = 80;
constexpr uint8_t kInitialContrast = 25;

typedef enum : uint32_t {
    BackDisplayEventDraw = 1,
    BackDisplayEventTearing = 2,
    BackDisplayEventUpdateContrast = 4,
    BackDisplayEventUpdateSleep = 16,
} BackDisplayEvent;

} // namespace

struct BackDisplaySrv {
    VoraEventLoop* event_loop;
    // Two packed frames that swap roles. The caller's thread packs into draw_buffer, and the
    // service thread writes send_buffer to the panel.
    uint8_t data[2][SSD1320_FRAME_SIZE];
    uint8_t shown[SSD1320_FRAME_SIZE]; // what the panel's RAM holds
    VoraMutex* buffers_mutex;
    uint8_t* send_buffer;
    uint8_t* draw_buffer;
    // Set when a swap brings in a new frame and cleared once it has been pushed, so FR pulses with
    // nothing new write nothing.
    bool dirty;
    VoraMutex* property_mutex;
    uint8_t sensor_contrast;
    // Sleep requests not yet taken back. The panel sleeps while this is above zero.
    size_t sleep_holders;
};

namespace {

// Each pixel keeps the upper four bits of its 8-bit value; the even pixel
// goes to the low nibble.
void buffer_l8_to_l4(uint8_t* dst, const uint8_t* src) {
    for(size_t i = 0; i < SSD1320_FRAME_SIZE; i++) {
        // Source bytes 2i and 2i+1 fill destination byte i, so the loop reads 2 ×
        // SSD1320_FRAME_SIZE bytes. Example: 0x1F then 0xF0 packs to 0xF0 | 0x01 = 0xF1, which is
        // level 1 in the low nibble and level 15 in the high one.
        dst[i] = (uint8_t)((src[2 * i + 1] & 0xF0) | (src[2 * i] >> 4));
    }
}

// Writes the rows of the frame to send that differ from what the panel
// holds: a progress step changes a few rows, a frame that did not change
// writes nothing.
void back_display_push_changed_rows(BackDisplaySrv* srv) {
    // SSD1320_ROWS in first means no row differs yet.
    size_t first = SSD1320_ROWS;
    size_t last = 0;
    for(size_t row = 0; row < SSD1320_ROWS; row++) {
        const size_t at = row * SSD1320_ROW_SIZE;
        if(memcmp(&srv->send_buffer[at], &srv->shown[at], SSD1320_ROW_SIZE) != 0) {
            if(first == SSD1320_ROWS) first = row;
            last = row;
        }
    }
    if(first == SSD1320_ROWS) return;
    // One span from the first changed row to the last, unchanged rows between them included. If
    // rows 37 to 39 change, 3 rows are written. If rows 0 and 79 change, all rows are written.
    const size_t rows = last - first + 1;
    ssd1320_draw_rows(srv->send_buffer, first, rows);
    // Only the span just written is copied into shown, so later compares see what the panel RAM
    // really holds.
    memcpy(&srv->shown[first * SSD1320_ROW_SIZE], &srv->send_buffer[first * SSD1320_ROW_SIZE],
           rows * SSD1320_ROW_SIZE);
}

void back_display_update_contrast(BackDisplaySrv* srv) {
    ssd1320_set_contrast(srv->sensor_contrast);
}

void back_display_event_callback(uint32_t events, void* context) {
    BackDisplaySrv* srv = (BackDisplaySrv*)context;
    if(events & BackDisplayEventDraw) {
        // The swap takes the same mutex that back_display_draw holds while packing, so it can
        // never happen in the middle of a conversion.
        vora_check(vora_mutex_acquire(srv->buffers_mutex, VoraWaitForever) == VoraStatusOk);
        uint8_t* swap = srv->send_buffer;
        srv->send_buffer = srv->draw_buffer;
        srv->draw_buffer = swap;
        vora_check(vora_mutex_release(srv->buffers_mutex) == VoraStatusOk);
        srv->dirty = true;
    }
    // Writing only after an FR pulse keeps the transfer inside one panel frame, and dirty limits
    // it to one push per new frame.
    if((events & BackDisplayEventTearing) && srv->dirty) {
        // Only this thread changes send_buffer: it is read outside the mutex.
        back_display_push_changed_rows(srv);
        srv->dirty = false;
    }
    vora_assert(vora_mutex_acquire(srv->property_mutex, VoraWaitForever) == VoraStatusOk);
    if(events & BackDisplayEventUpdateContrast) back_display_update_contrast(srv);
    // Any nonzero count puts the panel to sleep. Only the count reaching zero wakes it.
    if(events & BackDisplayEventUpdateSleep) ssd1320_sleep_mode(srv->sleep_holders != 0);
    vora_assert(vora_mutex_release(srv->property_mutex) == VoraStatusOk);
}

// Called on the rising edge of the FR line. It only raises an event, so the panel transfer happens
// on the service thread.
void back_display_tearing_callback(void* context) {
    vora_assert(context);
    vora_event_loop_set_custom_event(((BackDisplaySrv*)context)->event_loop, BackDisplayEventTearing);
}

BackDisplaySrv* back_display_alloc() {
    BackDisplaySrv* srv = (BackDisplaySrv*)vora_malloc(sizeof(BackDisplaySrv));
    vora_assert(srv);
    srv->event_loop = vora_event_loop_alloc();
    srv->buffers_mutex = vora_mutex_alloc(VoraMutexTypeNormal);
    srv->send_buffer = srv->data[0];
    srv->draw_buffer = srv->data[1];
    srv->dirty = false;
    memset(srv->shown, 0, sizeof(srv->shown)); // the controller's start-up clears its RAM
    srv->property_mutex = vora_mutex_alloc(VoraMutexTypeNormal);
    srv->sensor_contrast = kInitialContrast;
    // The loop and its callback are ready before the FR interrupt is registered below, because the
    // tearing callback posts to event_loop.
    vora_event_loop_set_custom_event_callback(srv->event_loop, back_display_event_callback, srv);

    ssd1320_init();
    back_display_update_contrast(srv);

    vora_hal_gpio_init(&gpio_back_display_fr, GpioModeInterruptRise, GpioPullNo, GpioSpeedLow);
    vora_hal_gpio_add_int_callback(&gpio_back_display_fr, back_display_tearing_callback, srv);

    vora_thread_set_current_priority(VoraThreadPriorityHigh);
    // Published last, so clients that open the record get a fully built service.
    vora_record_create(RECORD_BACK_DISPLAY, srv);
    return srv;
}

} // namespace

int32_t back_display_srv(void* context) {
    (void)context;
    BackDisplaySrv* srv = back_display_alloc();
    // Runs for the life of the service. Every panel write after start-up happens inside this loop.
    vora_event_loop_run(srv->event_loop);
    return 0;
}

size_t back_display_get_width(void) {
    return kWidth;
}

size_t back_display_get_height(void) {
    return kHeight;
}

void back_display_draw(BackDisplaySrv* srv, const uint8_t* data) {
    vora_assert(srv);
    vora_assert(data);
    vora_check(vora_mutex_acquire(srv->buffers_mutex, VoraWaitForever) == VoraStatusOk);
    // Packing happens in the caller's thread, so the caller may reuse its buffer as soon as this
    // returns.
    buffer_l8_to_l4(srv->draw_buffer, data);
    vora_check(vora_mutex_release(srv->buffers_mutex) == VoraStatusOk);
    vora_event_loop_set_custom_event(srv->event_loop, BackDisplayEventDraw);
}

void back_display_set_contrast(BackDisplaySrv* srv, BackDisplayContrast contrast) {
    vora_assert(srv);
    vora_assert(vora_mutex_acquire(srv->property_mutex, VoraWaitForever) == VoraStatusOk);
    // Only stored here. The service thread applies the value when it handles the event.
    srv->sensor_contrast = contrast.val;
    vora_assert(vora_mutex_release(srv->property_mutex) == VoraStatusOk);
    vora_event_loop_set_custom_event(srv->event_loop, BackDisplayEventUpdateContrast);
}

void back_display_sleep_mode(BackDisplaySrv* srv, bool sleep) {
    vora_assert(srv);
    vora_assert(vora_mutex_acquire(srv->property_mutex, VoraWaitForever) == VoraStatusOk);
    if(sleep) {
        srv->sleep_holders++;
    } else {
        // A wake with no sleep outstanding stops on this check instead of wrapping the count.
        vora_check(srv->sleep_holders > 0);
        srv->sleep_holders--;
    }
    vora_assert(vora_mutex_release(srv->property_mutex) == VoraStatusOk);
    vora_event_loop_set_custom_event(srv->event_loop, BackDisplayEventUpdateSleep);
}
