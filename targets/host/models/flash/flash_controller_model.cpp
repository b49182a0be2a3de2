/*
 * Models the flash controller's register block on the host, on top of the flash model that holds
 * the array, its keys and its busy state. Register reads and writes reach Controller through
 * RegisterModel: key writes go to the flash model's lock logic, NSCR writes start erases or option
 * programming, and NSSR writes clear sticky flags. Word stores that arrive through
 * flash_controller_store fill a one-row write buffer, and the row is programmed into the flash
 * model once every word of it is in. NSSR, NSCR and OPTR are rebuilt on each read from state kept
 * here plus the flash model's busy, lock and PA15 state. Everything is reset at the first use in
 * each board run.
 */
#include "models/flash/flash_controller_model.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "board/board.h"
#include "board/register_bus.h"
#include "models/flash/flash_model.h"
#include "vora_hal/regs/flash.h"
#include "vora_hal/regs/icache.h"

VoraHalFlashRegs vora_hal_flash_block;

namespace host {
namespace {

// The registers with behaviour of their own; every other offset reads back what was last written
// to it, from plain.
constexpr size_t kNskeyr = offsetof(VoraHalFlashRegs, NSKEYR);
constexpr size_t kOptkeyr = offsetof(VoraHalFlashRegs, OPTKEYR);
constexpr size_t kNssr = offsetof(VoraHalFlashRegs, NSSR);
constexpr size_t kNscr = offsetof(VoraHalFlashRegs, NSCR);
constexpr size_t kOptr = offsetof(VoraHalFlashRegs, OPTR);

// NSCR bits that hold what was written.
constexpr uint32_t kControlBits = FLASH_NSCR_PG | FLASH_NSCR_PER | FLASH_NSCR_MER1 | FLASH_NSCR_PNB_Msk |
                                  FLASH_NSCR_BKER | FLASH_NSCR_BWR | FLASH_NSCR_MER2 | FLASH_NSCR_EOPIE |
                                  FLASH_NSCR_ERRIE;
// Any of these bits selects an erase; a store is refused while one is set, even with PG.
constexpr uint32_t kEraseBits = FLASH_NSCR_PER | FLASH_NSCR_MER1 | FLASH_NSCR_MER2;
// Set only by the controller and cleared only by writing ones to NSSR.
constexpr uint32_t kStickyFlags = FLASH_NSSR_EOP | FLASH_NSSR_ERRORS | FLASH_NSSR_OPTWERR;
// Errors of an earlier operation that keep the next one from starting.
constexpr uint32_t kBlockingErrors =
    FLASH_NSSR_PROGERR | FLASH_NSSR_WRPERR | FLASH_NSSR_PGAERR | FLASH_NSSR_SIZERR | FLASH_NSSR_PGSERR;
// The options as the factory leaves them (read protection level 0, both
// banks, boot from flash), PA15_PUPEN aside.
constexpr uint32_t kFactoryOptions = 0x0FEFF8AAU;
// Row sizes of the write buffer: 128 bytes when BWR is set, a quad word otherwise; both are powers
// of two, so masking with ~(size - 1) finds the row.
constexpr uint32_t kBurst = 128, kQuadWord = 16;

// Subtracting first keeps start + length from overflowing; with start 0x1000 and length 0x100,
// 0x10FF is inside and 0x1100 is not, and an address below start fails the first test.
bool in_range(uint32_t address, uint32_t start, uint32_t length) {
    return address >= start && address - start < length;
}

struct Controller : RegisterModel {
    // Differs from any run id but UINT64_MAX, so the first attach of a run resets the controller.
    uint64_t run = UINT64_MAX;
    std::array<uint32_t, sizeof(VoraHalFlashRegs) / 4> plain{};
    uint32_t control = 0; // kControlBits of NSCR
    uint32_t flags = 0; // kStickyFlags of NSSR
    // Shown in NSCR only while the flash model stays busy, so a hung operation keeps its start bit
    // visible.
    uint32_t running = 0; // STRT or OPTSTRT of an operation that has not ended
    uint32_t options = kFactoryOptions; // OPTR but PA15_PUPEN, as programmed
    uint32_t option_register = kFactoryOptions; // OPTR but PA15_PUPEN, as written
    int pa15_written = -1; // PA15_PUPEN as written, -1 when as programmed
    // The write buffer.
    uint32_t row = 0, row_size = 0; // row_size 0: empty
    // A quad-word row fills at 0xF (4 words); a burst row fills at 0xFFFFFFFF (128 / 4 = 32
    // words).
    uint32_t words_stored = 0; // one bit per 32-bit word of the row
    std::array<uint8_t, kBurst> buffer{};

    // The bytes in buffer are not cleared: row_size 0 marks the buffer empty, and words_stored is
    // reset when the next row starts.
    void start() {
        plain.fill(0);
        control = flags = running = 0;
        options = option_register = kFactoryOptions;
        pa15_written = -1;
        row_size = 0;
    }

    bool busy() const { return flash_model_is_busy(); }

