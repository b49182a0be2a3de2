// The flash driver's board side on the desktop: single controller operations
// on the flash model. The model finishes an operation at once and charges its
// time to the clock; a controller that stays busy is polled against the
// driver's timeouts on the cycle counter, as the chip's sequences do.
#include "common/flash_backend.h"
#include "models/flash/flash_model.h"
#include "toolbox/precise_timer.h"
#include "vora/core/check.h"

namespace {

bool model_ready(void*) {
    return !host::flash_model_is_busy();
}

bool wait_ready(uint32_t timeout_us) {
    return precise_timer_wait_for(precise_timer_create(timeout_us), model_ready, nullptr);
}

VoraHalFlashStep finish(host::FlashModelResult result, uint32_t timeout_us) {
    switch(result) {
    case host::FlashModelResult::Ok:
        return VoraHalFlashStepOk;
    case host::FlashModelResult::Error:
        return VoraHalFlashStepError;
    case host::FlashModelResult::Hang:
        break;
    }
    return wait_ready(timeout_us) ? VoraHalFlashStepOk : VoraHalFlashStepTimeout;
}

} // namespace

VoraHalFlashStep vora_hal_flash_backend_erase(uint8_t bank, uint8_t page_in_bank) {
    if(!wait_ready(kVoraHalFlashWaitTimeoutUs)) return VoraHalFlashStepBusyBefore;
    return finish(host::flash_model_erase(bank, page_in_bank), kVoraHalFlashEraseTimeoutUs);
}

VoraHalFlashStep vora_hal_flash_backend_program_burst(uint32_t address, const uint8_t* data) {
    if(!wait_ready(kVoraHalFlashWaitTimeoutUs)) return VoraHalFlashStepBusyBefore;
    return finish(host::flash_model_program(address, data, kVoraHalFlashBurst), kVoraHalFlashWaitTimeoutUs);
}

VoraHalFlashStep vora_hal_flash_backend_program_quad_word(uint32_t address, const uint8_t* data) {
    if(!wait_ready(kVoraHalFlashWaitTimeoutUs)) return VoraHalFlashStepBusyBefore;
    return finish(host::flash_model_program(address, data, kVoraHalFlashQuadWord), kVoraHalFlashWaitTimeoutUs);
}

void vora_hal_flash_backend_invalidate_icache(void) {
    // The desktop CPU runs no code from flash, so no cache holds flash contents.
}

bool vora_hal_flash_backend_is_locked(void) {
    return host::flash_model_is_locked();
}

void vora_hal_flash_backend_write_key(uint32_t key) {
    host::flash_model_write_key(key);
}

void vora_hal_flash_backend_set_lock(void) {
    host::flash_model_lock();
}

bool vora_hal_flash_backend_is_option_locked(void) {
    return host::flash_model_is_option_locked();
}

void vora_hal_flash_backend_write_option_key(uint32_t key) {
    host::flash_model_write_option_key(key);
}

bool vora_hal_flash_backend_pa15_pupen(void) {
    return host::flash_model_pa15_pupen();
}

VoraHalFlashStep vora_hal_flash_backend_clear_pa15_pupen(void) {
    if(!wait_ready(kVoraHalFlashWaitTimeoutUs)) return VoraHalFlashStepBusyBefore;
    return finish(host::flash_model_clear_pa15_pupen(), kVoraHalFlashWaitTimeoutUs);
}

void vora_hal_flash_backend_read(size_t address, void* buffer, size_t length) {
    bool read = host::flash_model_read((uint32_t)address, (uint8_t*)buffer, (uint32_t)length);
    vora_check(read); // the driver checked the range against the same geometry
}
