#pragma once
// Memory regions of the board.
#include <cstddef>
#include <cstdint>

typedef struct {
    void* start;
    size_t size;
} VoraHalMemoryRegion;

typedef enum {
    VoraHalMemoryHeapTrackModeNone = 0,
    VoraHalMemoryHeapTrackModeMain = 1,
    VoraHalMemoryHeapTrackModeTree = 2,
    VoraHalMemoryHeapTrackModeAll = 3,
} VoraHalMemoryHeapTrackMode;

// The heap region; null for an index the board does not have.
const VoraHalMemoryRegion* vora_hal_memory_get_region(uint32_t index);
// The board's separate never-freed pool; null when it has nothing to give.
void* vora_hal_memory_alloc(size_t size);
VoraHalMemoryHeapTrackMode vora_hal_memory_get_heap_track_mode(void);