    uint32_t nssr() const {
        return flags | (busy() ? FLASH_NSSR_BSY : 0) | (row_size ? FLASH_NSSR_WDW : 0);
    }

    uint32_t nscr() const {
        return control | (busy() ? running : 0) | (flash_model_is_locked() ? FLASH_NSCR_LOCK : 0) |
               (flash_model_is_option_locked() ? FLASH_NSCR_OPTLOCK : 0);
    }

    uint32_t optr() const {
        const bool pa15 = pa15_written >= 0 ? pa15_written == 1 : flash_model_pa15_pupen();
        return option_register | (pa15 ? FLASH_OPTR_PA15_PUPEN : 0);
    }

    // Every failure drops the buffered row, so the next store starts a new one.
    void fail(uint32_t flag) {
        flags |= flag;
        row_size = 0;
    }

    // How an operation of the flash model ended.
    void ended(FlashModelResult result, uint32_t error, uint32_t started) {
        // A finished operation raises EOP only when EOPIE is set; an error adds the caller's flag;
        // a hang records the start bit for nscr() to show.
        switch(result) {
        case FlashModelResult::Ok:
            if(control & FLASH_NSCR_EOPIE) flags |= FLASH_NSSR_EOP;
            break;
        case FlashModelResult::Error:
            flags |= error;
            break;
        case FlashModelResult::Hang:
            running = started;
            break;
        }
    }

    void erase() {
        // Refused with PGSERR after an earlier blocking error, with words buffered, with PG set,
        // or with no erase bit selected.
        if((flags & kBlockingErrors) || row_size || (control & FLASH_NSCR_PG) || !(control & kEraseBits)) {
            fail(FLASH_NSSR_PGSERR);
            return;
        }
        // A page erase wins over mass erase: the bank comes from BKER and the page from PNB.
        if(control & FLASH_NSCR_PER) {
            const uint32_t bank = (control & FLASH_NSCR_BKER) ? 1 : 0;
            const uint32_t page = (control & FLASH_NSCR_PNB_Msk) >> FLASH_NSCR_PNB_Pos;
            ended(flash_model_erase(bank, page), FLASH_NSSR_OPERR, FLASH_NSCR_STRT);
            return;
        }
        // Each bank holds half the array: if the size were 1 MiB with 8 KiB pages, each bank would
        // have 64.
        const uint32_t pages = flash_model_size() / (2 * kFlashModelPageSize);
        for(uint32_t bank = 0; bank < 2; bank++) {
            if(!(control & (bank ? FLASH_NSCR_MER2 : FLASH_NSCR_MER1))) continue;
            for(uint32_t page = 0; page < pages; page++) {
                const FlashModelResult result = flash_model_erase(bank, page);
                // The first page that fails or hangs ends the whole mass erase.
                if(result != FlashModelResult::Ok) {
                    ended(result, FLASH_NSSR_OPERR, FLASH_NSCR_STRT);
                    return;
                }
            }
        }
        ended(FlashModelResult::Ok, 0, 0);
    }

    // PA15_PUPEN is handled on its own: clearing it goes through the flash model and may fail or
    // hang, while setting it cannot fail.
    void program_options() {
        if(flags & kBlockingErrors) {
            flags |= FLASH_NSSR_PGSERR;
            return;
        }
        FlashModelResult result = FlashModelResult::Ok;
        if(pa15_written == 0 && flash_model_pa15_pupen()) {
            result = flash_model_clear_pa15_pupen();
        } else if(pa15_written == 1) {
            flash_model_set_pa15_pupen(true);
        }
        // Only a successful write makes the written options the programmed ones, and OPTR then
        // reads PA15 from the flash model again.
        if(result == FlashModelResult::Ok) {
            options = option_register;
            pa15_written = -1;
        }
        ended(result, FLASH_NSSR_OPTWERR, FLASH_NSCR_OPTSTRT);
    }

    // The order matters: the PG check runs before control is replaced, so row_size still describes
    // the buffer; erase and option programming use the new control bits; locking comes last, so an
    // operation started by the same write runs before the lock.
    void write_control(uint32_t value) {
        if(busy()) return; // the controller takes nothing until it is done
        // While locked, every bit but LOCK is dropped.
        if(flash_model_is_locked()) {
            if(value & FLASH_NSCR_LOCK) flash_model_lock();
            return;
        }
        // Clearing PG under a partly filled buffer drops it.
        if(row_size && !(value & FLASH_NSCR_PG)) fail(FLASH_NSSR_PGSERR);
        control = value & kControlBits;
        if(value & FLASH_NSCR_STRT) erase();
        // The option bits of NSCR take writes only while the option bytes are unlocked.
        if(!flash_model_is_option_locked()) {
            if(value & FLASH_NSCR_OPTSTRT) program_options();
            // Reloading discards written but unprogrammed option values, PA15 included.
            if(value & FLASH_NSCR_OBL_LAUNCH) {
                option_register = options;
                pa15_written = -1;
            }
        }
        // When both bits are set, only the LOCK call is made.
        if(value & FLASH_NSCR_LOCK) {
            flash_model_lock();
        } else if(value & FLASH_NSCR_OPTLOCK) {
            flash_model_lock_options();
        }
    }

