// The CPU's path to internal flash on the desktop board. The board maps no
// flash into memory: a store goes to the flash controller's model, which
// collects it in its write buffer, and a read to the flash model. The
// controller's registers are the FLASH block (models/flash).
#include "vora_hal/flash_backend.h"
#include "kernel_port/host_port.h"
#include "models/flash/flash_controller_model.h"
#include "models/flash/flash_model.h"
#include "vora/core/check.h"

void vora_hal_flash_backend_store(uint32_t address, uint64_t value) {
    host::checkpoint();
    host::flash_controller_store(address, value, sizeof(value));
}

void vora_hal_flash_backend_read(size_t address, void* buffer, size_t length) {
    bool read = host::flash_model_read((uint32_t)address, (uint8_t*)buffer, (uint32_t)length);
    vora_check(read); // the driver checked the range against the same geometry
}
