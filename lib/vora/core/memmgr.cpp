// The system heap: a first-fit free list in ascending address order with
// immediate coalescing. Blocks carry an 8-byte header; every allocation and
// every freed block is zero-filled; the scheduler is suspended around every
// change.
#include "vora/core/memmgr.h"

#include <cstdint>
#include <cstring>

#include "kernel/kn.h"
#include "vora/core/check.h"
#include "vora/core/memmgr_trace.h"
#include "vora_hal/memory.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMMGR_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MEMMGR_ASAN 1
#endif

#ifdef MEMMGR_ASAN
#include <sanitizer/asan_interface.h>
#endif

// In sanitizer builds the address sanitizer learns which bytes of the region
// are handed out: only the requested bytes of an allocated payload are open,
// headers, rounding tails and free blocks are poisoned, so a use of freed
// memory or a run past an allocation stops the run. The allocator itself
// reads and writes headers of poisoned blocks, hence its functions are not
// checked.
#define MEMMGR_UNCHECKED __attribute__((no_sanitize_address))

namespace {

void poison(const void* start, size_t size) {
#ifdef MEMMGR_ASAN
    __asan_poison_memory_region(start, size);
#else
    (void)start;
    (void)size;
#endif
}

void unpoison(const void* start, size_t size) {
#ifdef MEMMGR_ASAN
    __asan_unpoison_memory_region(start, size);
#else
    (void)start;
    (void)size;
#endif
}

// The header is 8 bytes on every target: the link to the next free block is
// kept as an offset into the region, so 64-bit desktop pointers do not change
// the block sizes the firmware sees.
struct Block {
    uint32_t next_offset; // next free block; kNull while allocated
    uint32_t size; // whole block with header; top bit set while allocated
};

constexpr size_t kHeader = 8;
constexpr uint32_t kNull = 0xFFFFFFFFU;
constexpr uint32_t kAllocated = 0x80000000U;
constexpr size_t kMinimumSplit = 16;
static_assert(sizeof(Block) == kHeader);

struct Heap {
    bool prepared;
    Block start; // sentinel
    Block* end; // end marker
    uint8_t* region_start;
    size_t region_size;
    size_t free_bytes;
    size_t minimum_free_bytes;
};

Heap heap;

MEMMGR_UNCHECKED Block* next_of(const Block* block) {
    return block->next_offset == kNull ? nullptr : (Block*)(heap.region_start + block->next_offset);
}

MEMMGR_UNCHECKED void set_next(Block* block, Block* next) {
    block->next_offset = next ? (uint32_t)((uint8_t*)next - heap.region_start) : kNull;
}

void lock() {
    kn_suspend_all();
}

void unlock() {
    kn_resume_all();
}

MEMMGR_UNCHECKED void prepare() {
    const VoraHalMemoryRegion* region = vora_hal_memory_get_region(0);
    if(!region || !region->start) vora_crash("No heap region");
    uintptr_t start = (uintptr_t)region->start;
    size_t size = region->size;
    uintptr_t aligned = (start + 7) & ~uintptr_t(7);
    size -= aligned - start;
    heap.region_start = (uint8_t*)aligned;
    heap.region_size = size;
    uintptr_t end = (aligned + size - kHeader) & ~uintptr_t(7);
    heap.end = (Block*)end;
    set_next(heap.end, nullptr);
    heap.end->size = 0;
    Block* first = (Block*)aligned;
    first->size = (uint32_t)(end - aligned);
    set_next(first, heap.end);
    set_next(&heap.start, first);
    heap.start.size = 0;
    heap.free_bytes = first->size;
    heap.minimum_free_bytes = first->size;
    heap.prepared = true;
    poison(heap.region_start, heap.region_size);
    memmgr_heap_init_trace();
}

MEMMGR_UNCHECKED void insert_free(Block* block) {
    Block* before = &heap.start;
    while(next_of(before) < block) before = next_of(before);
    Block* after = next_of(before);
    if(before != &heap.start && (uint8_t*)before + before->size == (uint8_t*)block) {
        before->size += block->size;
        block = before;
    }
    if(after != heap.end && (uint8_t*)block + block->size == (uint8_t*)after) {
        block->size += after->size;
        set_next(block, next_of(after));
    } else {
        set_next(block, after);
    }
    if(block != before) set_next(before, block);
}

} // namespace

