// The firmware's JSON objects live on the system heap during a run; host code
// before and after a run keeps the C library's heap.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "testing/board_fixture.h"
#include "vora/core/memmgr.h"
#include "vora_hal/memory.h"

using host::testing::run_on_board;

namespace {

bool in_system_heap(const void* pointer) {
    const VoraHalMemoryRegion* region = vora_hal_memory_get_region(0);
    const auto address = (uintptr_t)pointer;
    return address >= (uintptr_t)region->start && address < (uintptr_t)region->start + region->size;
}

TEST(JsonHeap, FirmwareObjectsComeFromTheSystemHeapAndGoBackToIt) {
    bool parsed_in_heap = false;
    size_t taken = 0, left = 1;
    cJSON* kept = nullptr;
    run_on_board([&] {
        const size_t before = memmgr_get_free_heap();
        cJSON* object = cJSON_Parse(R"({"stage":"firmware","items":[1,2,3]})");
        if(!object) return;
        parsed_in_heap = in_system_heap(object);
        taken = before - memmgr_get_free_heap();
        cJSON_Delete(object);
        left = before - memmgr_get_free_heap();
        kept = cJSON_CreateString("outlives its board");
    });
    EXPECT_TRUE(parsed_in_heap);
    EXPECT_GT(taken, 0u);
    EXPECT_EQ(left, 0u);

    // After the run: the board's block is dropped with its RAM, host objects
    // come from the C library again.
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(in_system_heap(kept));
    cJSON_Delete(kept);
    cJSON* host_object = cJSON_Parse("[1,2]");
    ASSERT_NE(host_object, nullptr);
    EXPECT_FALSE(in_system_heap(host_object));
    cJSON_Delete(host_object);
}

} // namespace
