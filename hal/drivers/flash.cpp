// Internal flash: geometry from the flash-size word, page numbers, the OTP
// block addresses, reading, controller locking and the start-up option check
// on the controller's registers.
#include "vora_hal/flash.h"

#include <cstring>

#include "vora_hal/flash_backend.h"
#include "flash_driver.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/log.h"

#define TAG "VoraHalFlash"

namespace {
// Main flash starts here, and pages are numbered from this address in 8 KiB steps.
constexpr size_t kBase = 0x08000000U;
constexpr size_t kPageSize = 8192;
constexpr size_t kInfoBase = 0x0BFA0000U; // OTP area and the device's own words
constexpr size_t kInfoSize = 0x800;
// The flash-size word is read at this address through the backend, as two bytes with the low byte
// first.
constexpr size_t kSizeWordAddress = 0x0BFA07A0U;
constexpr size_t kOtpBlockSize = 128;
// Used as the size when the word reads 0 or 0xFFFF, which gives 4096 / 16 = 256 pages per bank.
constexpr uint32_t kUnknownSizeKib = 4096;

// Checks that [address, address + length) lies within [start, end] without forming address +
// length, so a huge length cannot wrap around. A zero-length range starting exactly at end passes.
bool range_within(size_t address, size_t length, size_t start, size_t end) {
    return address >= start && address <= end && length <= end - address;
}
} // namespace

uint16_t vora_hal_flash_size_word(void) {
    uint8_t bytes[2];
    vora_hal_flash_backend_read(kSizeWordAddress, bytes, sizeof(bytes));
    // Low byte first: the bytes 0x00, 0x08 give 0x0800, which is 2048 KiB.
    return (uint16_t)(bytes[0] | (bytes[1] << 8));
}

bool vora_hal_flash_size_is_known(void) {
    uint16_t word = vora_hal_flash_size_word();
    // Only the values 0 and 0xFFFF count as unknown. Any other word is taken as the size.
    return word != 0 && word != 0xFFFF;
}

uint32_t vora_hal_flash_pages_per_bank(void) {
    // Example: a word of 2048 gives 128 pages per bank, and an unknown size gives 256.
    uint32_t kib = vora_hal_flash_size_is_known() ? vora_hal_flash_size_word() : kUnknownSizeKib;
    return kib / 16;
}

uintptr_t vora_hal_flash_get_base(void) {
    return kBase;
}

uintptr_t vora_hal_flash_get_end(void) {
    // The end is inclusive: the address of the last byte of the second bank, one below the free
    // end address.
    return vora_hal_flash_get_free_end_address() - 1;
}

size_t vora_hal_flash_get_page_size(void) {
    return kPageSize;
}

// With 128 pages per bank: 0x08000000 + 2 * 128 * 8192 = 0x08200000.
size_t vora_hal_flash_get_free_end_address(void) {
    // Two banks of pages_per_bank pages: (KiB / 16) * 16384 bytes.
    return kBase + 2 * vora_hal_flash_pages_per_bank() * kPageSize;
}

int16_t vora_hal_flash_get_page_number(size_t address) {
    // Addresses outside both banks give -1. Otherwise 0x08004000 gives page 2, and the numbers
    // continue across the bank boundary.
    if(address < kBase || address >= vora_hal_flash_get_free_end_address()) return -1;
    return (int16_t)((address - kBase) / kPageSize);
}

size_t vora_hal_flash_otp_get_block_address(VoraHalFlashOtpBlock block) {
    vora_check(block >= VoraHalOtpBlockOtp1 && block <= VoraHalOtpBlockOtp4);
    // Each block lies 128 bytes past the one before it, by its enum distance from Otp1 at the info
    // base.
    return kInfoBase + (size_t)(block - VoraHalOtpBlockOtp1) * kOtpBlockSize;
}

void vora_hal_flash_read(size_t address, void* buffer, size_t length) {
    vora_check(buffer || length == 0);
    // The read must fit inside the two banks or inside the 2 KiB info area. A range that crosses
    // from one into the other fails the check.
    vora_check(range_within(address, length, kBase, vora_hal_flash_get_free_end_address()) ||
               range_within(address, length, kInfoBase, kInfoBase + kInfoSize));
    // A zero length reads nothing, so a null buffer is accepted in that case.
    if(length) vora_hal_flash_backend_read(address, buffer, length);
}

bool vora_hal_flash_compare(size_t address, const void* data, size_t length) {
    vora_check(data || length == 0);
    const uint8_t* expected = (const uint8_t*)data;
    uint8_t chunk[64];
    // Reads in 64-byte chunks through the checked read, so each chunk must be in range; 150 bytes
    // go as 64, 64, 22. Stops at the first chunk that differs, and a zero length returns true.
    for(size_t done = 0; done < length;) {
        size_t count = length - done < sizeof(chunk) ? length - done : sizeof(chunk);
        vora_hal_flash_read(address + done, chunk, count);
        if(memcmp(chunk, expected + done, count) != 0) return false;
        done += count;
    }
    return true;
}

