#pragma once
// Internal flash of the chip: geometry, page numbers, page erase and whole-page
// programming, controller locking and the factory OTP blocks.
//
// There is no error return. A hardware failure or time-out stops the system
// with a crash message; a misuse (a page out of range, a null buffer, a length
// of 0 or above a page, unlocking an unlocked controller) is a failed check.
// Callers that need certainty read the flash back (vora_hal_flash_compare).
//
// Pages are numbered from 0 at the base address across both banks; page p
// starts at base + p * page size. Only the update worker writes flash; reading
// needs no lock.
#include <cstddef>
#include <cstdint>

#include "vora_hal/flash_range.h"

typedef enum : uint8_t {
    VoraHalOtpBlockOtp1 = 1,
    VoraHalOtpBlockOtp2 = 2,
    VoraHalOtpBlockOtp3 = 3,
    VoraHalOtpBlockOtp4 = 4,
} VoraHalFlashOtpBlock;

// Board start-up: makes sure the option bit PA15_PUPEN is 0 (the chip reloads
// its option bytes, and so restarts, when it had to change it); logs "Init OK".
void vora_hal_flash_init(void);

// vora_hal_flash_get_base() (flash_range.h): 0x08000000.
// 8192 bytes; a page is the unit of erase.
size_t vora_hal_flash_get_page_size(void);
// End of usable flash, exclusive: base + size from the flash-size word
// (0x08400000 when the word reads 0 or 0xFFFF).
size_t vora_hal_flash_get_free_end_address(void);
// (address - base) / page size, or -1 below the base or at or above the end.
int16_t vora_hal_flash_get_page_number(size_t address);

// Erases one page: every byte reads 0xFF afterwards.
void vora_hal_flash_erase(uint8_t page);
// Erases the page, then writes `length` bytes (1 to 8192) of `data` from its
// start; the rest of the page reads 0xFF afterwards.
void vora_hal_flash_program_page(uint8_t page, const uint8_t* data, uint16_t length);

// Controller lock handling. Unlocking an unlocked controller, or option
// unlocking a locked one, is a failed check.
void vora_hal_flash_unlock(void);
void vora_hal_flash_lock(void);
void vora_hal_flash_ob_unlock(void);

// Writes data[*bytes_programmed_total .. total_length) at page_start_addr +
// *bytes_programmed_total in quad-words of 16 bytes, the last one padded with
// 0xFF, and advances *bytes_programmed_total. The controller must be unlocked.
// A programming error stops the system with "error: QW write"; returns true.
bool vora_hal_flash_program_quad_word_remainder(
    uint32_t page_start_addr, uint16_t* bytes_programmed_total, const uint8_t* data, uint16_t total_length);

// Address of a 128-byte factory OTP block; any other block number is a crash.
size_t vora_hal_flash_otp_get_block_address(VoraHalFlashOtpBlock block);

// Reads flash the way the chip maps it: usable internal flash, or the
// information area from 0x0BFA0000 (OTP blocks, flash-size word). A range
// outside both is a failed check. On the chip this is a plain copy; other
// boards do not map flash into memory, so code never dereferences flash
// addresses itself.
void vora_hal_flash_read(size_t address, void* buffer, size_t length);
// True when the `length` bytes of flash at `address` equal `data`.
bool vora_hal_flash_compare(size_t address, const void* data, size_t length);
