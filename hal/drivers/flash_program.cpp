// Internal flash: page erase and whole-page programming on the controller's
// registers. The bulk of a page goes in 128-byte bursts, the tail that is not
// a whole burst in quad-words.
#include <cstring>

#include "flash_driver.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora_hal/flash.h"
#include "vora_hal/regs/icache.h"

namespace {

// The same 8 KiB page size that the read side uses for page numbers.
constexpr size_t kPageSize = 8192;

// With an unknown flash size every 8-bit page number is accepted.
void check_page(uint8_t page) {
    // With a known size the page must be below the total of both banks, for example 256 with 128
    // pages per bank.
    if(vora_hal_flash_size_is_known()) vora_check(page < 2 * vora_hal_flash_pages_per_bank());
}

uint32_t page_start(uint8_t page) {
    // Example: page 3 starts at 0x08000000 + 3 * 8192 = 0x08006000.
    return (uint32_t)(vora_hal_flash_get_base() + (size_t)page * kPageSize);
}

void wait(VoraHalFlashUntil until, const char* message, uint32_t timeout_us = kVoraHalFlashWaitTimeoutUs) {
    // Each wait gets a fresh timer, so the timeout applies to each wait, not to the whole
    // operation.
    vora_hal_flash_wait(precise_timer_create(timeout_us), until, message);
}

uint32_t status(void) {
    return vora_hal_reg_read(&VORA_HAL_FLASH->NSSR);
}

// The end of a programming operation: EOP is cleared, the error flags are
// returned.
uint32_t finish_program(void) {
    const uint32_t flags = status();
    // EOP is written back to NSSR only when it is set, which clears it before the next operation.
    if(flags & FLASH_NSSR_EOP) vora_hal_reg_write(&VORA_HAL_FLASH->NSSR, FLASH_NSSR_EOP);
    return flags & FLASH_NSSR_ERRORS;
}

// The CPU's stores of one quad-word or burst, 64 bits at a time.
void store(uint32_t address, const uint8_t* bytes, size_t length) {
    // The length must be a multiple of 8. Both callers pass 128 or 16.
    for(size_t at = 0; at < length; at += sizeof(uint64_t)) {
        uint64_t value;
        memcpy(&value, bytes + at, sizeof(value));
        vora_hal_flash_backend_store(address + (uint32_t)at, value);
    }
}

} // namespace

void vora_hal_flash_erase(uint8_t page) {
    check_page(page);
    const uint32_t per_bank = vora_hal_flash_pages_per_bank();
    const bool second_bank = page >= per_bank;
    // Example with 128 pages per bank: page 130 is page 2 of the second bank. With the unknown
    // size of 256 per bank, every 8-bit page number stays in the first bank.
    const uint32_t in_bank = second_bank ? page - per_bank : page;

    VORA_CRITICAL_ENTER();
    vora_hal_flash_unlock();
    wait(VoraHalFlashUntilReady, "BSY timeout: Erase pre-op");
    // PNB, BKER and PER are replaced together, so no field from an earlier erase survives.
    vora_hal_reg_modify(&VORA_HAL_FLASH->NSCR, FLASH_NSCR_PNB_Msk | FLASH_NSCR_BKER | FLASH_NSCR_PER,
        (second_bank ? FLASH_NSCR_BKER : 0) | (in_bank << FLASH_NSCR_PNB_Pos) | FLASH_NSCR_PER);
    vora_hal_reg_set_bits(&VORA_HAL_FLASH->NSCR, FLASH_NSCR_STRT);
    // An erase gets the longer 3 s limit.
    wait(VoraHalFlashUntilReady, "erase timeout", kVoraHalFlashEraseTimeoutUs);
    vora_check(!(status() & FLASH_NSSR_ERASE_ERRORS));
    // PER is cleared so that a later programming sequence does not run with page erase still
    // selected.
    vora_hal_reg_clear_bits(&VORA_HAL_FLASH->NSCR, FLASH_NSCR_PER);
    vora_hal_flash_lock();
    VORA_CRITICAL_EXIT();
}