    void write_options(uint32_t value) {
        // Ignored unless both the flash and the option bytes are unlocked.
        if(flash_model_is_locked() || flash_model_is_option_locked()) return;
        option_register = value & ~FLASH_OPTR_PA15_PUPEN;
        pa15_written = (value & FLASH_OPTR_PA15_PUPEN) ? 1 : 0;
    }

    uint32_t reg_read(size_t offset) override {
        switch(offset) {
        case kNskeyr:
        case kOptkeyr:
            return 0;
        case kNssr:
            return nssr();
        case kNscr:
            return nscr();
        case kOptr:
            return optr();
        default:
            return plain[offset / 4];
        }
    }

    void reg_write(size_t offset, uint32_t value) override {
        switch(offset) {
        case kNskeyr:
            flash_model_write_key(value);
            break;
        case kOptkeyr:
            flash_model_write_option_key(value);
            break;
        case kNssr:
            // Write one to clear, sticky flags only: BSY and WDW come from state and cannot be
            // cleared this way.
            flags &= ~(value & kStickyFlags);
            break;
        case kNscr:
            write_control(value);
            break;
        case kOptr:
            write_options(value);
            break;
        default:
            plain[offset / 4] = value;
            break;
        }
    }

    void reg_write_address(size_t offset, const volatile void* address) override {
        reg_write(offset, vora_hal_bus_address(address));
    }

    // The order of the checks decides which flag a bad store raises. Blocking errors are checked
    // only when a new row starts, so a row already under way can be finished.
    void store(uint32_t address, uint64_t value, uint32_t bytes) {
        if(busy()) return; // a hung controller takes nothing
        if(flash_model_is_locked() || !(control & FLASH_NSCR_PG) || (control & kEraseBits)) {
            fail(FLASH_NSSR_PGSERR);
            return;
        }
        if(bytes != 4 && bytes != 8) {
            fail(FLASH_NSSR_SIZERR);
            return;
        }
        if(address % bytes != 0) {
            fail(FLASH_NSSR_PGAERR);
            return;
        }
        if(!in_range(address, kFlashModelBase, flash_model_size()) &&
           !in_range(address, kFlashModelInfoBase, kFlashModelOtpSize)) {
            fail(FLASH_NSSR_WRPERR);
            return;
        }
        if(!row_size) {
            if(flags & kBlockingErrors) {
                flags |= FLASH_NSSR_PGSERR;
                return;
            }
            // For example, a 4-byte store at 0x24 without BWR starts the row at 0x20; its word is
            // (0x24 - 0x20) / 4 = 1, which sets bit 0x2, and an 8-byte store at 0x28 would then
            // set 3 << 2 = 0xC.
            row_size = (control & FLASH_NSCR_BWR) ? kBurst : kQuadWord;
            row = address & ~(row_size - 1);
            words_stored = 0;
        }
        // Catches a store outside the row that an earlier store started.
        if(address < row || address + bytes > row + row_size) {
            fail(FLASH_NSSR_PGAERR);
            return;
        }
        const uint32_t word = (address - row) / 4;
        const uint32_t words = (bytes == 8 ? 3U : 1U) << word;
        if(words_stored & words) {
            fail(FLASH_NSSR_PGAERR);
            return;
        }
        words_stored |= words;
        // Bytes go in least significant first.
        for(uint32_t i = 0; i < bytes; i++) buffer[address - row + i] = (uint8_t)(value >> (8 * i));
        if(words_stored != (row_size == kBurst ? 0xFFFFFFFFU : 0xFU)) return;

        // Every word is in: the row goes to the array.
        const uint32_t size = row_size;
        // Emptied before programming, so the buffer is free whatever the outcome.
        row_size = 0;
        // Nothing on the host heap: a power cut ends the run inside the operation.
        std::array<uint8_t, kBurst> target;
        flash_model_read(row, target.data(), size);
        // The target must still be erased (all 0xFF); otherwise PROGERR is raised and nothing is
        // programmed.
        if(!std::all_of(target.begin(), target.begin() + size, [](uint8_t byte) { return byte == 0xFF; })) {
            flags |= FLASH_NSSR_PROGERR;
            return;
        }
        // A start bit of 0: a hang while programming shows no start bit in NSCR, only BSY.
        ended(flash_model_program(row, buffer.data(), size), FLASH_NSSR_OPERR, 0);
    }
};

Controller controller;

} // namespace

void flash_controller_attach() {
    // Repeated calls within one run neither reset the state nor attach again.
    if(controller.run == board_run_id()) return;
    controller.run = board_run_id();
    controller.start();
    register_block_attach(VORA_HAL_FLASH, sizeof(VoraHalFlashRegs), &controller);
}

void flash_controller_store(uint32_t address, uint64_t value, uint32_t bytes) {
    // Attaching first means a store made before any register access still meets a controller reset
    // for this run.
    flash_controller_attach();
    controller.store(address, value, bytes);
}

} // namespace host
