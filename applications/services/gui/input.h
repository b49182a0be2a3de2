#pragma once
// Key events: what a key producer puts into the GUI's input queue.
#include <cstdint>

typedef enum : uint8_t {
    InputKeyUp = 0,
    InputKeyDown = 1,
    InputKeyRight = 2,
    InputKeyLeft = 3,
    InputKeyOk = 4,
    InputKeyBack = 5,
    InputKeyStart = 6,
    InputKeyLumo = 7,
    InputKeyCustom = 8,
    InputKeyOff = 9,
    InputKeyApps = 10,
    InputKeySettings = 11,
    InputKeyMAX = 12,
} InputKey;

typedef enum : uint8_t {
    InputTypePress = 0,
    InputTypeRelease = 1,
    InputTypeShort = 2,
    InputTypeLong = 3,
    InputTypeRepeat = 4,
    InputTypeMAX = 5,
} InputType;

typedef struct {
    InputKey key;
    InputType type;
    uint8_t sequence_source; // the producer's own, not read by the GUI
    uint32_t sequence_number; // the producer's own, not read by the GUI
} InputEvent;

static_assert(sizeof(InputEvent) == 8, "InputEvent travels through the queue as 8 bytes");
