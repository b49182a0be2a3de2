// The backup-register store: six words, kept in a file of the board's state
// folder so that they survive a simulated reset.
#include <cstdio>
#include <string>

#include "board/board.h"
#include "vora/core/log.h"
#include "vora_hal/nvm.h"

#define TAG "VoraHalNvm"

namespace {
constexpr uint32_t kWords = 6;
constexpr uint32_t kMagic = 0xB00B0005U;
constexpr uint32_t kVersion = 1;
// Word order in the file; the magic and version words mark its content as valid.
enum { WordMagic = 0, WordVersion = 1, WordFlags = 2, WordBootMode = 3, WordFault = 4, WordSpare = 5 };

uint32_t words[kWords];
// Set by the early init when it had to reset the words, and reported later by the normal init.
bool was_reset;

std::string file_path() {
    const std::string& dir = host::board_options().state_dir;
    // An empty state folder means no file: the words then live only in memory for this power-on.
    return dir.empty() ? std::string() : dir + "/backup_registers.bin";
}

// Writes all six words at every change; a file that cannot be opened is skipped without a message.
void save() {
    std::string path = file_path();
    if(path.empty()) return;
    if(FILE* file = fopen(path.c_str(), "wb")) {
        fwrite(words, sizeof(uint32_t), kWords, file);
        fclose(file);
    }
}
} // namespace

namespace host {

// The backup domain keeps its content across resets; a fresh file is a board
// whose backup domain lost power.
void board_nvm_power_on() {
    // Missing or short files both leave every word zero, so the magic check fails and the early
    // init resets the store.
    for(uint32_t& word : words) word = 0;
    was_reset = false;
    std::string path = file_path();
    if(!path.empty()) {
        if(FILE* file = fopen(path.c_str(), "rb")) {
            size_t read = fread(words, sizeof(uint32_t), kWords, file);
            fclose(file);
            if(read != kWords) {
                for(uint32_t& word : words) word = 0;
            }
        }
    }
}

// Indexes past the sixth word read as zero and are ignored when written.
uint32_t board_nvm_word(uint32_t index) {
    return index < kWords ? words[index] : 0;
}

void board_nvm_set_word(uint32_t index, uint32_t value) {
    if(index >= kWords) return;
    words[index] = value;
    save();
}

} // namespace host

bool vora_hal_nvm_is_valid(void) {
    return words[WordMagic] == kMagic && words[WordVersion] == kVersion;
}

void vora_hal_nvm_reset(void) {
    // Clears every word, including boot mode and fault data; only the debug flag comes back, from
    // the board options.
    for(uint32_t& word : words) word = 0;
    words[WordMagic] = kMagic;
    words[WordVersion] = kVersion;
    if(host::board_options().debug_flag) words[WordFlags] |= 1U << VoraHalNvmFlagDebug;
    save();
}

// Must run before vora_hal_nvm_init so that the reset warning is known there; it also sets the log
// level from the debug flag.
void vora_hal_nvm_init_early(void) {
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

bool vora_hal_nvm_is_flag_set(uint32_t flag) {
    // Shifting a 32-bit word by 32 or more is undefined in C++, so such flags read as unset.
    if(flag >= 32) return false;
    return (words[WordFlags] >> flag) & 1U;
}

VoraHalNvmBootMode vora_hal_nvm_get_boot_mode(void) {
    // Only the low byte of the boot-mode word counts.
    return (VoraHalNvmBootMode)(words[WordBootMode] & 0xFFU);
}

void vora_hal_nvm_set_fault_data(uint32_t value) {
    words[WordFault] = value;
    save();
}

uint32_t vora_hal_nvm_get_fault_data(void) {
    return words[WordFault];
}
