// Tamper and backup registers model.
#include "models/tamp/tamp_model.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>

#include "board/board.h"
#include "board/clock_gates.h"
#include "board/register_bus.h"
#include "models/pwr/pwr_model.h"
#include "vora_hal/nvm.h"
#include "vora_hal/regs/tamp.h"

VoraHalTampRegs vora_hal_tamp_block;

namespace host {

namespace {

constexpr size_t kBackup = offsetof(VoraHalTampRegs, BKP0R);
constexpr uint32_t kBackupCount = 32;
constexpr uint32_t kStoredWords = 6; // the firmware's store, kept in the file

struct Tamp : RegisterModel {
    uint64_t run = ~0ULL;
    std::array<uint32_t, sizeof(VoraHalTampRegs) / 4> regs{};
    std::array<uint32_t, kBackupCount> backup{};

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
        if(index < kStoredWords) save();
    }

    uint32_t reg_read(size_t offset) override {
        if(offset >= sizeof(regs) || !bus_clock_enabled(VoraHalBusRTCAPB)) return 0;
        if(offset >= kBackup && offset < kBackup + 4 * kBackupCount) return backup[(offset - kBackup) / 4];
        return regs[offset / 4];
    }

    void reg_write(size_t offset, uint32_t value) override {
        if(offset >= sizeof(regs) || !bus_clock_enabled(VoraHalBusRTCAPB) || !pwr_backup_domain_writable()) return;
        if(offset >= kBackup && offset < kBackup + 4 * kBackupCount) return set_backup((uint32_t)(offset - kBackup) / 4, value);
        regs[offset / 4] = value;
    }
    void reg_write_address(size_t, const volatile void*) override {}
};

Tamp& tamp() {
    static Tamp model;
    if(model.run != board_run_id()) {
        model.run = board_run_id();
        model.power_on();
        register_block_attach(VORA_HAL_TAMP, sizeof(VoraHalTampRegs), &model);
    }
    return model;
}

} // namespace

void tamp_model_attach() {
    tamp();
}

void tamp_backup_domain_lost() {
    Tamp& model = tamp();
    model.regs.fill(0);
    model.backup.fill(0);
    model.save();
}

uint32_t board_nvm_word(uint32_t index) {
    return index < kStoredWords ? tamp().backup[index] : 0;
}

void board_nvm_set_word(uint32_t index, uint32_t value) {
    if(index >= kStoredWords) return;
    tamp().backup[index] = value;
    tamp().save();
}

} // namespace host
