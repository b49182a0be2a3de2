// The backup-register store: six words in the tamper and backup registers,
// kept while the backup domain has power.
#include "vora_hal/nvm.h"

#include <cstddef>

#include "vora/core/log.h"
#include "vora_hal/backup_domain.h"
#include "vora_hal/regs/tamp.h"

#define TAG "VoraHalNvm"

namespace {

// Words at BKP0R onward: magic, version, flags, boot mode, fault data and a spare word.
constexpr uint32_t kWords = 6;
constexpr uint32_t kMagic = 0xB00B0005U;
constexpr uint32_t kVersion = 1;
enum { WordMagic = 0, WordVersion = 1, WordFlags = 2, WordBootMode = 3, WordFault = 4, WordSpare = 5 };

// Set by the early init when it had to reset the store, so the later init can log a warning.
bool was_reset;

// Backup register `index` lies 4 bytes per word after BKP0R, so index 3 is BKP0R + 12.
volatile uint32_t* word(uint32_t index) {
    return (volatile uint32_t*)((uintptr_t)VORA_HAL_TAMP + offsetof(VoraHalTampRegs, BKP0R) + 4 * index);
}

uint32_t read(uint32_t index) {
    return vora_hal_reg_read(word(index));
}

void write(uint32_t index, uint32_t value) {
    vora_hal_reg_write(word(index), value);
}

} // namespace

void vora_hal_nvm_init_early(void) {
    vora_hal_backup_domain_access();
    was_reset = false;
    // After a reset the flags word is 0, so the log level falls back to the default.
    if(!vora_hal_nvm_is_valid()) {
        vora_hal_nvm_reset();
        was_reset = true;
    }
    vora_log_set_level(vora_hal_nvm_is_flag_set(VoraHalNvmFlagDebug) ? VoraLogLevelDebug : VoraLogLevelDefault);
}

void vora_hal_nvm_init(void) {
    if(was_reset) VORA_LOG_W(TAG, "Data was reset");
    VORA_LOG_I(TAG, "Init OK");
}

bool vora_hal_nvm_is_valid(void) {
    return read(WordMagic) == kMagic && read(WordVersion) == kVersion;
}

// All words are zeroed first, then magic and version are written, so vora_hal_nvm_is_valid holds
// afterwards.
void vora_hal_nvm_reset(void) {
    for(uint32_t index = 0; index < kWords; index++) write(index, 0);
    write(WordMagic, kMagic);
    write(WordVersion, kVersion);
}

bool vora_hal_nvm_is_flag_set(uint32_t flag) {
    // `flag` is a bit number in the flags word; any number past bit 31 reads as clear.
    if(flag >= 32) return false;
    return (read(WordFlags) >> flag) & 1U;
}

VoraHalNvmBootMode vora_hal_nvm_get_boot_mode(void) {
    // Only the low 8 bits of the word carry the boot mode.
    return (VoraHalNvmBootMode)(read(WordBootMode) & 0xFFU);
}

void vora_hal_nvm_set_fault_data(uint32_t value) {
    write(WordFault, value);
}

uint32_t vora_hal_nvm_get_fault_data(void) {
    return read(WordFault);
}