MEMMGR_UNCHECKED void* vora_malloc(size_t size) {
    if(kn_in_isr()) vora_crash("memmgt in ISR");
    lock();
    if(!heap.prepared) prepare();
    void* result = nullptr;
    size_t wanted = 0;
    if(size != 0 && (size & kAllocated) == 0 && size <= UINT32_MAX - kHeader - 8) {
        wanted = (size + kHeader + 7) & ~size_t(7);
    }
    if(wanted && wanted <= heap.free_bytes) {
        Block* previous = &heap.start;
        Block* block = next_of(&heap.start);
        while(block->size < wanted && next_of(block)) {
            previous = block;
            block = next_of(block);
        }
        if(block != heap.end) {
            set_next(previous, next_of(block));
            if(block->size - wanted > kMinimumSplit) {
                Block* rest = (Block*)((uint8_t*)block + wanted);
                if(((uintptr_t)rest & 7) != 0) vora_crash("FreeRTOS Assert");
                rest->size = block->size - (uint32_t)wanted;
                block->size = (uint32_t)wanted;
                insert_free(rest);
            }
            heap.free_bytes -= block->size;
            if(heap.free_bytes < heap.minimum_free_bytes) heap.minimum_free_bytes = heap.free_bytes;
            block->size |= kAllocated;
            set_next(block, nullptr);
            result = (uint8_t*)block + kHeader;
            memmgr_heap_trace_allocation(result, wanted);
        }
    }
    unlock();
    if(!result) vora_crash(size == 0 ? "malloc(0)" : "out of memory");
    if(((uintptr_t)result & 7) != 0) vora_crash("FreeRTOS Assert");
    unpoison(result, size);
    memset(result, 0, size);
    return result;
}

MEMMGR_UNCHECKED void vora_free(void* pointer) {
    if(kn_in_isr()) vora_crash("memmgt in ISR");
    if(!pointer) return;
    Block* block = (Block*)((uint8_t*)pointer - kHeader);
    if(!(block->size & kAllocated) || block->next_offset != kNull) vora_crash("FreeRTOS Assert");
    block->size &= ~kAllocated;
    lock();
    vora_check((uint8_t*)block >= heap.region_start && (uint8_t*)block < heap.region_start + heap.region_size);
    vora_check(block->size > 7 && block->size - 8 < heap.region_size);
    heap.free_bytes += block->size;
    memmgr_heap_trace_free(pointer);
    unpoison(pointer, block->size - kHeader);
    memset(pointer, 0, block->size - kHeader);
    poison(block, block->size);
    insert_free(block);
    unlock();
}

void* vora_calloc(size_t count, size_t size) {
    uint64_t total = (uint64_t)count * size;
    if(total > UINT32_MAX) vora_crash("out of memory");
    return vora_malloc((size_t)total);
}

MEMMGR_UNCHECKED void* vora_realloc(void* pointer, size_t size) {
    if(size == 0) {
        vora_free(pointer);
        return nullptr;
    }
    if(!pointer) return vora_malloc(size);
    Block* block = (Block*)((uint8_t*)pointer - kHeader);
    size_t old_payload = (block->size & ~kAllocated) - kHeader;
    void* fresh = vora_malloc(size);
    // The old block's rounding tail reads as zeros; open it for the copy.
    unpoison(pointer, old_payload);
    memcpy(fresh, pointer, old_payload < size ? old_payload : size);
    vora_free(pointer);
    return fresh;
}

char* vora_strdup(const char* text) {
    vora_check(text);
    size_t length = strlen(text) + 1;
    char* copy = (char*)vora_malloc(length);
    memcpy(copy, text, length);
    return copy;
}

void* memmgr_alloc_from_pool(size_t size) {
    void* memory = vora_hal_memory_alloc(size);
    return memory ? memory : vora_malloc(size);
}

size_t memmgr_get_total_heap(void) {
    vora_check(heap.prepared);
    return heap.region_size;
}

size_t memmgr_get_free_heap(void) {
    return heap.free_bytes;
}

size_t memmgr_get_minimum_free_heap(void) {
    return heap.minimum_free_bytes;
}

MEMMGR_UNCHECKED size_t memmgr_get_max_free_block(void) {
    lock();
    if(!heap.prepared) prepare();
    size_t largest = 0;
    for(Block* block = next_of(&heap.start); block && block != heap.end; block = next_of(block)) {
        if(block->size > largest) largest = block->size;
    }
    unlock();
    return largest > kHeader ? largest - kHeader : 0;
}

MEMMGR_UNCHECKED bool memmgr_heap_is_allocated_block(const void* pointer) {
    const Block* block = (const Block*)((const uint8_t*)pointer - kHeader);
    return (block->size & kAllocated) && block->next_offset == kNull;
}

MEMMGR_UNCHECKED size_t memmgr_heap_block_size(const void* pointer) {
    const Block* block = (const Block*)((const uint8_t*)pointer - kHeader);
    return block->size & ~kAllocated;
}

MEMMGR_UNCHECKED void memmgr_heap_walk_free(void (*visit)(const void* block, size_t size, void* context), void* context) {
    for(Block* block = next_of(&heap.start); block && block != heap.end; block = next_of(block)) {
        visit(block, block->size, context);
    }
}

size_t memmgr_heap_header_size(void) {
    return kHeader;
}

void memmgr_heap_forget(void) {
    memset(&heap, 0, sizeof(heap));
}

bool memmgr_heap_is_prepared(void) {
    return heap.prepared;
}
