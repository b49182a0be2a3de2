// The heap region: all RAM between the end of the static data and the
// start-up stack at the top of the image's window (see r48.ld). The board
// has no separate pool.
#include "vora_hal/memory.h"

extern "C" {
extern uint8_t __heap_start[];
extern uint8_t __heap_end[];
}

const VoraHalMemoryRegion* vora_hal_memory_get_region(uint32_t index) {
    static VoraHalMemoryRegion region;
    if(index != 0) return nullptr;
    region.start = __heap_start;
    region.size = (size_t)(__heap_end - __heap_start);
    return &region;
}

void* vora_hal_memory_alloc(size_t) {
    return nullptr;
}

VoraHalMemoryHeapTrackMode vora_hal_memory_get_heap_track_mode(void) {
    return VoraHalMemoryHeapTrackModeNone;
}
