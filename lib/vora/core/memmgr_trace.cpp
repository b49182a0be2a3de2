// Attribution of live allocations to the threads that made them.
#include <cstdint>
#include <cstring>

#include "kernel/kn.h"
#include "vora/core/check.h"
#include "vora/core/memmgr.h"
#include "vora/core/memmgr_trace.h"

namespace {

// Open-addressing map from a pointer key to a size. Its tables come from the
// heap itself, with attribution suppressed while they are allocated.
struct PointerMap {
    // Slots whose key is nullptr have never been used and end every probe, while kTombstone marks
    // an erased slot that probes step over; since vora_malloc zero-fills, a fresh table is all
    // empty.
    void** keys;
    size_t* values;
    size_t capacity; // power of two
    // Live keys only; erased slots stop counting here but keep their tombstone until map_grow
    // rehashes.
    size_t count;
};

void* const kTombstone = (void*)1;

// Nonzero while this file is itself allocating or freeing map tables, so that the heap's trace
// hooks return at once instead of recursing into a map in the middle of a change.
uint32_t trace_depth;
PointerMap* threads; // thread id -> PointerMap* (stored in the value)

// The mask keeps the low bits of the mixed pointer, which relies on capacity being a power of two;
// with capacity 16 the slot is hash & 15.
size_t slot_of(const PointerMap* map, const void* key) {
    uintptr_t hash = (uintptr_t)key;
    hash ^= hash >> 17;
    hash *= 0x9E3779B1U;
    return (size_t)hash & (map->capacity - 1);
}

// The map header comes back zero-filled from vora_malloc, so count starts at 0 without being set.
PointerMap* map_alloc() {
    PointerMap* map = (PointerMap*)vora_malloc(sizeof(PointerMap));
    map->capacity = 16;
    map->keys = (void**)vora_malloc(sizeof(void*) * map->capacity);
    map->values = (size_t*)vora_malloc(sizeof(size_t) * map->capacity);
    return map;
}

void map_free(PointerMap* map) {
    vora_free(map->keys);
    vora_free(map->values);
    vora_free(map);
}

size_t* map_find(PointerMap* map, const void* key) {
    // Linear probing, bounded by capacity, so a table whose slots are all live or tombstoned still
    // ends with nullptr.
    for(size_t i = slot_of(map, key), n = 0; n < map->capacity; i = (i + 1) & (map->capacity - 1), n++) {
        if(map->keys[i] == key) return &map->values[i];
        if(map->keys[i] == nullptr) return nullptr;
    }
    return nullptr;
}

void map_put(PointerMap* map, void* key, size_t value);

// Rehashes into a table twice the size and keeps only live keys, so tombstones disappear and count
// is rebuilt by the map_put calls.
void map_grow(PointerMap* map) {
    void** old_keys = map->keys;
    size_t* old_values = map->values;
    size_t old_capacity = map->capacity;
    map->capacity *= 2;
    map->keys = (void**)vora_malloc(sizeof(void*) * map->capacity);
    map->values = (size_t*)vora_malloc(sizeof(size_t) * map->capacity);
    map->count = 0;
    for(size_t i = 0; i < old_capacity; i++) {
        if(old_keys[i] && old_keys[i] != kTombstone) map_put(map, old_keys[i], old_values[i]);
    }
    vora_free(old_keys);
    vora_free(old_values);
}

void map_put(PointerMap* map, void* key, size_t value) {
    size_t* existing = map_find(map, key);
    if(existing) {
        *existing = value;
        return;
    }
    // Keeps at most three quarters of the slots live: with capacity 16, adding to a map of 12
    // entries gives 13 * 4 = 52 > 48 and grows it to 32 first.
    if((map->count + 1) * 4 > map->capacity * 3) map_grow(map);
    // map_find has already ruled out the key, so the first empty or tombstoned slot on the probe
    // path takes it.
    size_t i = slot_of(map, key);
    while(map->keys[i] && map->keys[i] != kTombstone) i = (i + 1) & (map->capacity - 1);
    map->keys[i] = key;
    map->values[i] = value;
    map->count++;
}

bool map_erase(PointerMap* map, const void* key) {
    for(size_t i = slot_of(map, key), n = 0; n < map->capacity; i = (i + 1) & (map->capacity - 1), n++) {
        if(map->keys[i] == key) {
            // A tombstone rather than nullptr, so keys stored further along the same probe chain
            // can still be found.
            map->keys[i] = kTombstone;
            map->count--;
            return true;
        }
        if(map->keys[i] == nullptr) return false;
    }
    return false;
}

// The thread map keeps each thread's PointerMap* cast into its size_t value.
PointerMap* allocations_of(void* thread_id) {
    if(!threads) return nullptr;
    size_t* entry = map_find(threads, thread_id);
    return entry ? (PointerMap*)*entry : nullptr;
}

// Suspends the scheduler so no other thread traces an allocation while the thread map changes, and
// raises trace_depth so the map's own allocations and frees are not recorded.
struct Guard {
    Guard() {
        kn_suspend_all();
        trace_depth++;
    }
    ~Guard() {
        trace_depth--;
        kn_resume_all();
    }
};

} // namespace

// trace_depth is raised around the first map's allocation so the heap does not try to trace it.
void memmgr_heap_init_trace(void) {
    trace_depth++;
    threads = map_alloc();
    trace_depth--;
}

void memmgr_heap_trace_allocation(void* pointer, size_t block_size) {
    void* thread = kn_task_current();
    // Only threads with tracing enabled have a map, so allocations of the others go unrecorded.
    if(!thread || trace_depth || !threads) return;
    trace_depth++;
    PointerMap* map = allocations_of(thread);
    if(map) map_put(map, pointer, block_size);
    trace_depth--;
}

void memmgr_heap_trace_free(void* pointer) {
    void* thread = kn_task_current();
    if(!thread || trace_depth || !threads) return;
    trace_depth++;
    PointerMap* map = allocations_of(thread);
    if(map) map_erase(map, pointer);
    trace_depth--;
}

void memmgr_heap_enable_thread_trace(void* thread_id) {
    Guard guard;
    // Enabling tracing twice for one thread fails the check.
    vora_check(allocations_of(thread_id) == nullptr);
    map_put(threads, thread_id, (size_t)map_alloc());
}

void memmgr_heap_disable_thread_trace(void* thread_id) {
    Guard guard;
    PointerMap* map = allocations_of(thread_id);
    vora_check(map != nullptr);
    map_erase(threads, thread_id);
    map_free(map);
}

size_t memmgr_heap_get_thread_memory(void* thread_id) {
    Guard guard;
    PointerMap* map = allocations_of(thread_id);
    // (size_t)-1 tells the caller that tracing was never enabled for this thread, as distinct from
    // a traced total of 0.
    if(!map) return (size_t)-1;
    size_t total = 0;
    for(size_t i = 0; i < map->capacity; i++) {
        void* pointer = map->keys[i];
        // A block freed by another thread stays in this map, because a free is erased only from
        // the freeing thread's map; the allocated-block test keeps such entries out of the total.
        if(pointer && pointer != kTombstone && memmgr_heap_is_allocated_block(pointer)) total += map->values[i];
    }
    return total;
}
