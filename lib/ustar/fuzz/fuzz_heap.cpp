// The runtime pieces the code under fuzzing calls, for the fuzz targets: every
// heap block comes straight from the C library, so the address sanitizer sees
// its exact bounds; a broken contract aborts; the log goes nowhere.
#include <cstdlib>
#include <cstring>

#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"

void* vora_malloc(size_t size) {
    void* block = std::calloc(1, size);
    if(!block) std::abort();
    return block;
}

void* vora_calloc(size_t count, size_t size) {
    return vora_malloc(count * size);
}

void* vora_realloc(void* pointer, size_t size) {
    void* block = std::realloc(pointer, size ? size : 1);
    if(!block) std::abort();
    return block;
}

char* vora_strdup(const char* text) {
    const size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(vora_malloc(length));
    std::memcpy(copy, text, length);
    return copy;
}

void vora_free(void* pointer) {
    std::free(pointer);
}

// The statistics give the room of the chip's heap, so that code which checks
// whether a large block would fit decides as it would on the device.
namespace {
constexpr size_t kChipHeapSize = 0x1FAEA8;
}

size_t memmgr_get_total_heap(void) {
    return kChipHeapSize;
}

size_t memmgr_get_free_heap(void) {
    return kChipHeapSize;
}

size_t memmgr_get_max_free_block(void) {
    return kChipHeapSize;
}

void __vora_crash_implementation(const char*) {
    std::abort();
}

void vora_log_print_format(VoraLogLevel, const char*, const char*, ...) {}
