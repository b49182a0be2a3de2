#pragma once
// The link through which a kernel-backed object tells an event loop that it
// became readable (In) or writable (Out).
#include <cstdint>

typedef enum : uint32_t {
    VoraEventLoopEventIn = 0x00000001U,
    VoraEventLoopEventOut = 0x00000002U,
    VoraEventLoopEventMask = 0x00000003U,
    VoraEventLoopEventFlagEdge = 0x00000004U,
    VoraEventLoopEventFlagOnce = 0x00000008U,
    VoraEventLoopEventFlagMask = 0xFFFFFFFCU,
} VoraEventLoopEvent;

typedef struct VoraEventLoopItem VoraEventLoopItem;

typedef struct {
    VoraEventLoopItem* item_in;
    VoraEventLoopItem* item_out;
} VoraEventLoopLink;

typedef VoraEventLoopLink* (*VoraEventLoopContractGetLink)(void* object);
typedef bool (*VoraEventLoopContractGetLevel)(void* object, VoraEventLoopEvent event);

typedef struct {
    VoraEventLoopContractGetLink get_link;
    VoraEventLoopContractGetLevel get_level;
} VoraEventLoopContract;

// Safe from any thread and from interrupts; does nothing without a subscriber.
void vora_event_loop_link_notify(VoraEventLoopLink* link, VoraEventLoopEvent event);
