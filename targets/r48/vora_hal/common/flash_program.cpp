// Internal flash: page erase and whole-page programming. The bulk of a page
// goes in 128-byte bursts, the tail that is not a whole burst in quad-words.
#include <cstring>

#include "flash_driver.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora_hal/flash.h"

namespace {

// Page n starts at the flash base plus n times 8192 bytes.
constexpr size_t kPageSize = 8192;

// A null entry turns that end into a failed check rather than a crash message; the erase has no
// window or error text.
const VoraHalFlashStepTexts kEraseTexts = {"BSY timeout: Erase pre-op", nullptr, nullptr, "erase timeout", nullptr};
const VoraHalFlashStepTexts kBurstTexts = {
    "BSY timeout: Burst pre-op", nullptr, "BSY/WDW timeout: Burst write", "BSY clear timeout: Burst write", nullptr};
const VoraHalFlashStepTexts kQuadWordTexts = {"BSY timeout: QW pre-write", "WDW timeout: QW pre-write",
                                              "WDW timeout: QW write", "BSY clear timeout: QW write",
                                              "error: QW write"};

// With an unknown flash size every 8-bit page number is accepted.
void check_page(uint8_t page) {
    // Pages of both banks count, so with 64 pages per bank, pages 0 to 127 pass.
    if(vora_hal_flash_size_is_known()) vora_check(page < 2 * vora_hal_flash_pages_per_bank());
}

uint32_t page_start(uint8_t page) {
    return (uint32_t)(vora_hal_flash_get_base() + (size_t)page * kPageSize);
}

} // namespace

// Maps each end of a step to its text; Ok returns, a non-null text crashes with that text, and a
// null one falls through to the failed check.
void vora_hal_flash_step_check(VoraHalFlashStep step, const VoraHalFlashStepTexts& texts) {
    const char* text = nullptr;
    switch(step) {
    case VoraHalFlashStepOk:
        return;
    case VoraHalFlashStepBusyBefore:
        text = texts.busy_before;
        break;
    case VoraHalFlashStepWindowBefore:
        text = texts.window_before;
        break;
    case VoraHalFlashStepWindow:
        text = texts.window;
        break;
    case VoraHalFlashStepTimeout:
        text = texts.timeout;
        break;
    case VoraHalFlashStepError:
        text = texts.error;
        break;
    }
    if(text) vora_crash(text);
    vora_check(false);
}

void vora_hal_flash_erase(uint8_t page) {
    check_page(page);
    uint32_t per_bank = vora_hal_flash_pages_per_bank();
    // With 64 pages per bank, page 70 becomes bank 1, page 6 within it.
    uint8_t bank = page >= per_bank ? 1 : 0;
    uint8_t in_bank = (uint8_t)(bank ? page - per_bank : page);

    // The backend's steps expect the critical section and an unlocked controller; the controller
    // is locked again before the section ends.
    VORA_CRITICAL_ENTER();
    vora_hal_flash_unlock();
    vora_hal_flash_step_check(vora_hal_flash_backend_erase(bank, in_bank), kEraseTexts);
    vora_hal_flash_lock();
    VORA_CRITICAL_EXIT();
}

void vora_hal_flash_program_page(uint8_t page, const uint8_t* data, uint16_t length) {
    check_page(page);
    vora_check(data);
    vora_check(length >= 1 && length <= kPageSize);

    // Erasing runs in its own critical section, so the page is erased first and then programmed in
    // a second section.
    vora_hal_flash_erase(page);

    VORA_CRITICAL_ENTER();
    vora_hal_flash_unlock();
    uint32_t start = page_start(page);
    uint16_t done = 0;
    // A 300-byte page gives 2 bursts covering 256 bytes; the remaining 44 bytes go as 3
    // quad-words, the last one padded.
    uint16_t bursts = (uint16_t)(length / kVoraHalFlashBurst);
    for(uint16_t burst = 0; burst < bursts; burst++) {
        vora_hal_flash_step_check(vora_hal_flash_backend_program_burst(start + done, data + done), kBurstTexts);
        done = (uint16_t)(done + kVoraHalFlashBurst);
    }
    // Continues from the offset the bursts reached; done is advanced in place.
    vora_hal_flash_program_quad_word_remainder(start, &done, data, length);
    vora_hal_flash_lock();
    // Invalidated after programming so that no instruction fetch sees the page's old contents.
    vora_hal_flash_backend_invalidate_icache();
    VORA_CRITICAL_EXIT();
}

bool vora_hal_flash_program_quad_word_remainder(
    uint32_t page_start_addr, uint16_t* bytes_programmed_total, const uint8_t* data, uint16_t total_length) {
    vora_check(bytes_programmed_total);
    // A null data pointer is allowed only when nothing is left to program.
    vora_check(data || *bytes_programmed_total >= total_length);
    while(*bytes_programmed_total < total_length) {
        uint16_t done = *bytes_programmed_total;
        size_t remaining = (size_t)(total_length - done);
        size_t count = remaining < kVoraHalFlashQuadWord ? remaining : kVoraHalFlashQuadWord;
        uint8_t quad_word[kVoraHalFlashQuadWord];
        // A short tail is padded with 0xFF up to the full 16 bytes.
        memset(quad_word, 0xFF, sizeof(quad_word));
        memcpy(quad_word, data + done, count);
        vora_hal_flash_step_check(
            vora_hal_flash_backend_program_quad_word(page_start_addr + done, quad_word), kQuadWordTexts);
        *bytes_programmed_total = (uint16_t)(done + kVoraHalFlashQuadWord);
    }
    // Always true: a failing step stops the system inside the step check instead of returning.
    return true;
}
