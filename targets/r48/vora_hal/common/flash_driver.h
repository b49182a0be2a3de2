#pragma once
// Pieces shared by the flash driver's files.
#include <cstdint>

#include "flash_backend.h"

// The flash-size word (KiB) as the device reports it.
uint16_t vora_hal_flash_size_word(void);
// False when the word reads 0 or 0xFFFF.
bool vora_hal_flash_size_is_known(void);
// KiB / 16, or 256 when the size is not known.
uint32_t vora_hal_flash_pages_per_bank(void);

// Crash texts of a controller operation's ends; a null text makes that end a
// failed check.
typedef struct {
    const char* busy_before;
    const char* window_before;
    const char* window;
    const char* timeout;
    const char* error;
} VoraHalFlashStepTexts;

// Returns when the step ended well; otherwise stops the system.
void vora_hal_flash_step_check(VoraHalFlashStep step, const VoraHalFlashStepTexts& texts);
