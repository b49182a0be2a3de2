#pragma once
// The backup-register store: six words that survive resets.
#include <cstdint>

typedef enum {
    VoraHalNvmFlagDebug = 0,
    VoraHalNvmFlagDetailedFilename = 1,
    VoraHalNvmFlagStorageFormatInternal = 2,
    VoraHalNvmFlagRebootIntoShippingMode = 3,
    VoraHalNvmFlagCount = 4,
} VoraHalNvmFlag;

typedef enum {
    VoraHalNvmBootModeNormal = 0,
    VoraHalNvmBootModeUpdate = 1,
} VoraHalNvmBootMode;

void vora_hal_nvm_init_early(void);
void vora_hal_nvm_init(void);
bool vora_hal_nvm_is_valid(void);
void vora_hal_nvm_reset(void);
bool vora_hal_nvm_is_flag_set(uint32_t flag);
VoraHalNvmBootMode vora_hal_nvm_get_boot_mode(void);
void vora_hal_nvm_set_fault_data(uint32_t value);
// What the crash path (or a later set) left in the fault word; 0 when none.
uint32_t vora_hal_nvm_get_fault_data(void);
