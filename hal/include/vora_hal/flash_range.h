#pragma once
// Address range of the internal flash, used to tell whether a text lives in
// the firmware image. Part of the flash driver (vora_hal/flash.h).
#include <cstdint>

// 0x08000000.
uintptr_t vora_hal_flash_get_base(void);
// The last byte of usable flash (vora_hal_flash_get_free_end_address() - 1).
uintptr_t vora_hal_flash_get_end(void);
