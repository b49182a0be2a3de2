// The CPU's path to internal flash on the chip: flash is mapped at its own
// addresses, so a store and a read are plain memory accesses. The controller
// behind them is driven by the shared flash driver (hal/drivers/flash*.cpp).
#include <cstring>

#include "vora_hal/flash_backend.h"

void vora_hal_flash_backend_store(uint32_t address, uint64_t value) {
    // The controller collects the stores in its write buffer.
    *(volatile uint64_t*)(uintptr_t)address = value;
}

void vora_hal_flash_backend_read(size_t address, void* buffer, size_t length) {
    memcpy(buffer, (const void*)address, length);
}
