// Tamper and backup registers model.
#include "models/tamp/tamp_model.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>

#include "board/board.h"
#include "board/clock_gates.h"
#include "board/interrupts.h"
#include "kernel_port/host_port.h"
#include "models/rcc/rcc_model.h"
#include "board/chip_block.h"
#include "models/pwr/pwr_model.h"
#include "vora_hal/nvm.h"
#include "vora_hal/regs/tamp.h"

VoraHalTampRegs vora_hal_tamp_block;

namespace host {

namespace {

// The 32 backup words start at BKP0R; accesses in that range go to backup, not to regs.
constexpr size_t kBackup = offsetof(VoraHalTampRegs, BKP0R);
constexpr uint32_t kBackupCount = 32;
// Only words 0..5 are loaded from and saved to the file; the rest last for the run.
constexpr uint32_t kStoredWords = 6; // the firmware's store, kept in the file
constexpr size_t kCr1 = offsetof(VoraHalTampRegs, CR1);
constexpr size_t kIer = offsetof(VoraHalTampRegs, IER);
constexpr size_t kSr = offsetof(VoraHalTampRegs, SR);
constexpr size_t kMisr = offsetof(VoraHalTampRegs, MISR);
constexpr size_t kScr = offsetof(VoraHalTampRegs, SCR);
constexpr uint32_t kTampLine = 4;

struct Tamp : ChipBlock {
    std::array<uint32_t, sizeof(VoraHalTampRegs) / 4> regs{};
    std::array<uint32_t, kBackupCount> backup{};

    // An empty path turns off both loading and saving.
    static std::string file_path() {
        const std::string& dir = board_options().state_dir;
        return dir.empty() ? std::string() : dir + "/backup_registers.bin";
    }

    // Without a state folder the backup domain lives as long as one run.
    void power_on() {
        regs.fill(0);
        backup.fill(0);
        const std::string path = file_path();
        if(path.empty()) return;
        if(FILE* file = fopen(path.c_str(), "rb")) {
            // A missing file leaves zeros; a file shorter than six words is discarded whole, so no
            // partly read store is used.
            if(fread(backup.data(), sizeof(uint32_t), kStoredWords, file) != kStoredWords) backup.fill(0);
            fclose(file);
        }
    }

    void save() const {
        const std::string path = file_path();
        if(path.empty()) return;
        if(FILE* file = fopen(path.c_str(), "wb")) {
            fwrite(backup.data(), sizeof(uint32_t), kStoredWords, file);
            fclose(file);
        }
    }

    void set_backup(uint32_t index, uint32_t value) {
        backup[index] = value;
        // The board's debug_flag option stands for a developer's probe that
        // sets the debug flag whenever the firmware creates its store (the
        // store's version word is written last).
        if(index == 1 && board_options().debug_flag) backup[2] |= 1U << VoraHalNvmFlagDebug;
        // Saved after the debug bit is set, so the file holds it; words 6..31 stay in memory only.
        if(index < kStoredWords) save();
    }

    uint32_t reg_read(size_t offset) override {
        if(offset >= sizeof(regs) || !bus_clock_enabled(VoraHalBusRTCAPB)) return 0;
        if(offset >= kBackup && offset < kBackup + 4 * kBackupCount) return backup[(offset - kBackup) / 4];
        // MISR is derived as SR AND IER, so a flag shows there only while its interrupt is
        // enabled.
        if(offset == kMisr) return regs[kSr / 4] & regs[kIer / 4];
        if(offset == kScr) return 0;
        return regs[offset / 4];
    }

    void reg_write(size_t offset, uint32_t value) override {
        // Writes need both the RTC bus clock and a writable backup domain; otherwise they are
        // ignored, backup words included.
        if(offset >= sizeof(regs) || !bus_clock_enabled(VoraHalBusRTCAPB) || !pwr_backup_domain_writable()) return;
        if(offset >= kBackup && offset < kBackup + 4 * kBackupCount) return set_backup((uint32_t)(offset - kBackup) / 4, value);
        if(offset == kSr || offset == kMisr) return; // read only
        if(offset == kScr) {
            // Each bit written as one clears the same bit of SR; SCR itself keeps nothing.
            regs[kSr / 4] &= ~value;
            return;
        }
        regs[offset / 4] = value;
    }
};

Tamp& tamp() {
    return chip_block<Tamp>(VORA_HAL_TAMP, sizeof(VoraHalTampRegs));
}

} // namespace

void tamp_model_attach() {
    tamp();
}

void tamp_backup_domain_lost() {
    Tamp& model = tamp();
    model.regs.fill(0);
    model.backup.fill(0);
    // Saving writes six zero words, so the next power_on() loads zeros.
    model.save();
}

void clock_security_fail_lse(bool oscillator_ready_after) {
    // The flag needs the RCC model to report a detected failure and ITAMP3E set; the interrupt is
    // raised only if ITAMP3IE is set too.
    if(!rcc_lse_fail(oscillator_ready_after)) return; // no detector, nothing seen
    Tamp& model = tamp();
    if(!(model.regs[kCr1 / 4] & TAMP_CR1_ITAMP3E)) return;
    model.regs[kSr / 4] |= TAMP_SR_ITAMP3F;
    if(model.regs[kIer / 4] & TAMP_IER_ITAMP3IE) irq_raise(interrupt_host_id(kTampLine));
}

bool clock_security_lse_enabled() {
    return rcc_lse_security_on() && (tamp().regs[kCr1 / 4] & TAMP_CR1_ITAMP3E);
}

// Words beyond the stored six read zero here although the backup array holds 32.
uint32_t board_nvm_word(uint32_t index) {
    return index < kStoredWords ? tamp().backup[index] : 0;
}

void board_nvm_set_word(uint32_t index, uint32_t value) {
    // Unlike a register write this skips the clock and DBP checks and the debug-flag rule, but
    // still saves.
    if(index >= kStoredWords) return;
    tamp().backup[index] = value;
    tamp().save();
}

} // namespace host
