#pragma once
// What a board gives the flash driver (common/flash*.cpp). The driver owns
// the geometry, the argument checks, the page split into bursts and
// quad-words, the critical sections and every crash message; a board runs
// single controller operations and reports how each ended. The chip does it
// with the controller's register sequences; the desktop board with its
// flash model.
#include <cstddef>
#include <cstdint>

// How long the driver lets the controller work before it gives up.
inline constexpr uint32_t kVoraHalFlashWaitTimeoutUs = 1000000;
inline constexpr uint32_t kVoraHalFlashEraseTimeoutUs = 3000000;

inline constexpr uint32_t kVoraHalFlashKey1 = 0x45670123U;
inline constexpr uint32_t kVoraHalFlashKey2 = 0xCDEF89ABU;
inline constexpr uint32_t kVoraHalFlashOptionKey1 = 0x08192A3BU;
inline constexpr uint32_t kVoraHalFlashOptionKey2 = 0x4C5D6E7FU;

inline constexpr size_t kVoraHalFlashQuadWord = 16;
inline constexpr size_t kVoraHalFlashBurst = 128;

// End of one controller operation.
typedef enum : uint8_t {
    VoraHalFlashStepOk,
    VoraHalFlashStepBusyBefore, // still busy from before the operation (wait timed out)
    VoraHalFlashStepWindowBefore, // the write window was open before the operation
    VoraHalFlashStepWindow, // the write window did not close in time
    VoraHalFlashStepTimeout, // the operation did not finish in time
    VoraHalFlashStepError, // the controller raised an error flag
} VoraHalFlashStep;

// Each step below runs inside the critical section with the controller
// unlocked; the board waits with the timeouts above.
VoraHalFlashStep vora_hal_flash_backend_erase(uint8_t bank, uint8_t page_in_bank);
VoraHalFlashStep vora_hal_flash_backend_program_burst(uint32_t address, const uint8_t* data);
VoraHalFlashStep vora_hal_flash_backend_program_quad_word(uint32_t address, const uint8_t* data);
// The instruction cache may hold what a page held before it was programmed.
void vora_hal_flash_backend_invalidate_icache(void);

bool vora_hal_flash_backend_is_locked(void);
void vora_hal_flash_backend_write_key(uint32_t key);
void vora_hal_flash_backend_set_lock(void);
bool vora_hal_flash_backend_is_option_locked(void);
void vora_hal_flash_backend_write_option_key(uint32_t key);

// The start-up option correction: true when PA15_PUPEN reads 1.
bool vora_hal_flash_backend_pa15_pupen(void);
// Clears PA15_PUPEN and reloads the option bytes (on the chip a restart).
// Runs with the controller and the option bytes unlocked.
VoraHalFlashStep vora_hal_flash_backend_clear_pa15_pupen(void);

// Copies flash contents; the driver has checked the range.
void vora_hal_flash_backend_read(size_t address, void* buffer, size_t length);
