#pragma once
// Pieces shared by the flash driver's files.
#include <cstddef>
#include <cstdint>

#include "vora_hal/flash_backend.h"
#include "toolbox/precise_timer.h"
#include "vora_hal/regs/flash.h"

// How long the driver lets the controller work before it gives up.
inline constexpr uint32_t kVoraHalFlashWaitTimeoutUs = 1000000;
inline constexpr uint32_t kVoraHalFlashEraseTimeoutUs = 3000000;

inline constexpr size_t kVoraHalFlashQuadWord = 16;
inline constexpr size_t kVoraHalFlashBurst = 128;

// The flash-size word (KiB) as the device reports it.
uint16_t vora_hal_flash_size_word(void);
// False when the word reads 0 or 0xFFFF.
bool vora_hal_flash_size_is_known(void);
// KiB / 16, or 256 when the size is not known.
uint32_t vora_hal_flash_pages_per_bank(void);

// What a wait looks for in NSSR.
typedef enum : uint8_t {
    VoraHalFlashUntilReady, // BSY clear
    VoraHalFlashUntilWindowClosed, // WDW clear
    VoraHalFlashUntilStarted, // BSY set or WDW clear: the write buffer went to the array
} VoraHalFlashUntil;

// Polls NSSR until it shows `until`; stops the system with `message` when
// `timer` runs out first.
void vora_hal_flash_wait(PreciseTimer timer, VoraHalFlashUntil until, const char* message);