void vora_hal_flash_program_page(uint8_t page, const uint8_t* data, uint16_t length) {
    check_page(page);
    vora_check(data);
    vora_check(length >= 1 && length <= kPageSize);

    // The whole page is erased first, so the bytes past length keep their erased contents.
    vora_hal_flash_erase(page);

    VORA_CRITICAL_ENTER();
    vora_hal_flash_unlock();
    const uint32_t start = page_start(page);
    uint16_t done = 0;
    // Example with length 300: two 128-byte bursts cover 256 bytes, and the remaining 44 go as
    // quad-words.
    const uint16_t bursts = (uint16_t)(length / kVoraHalFlashBurst);
    for(uint16_t burst = 0; burst < bursts; burst++) {
        wait(VoraHalFlashUntilReady, "BSY timeout: Burst pre-op");
        // A burst starts only when the write window is closed.
        vora_check(!(status() & FLASH_NSSR_WDW));
        // The error flags are cleared before each burst, so finish_program reports only this
        // burst's errors.
        vora_hal_reg_write(&VORA_HAL_FLASH->NSSR, FLASH_NSSR_ERRORS);
        vora_hal_reg_set_bits(&VORA_HAL_FLASH->NSCR, FLASH_NSCR_BWR | FLASH_NSCR_PG);
        store(start + done, data + done, kVoraHalFlashBurst);
        // Waits first for the controller to take the burst, then for it to finish.
        wait(VoraHalFlashUntilStarted, "BSY/WDW timeout: Burst write");
        wait(VoraHalFlashUntilReady, "BSY clear timeout: Burst write");
        vora_check(!finish_program());
        vora_hal_reg_clear_bits(&VORA_HAL_FLASH->NSCR, FLASH_NSCR_BWR | FLASH_NSCR_PG);
        done = (uint16_t)(done + kVoraHalFlashBurst);
    }
    // BWR is cleared even when no burst ran, so the remainder is written without the burst bit
    // set.
    vora_hal_reg_clear_bits(&VORA_HAL_FLASH->NSCR, FLASH_NSCR_BWR);
    vora_hal_flash_program_quad_word_remainder(start, &done, data, length);
    vora_hal_reg_clear_bits(&VORA_HAL_FLASH->NSCR, FLASH_NSCR_BWR | FLASH_NSCR_PG);
    vora_hal_flash_lock();
    // The cache may hold what the page held before.
    vora_hal_reg_set_bits(&VORA_HAL_ICACHE->CR, ICACHE_CR_CACHEINV);
    VORA_CRITICAL_EXIT();
}

bool vora_hal_flash_program_quad_word_remainder(
    uint32_t page_start_addr, uint16_t* bytes_programmed_total, const uint8_t* data, uint16_t total_length) {
    vora_check(bytes_programmed_total);
    // Data may be null only when nothing remains to be written.
    vora_check(data || *bytes_programmed_total >= total_length);
    // Example with 44 bytes left after 256: quad-words go at offsets 256, 272 and 288, the last
    // one holding 12 bytes. The counter ends at 304, past the length.
    while(*bytes_programmed_total < total_length) {
        const uint16_t done = *bytes_programmed_total;
        const size_t remaining = (size_t)(total_length - done);
        const size_t count = remaining < kVoraHalFlashQuadWord ? remaining : kVoraHalFlashQuadWord;
        uint8_t quad_word[kVoraHalFlashQuadWord];
        // The bytes after the data in the last quad-word are padded with 0xFF.
        memset(quad_word, 0xFF, sizeof(quad_word));
        memcpy(quad_word, data + done, count);

        wait(VoraHalFlashUntilReady, "BSY timeout: QW pre-write");
        // A window left open by an earlier write is drained first: its flags are cleared, then the
        // code waits for the window to close.
        if(status() & FLASH_NSSR_WDW) {
            vora_hal_reg_write(&VORA_HAL_FLASH->NSSR, FLASH_NSSR_EOP | FLASH_NSSR_ERRORS);
            wait(VoraHalFlashUntilWindowClosed, "WDW timeout: QW pre-write");
        }
        vora_hal_reg_write(&VORA_HAL_FLASH->NSSR, FLASH_NSSR_ERRORS);
        vora_hal_reg_set_bits(&VORA_HAL_FLASH->NSCR, FLASH_NSCR_PG);
        store(page_start_addr + done, quad_word, sizeof(quad_word));
        wait(VoraHalFlashUntilWindowClosed, "WDW timeout: QW write");
        wait(VoraHalFlashUntilReady, "BSY clear timeout: QW write");
        // Any error flag stops the system here, so the function only ever returns true.
        if(finish_program()) vora_crash("error: QW write");
        vora_hal_reg_clear_bits(&VORA_HAL_FLASH->NSCR, FLASH_NSCR_PG);
        *bytes_programmed_total = (uint16_t)(done + kVoraHalFlashQuadWord);
    }
    return true;
}