namespace {

bool status_shows(void* context) {
    const uint32_t status = vora_hal_reg_read(&VORA_HAL_FLASH->NSSR);
    // The context is the address of the caller's VoraHalFlashUntil. Started is met once BSY is set
    // or WDW is already clear, so a write that finished before the first poll still counts.
    switch(*(const VoraHalFlashUntil*)context) {
    case VoraHalFlashUntilReady:
        return !(status & FLASH_NSSR_BSY);
    case VoraHalFlashUntilWindowClosed:
        return !(status & FLASH_NSSR_WDW);
    case VoraHalFlashUntilStarted:
        return (status & FLASH_NSSR_BSY) || !(status & FLASH_NSSR_WDW);
    }
    // A value outside the enum never satisfies the wait, so the wait runs until the timer expires
    // and then crashes.
    return false;
}

bool is_locked(void) {
    return vora_hal_reg_is_set(&VORA_HAL_FLASH->NSCR, FLASH_NSCR_LOCK);
}

bool is_option_locked(void) {
    return vora_hal_reg_is_set(&VORA_HAL_FLASH->NSCR, FLASH_NSCR_OPTLOCK);
}

bool pa15_pupen(void) {
    return vora_hal_reg_is_set(&VORA_HAL_FLASH->OPTR, FLASH_OPTR_PA15_PUPEN);
}

} // namespace

void vora_hal_flash_wait(PreciseTimer timer, VoraHalFlashUntil until, const char* message) {
    if(!precise_timer_wait_for(timer, status_shows, &until)) vora_crash(message);
}

void vora_hal_flash_unlock(void) {
    // Both keys are written only when the controller is locked, and the check after confirms that
    // the sequence opened it.
    vora_check(is_locked());
    vora_hal_reg_write(&VORA_HAL_FLASH->NSKEYR, FLASH_KEY1);
    vora_hal_reg_write(&VORA_HAL_FLASH->NSKEYR, FLASH_KEY2);
    vora_check(!is_locked());
}

void vora_hal_flash_lock(void) {
    vora_hal_reg_set_bits(&VORA_HAL_FLASH->NSCR, FLASH_NSCR_LOCK);
    vora_check(is_locked());
}

void vora_hal_flash_ob_unlock(void) {
    // The option bytes can be unlocked only after the main lock is open and while they are still
    // locked.
    vora_check(!is_locked());
    vora_check(is_option_locked());
    vora_hal_reg_write(&VORA_HAL_FLASH->OPTKEYR, FLASH_OPTKEY1);
    vora_hal_reg_write(&VORA_HAL_FLASH->OPTKEYR, FLASH_OPTKEY2);
    vora_check(!is_option_locked());
}

void vora_hal_flash_init(void) {
    // Only a set PA15 pull-up option starts the option change. Otherwise init just logs.
    if(pa15_pupen()) {
        // Both waits share one deadline.
        const PreciseTimer timer = precise_timer_create(kVoraHalFlashWaitTimeoutUs);
        // Interrupts stay off from the first BSY wait until the controller is locked again.
        VORA_CRITICAL_ENTER();
        vora_hal_flash_wait(timer, VoraHalFlashUntilReady, "BSY timeout");
        vora_hal_flash_unlock();
        vora_hal_flash_ob_unlock();
        vora_hal_reg_clear_bits(&VORA_HAL_FLASH->OPTR, FLASH_OPTR_PA15_PUPEN);
        vora_hal_reg_set_bits(&VORA_HAL_FLASH->NSCR, FLASH_NSCR_OPTSTRT);
        vora_hal_flash_wait(timer, VoraHalFlashUntilReady, "BSY timeout: programming option bytes");
        // Both error flags are taken from one read of NSSR after the programming finishes.
        const uint32_t status = vora_hal_reg_read(&VORA_HAL_FLASH->NSSR);
        vora_check(!(status & FLASH_NSSR_OPTWERR));
        vora_check(!(status & FLASH_NSSR_PGSERR));
        // The reload restarts the chip with the new options.
        vora_hal_reg_set_bits(&VORA_HAL_FLASH->NSCR, FLASH_NSCR_OBL_LAUNCH);
        vora_hal_flash_lock();
        VORA_CRITICAL_EXIT();
        // Checked after leaving the critical section: the reload must have brought the option back
        // with the bit cleared.
        vora_check(!pa15_pupen());
    }
    VORA_LOG_I(TAG, "Init OK");
}
