#pragma once
// What a board gives the flash driver (hal/drivers/flash*.cpp): the CPU's own path
// to flash memory. The driver runs the controller through its registers
// (vora_hal/regs/flash.h) on every board; it reaches the memory behind it
// only here. On the chip both are plain accesses at the flash addresses; the
// desktop board maps no flash and hands them to its flash model.
#include <cstddef>
#include <cstdint>

// One 64-bit store into flash memory: a piece of the quad-word or burst the
// controller is programming.
void vora_hal_flash_backend_store(uint32_t address, uint64_t value);
// Copies flash contents; the driver has checked the range.
void vora_hal_flash_backend_read(size_t address, void* buffer, size_t length);
