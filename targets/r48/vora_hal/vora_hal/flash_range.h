#pragma once
// Address range of the internal flash, used to tell whether a text lives in
// the firmware image.
#include <cstdint>

uintptr_t vora_hal_flash_get_base(void);
uintptr_t vora_hal_flash_get_end(void);
