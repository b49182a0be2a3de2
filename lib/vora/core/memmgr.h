#pragma once
// The system heap. Every allocation of firmware code comes from here: it never
// returns null (exhaustion stops the system with "out of memory"), every block
// is zero-filled, and it must not be used from an interrupt handler.
//
// On the chip the C library's malloc family is routed to these functions; on
// the desktop board firmware code calls them by name and the heap region is a
// static array of the board's size, while host-only code keeps the C
// library's allocator.
#include <cstddef>

void* vora_malloc(size_t size);
void vora_free(void* pointer);
void* vora_calloc(size_t count, size_t size);
void* vora_realloc(void* pointer, size_t size);
char* vora_strdup(const char* text);

// Memory that is never given back (service threads, their stacks, kernel tasks).
void* memmgr_alloc_from_pool(size_t size);

size_t memmgr_get_total_heap(void);
size_t memmgr_get_free_heap(void);
size_t memmgr_get_minimum_free_heap(void);
// The largest request one allocation can serve now (the payload of the largest
// free block), 0 when none. Allocation never fails, so code that could ask for
// more than the heap holds checks this first.
size_t memmgr_get_max_free_block(void);

// Per-thread attribution of live allocations.
void memmgr_heap_enable_thread_trace(void* thread_id);
void memmgr_heap_disable_thread_trace(void* thread_id);
size_t memmgr_heap_get_thread_memory(void* thread_id);
