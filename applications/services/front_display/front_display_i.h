/*
 * Messages the service thread takes from its queue, and the state it keeps between them. A message
 * names its action in type and carries that action's argument in the union. api_lock, when set, is
 * unlocked once the message has been handled.
 */
#pragma once
// Front display service internals: the record and its messages.
#include "services/storage/api_lock.h"
#include "front_display.h"
#include "services/power/power.h"
#include "vora/core/event_loop.h"
#include "vora/core/message_queue.h"

typedef enum : uint8_t {
    FrontDisplayMessageTypeDraw = 0,
    FrontDisplayMessageTypeDrawEnd = 1,
    FrontDisplayMessageTypeBrightness = 2,
    FrontDisplayMessageTypeBlanking = 3,
    FrontDisplayMessageTypeOn = 4,
    FrontDisplayMessageTypeOff = 5,
} FrontDisplayMessageType;

typedef struct {
    VoraApiLock api_lock; // or null
    FrontDisplayMessageType type;
    union {
        const uint8_t* frame_buffer;
        uint8_t brightness;
        bool is_blanked;
    };
} FrontDisplayMessage;

struct FrontDisplaySrv {
    Power* power;
    VoraEventLoop* event_loop;
    VoraEventLoopTimer* transition_timer;
    VoraMessageQueue* message_queue;
    bool enabled;
    bool send_in_progress;
    bool need_update;
    bool is_blanked;
    uint8_t last_frame[FRONT_DISPLAY_FRAME_SIZE];
    uint8_t brightness_override;
    uint8_t brightness_current;
};
