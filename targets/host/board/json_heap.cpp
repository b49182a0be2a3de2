// The firmware's JSON objects come from the system heap on the desktop too,
// as on the chip, where the C library's allocator is routed there: they count
// in the heap's figures and its checks. Host code outside a running board
// (tools, tests between runs) keeps the C library's heap, and a block goes
// back to the heap it came from.
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>

#include "board/board.h"
#include "kernel_port/host_port.h"
#include "vora/core/memmgr.h"
#include "vora_hal/memory.h"

namespace {

uint64_t routed_run = 0;

bool board_running() {
    return routed_run == host::board_run_id() && host::last_stop_reason() == host::StopReason::None;
}

bool in_system_heap(const void* pointer) {
    const VoraHalMemoryRegion* region = vora_hal_memory_get_region(0);
    const auto address = (uintptr_t)pointer;
    const auto start = (uintptr_t)region->start;
    return address >= start && address < start + region->size;
}

void* json_malloc(size_t size) {
    return board_running() ? vora_malloc(size) : std::malloc(size);
}

void json_free(void* pointer) {
    if(!in_system_heap(pointer)) {
        std::free(pointer);
    } else if(board_running()) {
        vora_free(pointer);
    }
    // else: a block of a board that has stopped; its RAM is gone with it.
}

} // namespace

namespace host {

void board_json_heap_route() {
    routed_run = board_run_id();
    cJSON_Hooks hooks = {json_malloc, json_free};
    cJSON_InitHooks(&hooks);
}

} // namespace host
