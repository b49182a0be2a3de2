#pragma once
// Internals of the heap shared with its thread attribution and its tests.
#include <cstddef>

void memmgr_heap_init_trace(void);
// Called by the allocator with the scheduler suspended.
void memmgr_heap_trace_allocation(void* pointer, size_t block_size);
void memmgr_heap_trace_free(void* pointer);

bool memmgr_heap_is_allocated_block(const void* pointer);
size_t memmgr_heap_block_size(const void* pointer);
size_t memmgr_heap_header_size(void);
// Visits every free block in address order (the end marker excluded).
void memmgr_heap_walk_free(void (*visit)(const void* block, size_t size, void* context), void* context);
// Forgets the heap so that the next allocation prepares it again: what a
// power cycle does to RAM. Only for a board that restarts in-process.
void memmgr_heap_forget(void);
// True once the first allocation prepared the heap.
bool memmgr_heap_is_prepared(void);
