// The flash controller at register level: the key sequences (a wrong key
// locks until reset), erase and programming through NSCR and stores into
// flash with BSY, WDW and EOP, an error flag for each misuse, the option
// bytes, a hung controller and a power cut in the middle of an operation.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vora_hal/flash_backend.h"
#include "models/flash/flash_controller_model.h"
#include "models/flash/flash_model.h"
#include "testing/board_fixture.h"
#include "vora/core/kernel.h"
#include "vora_hal/flash.h"
#include "vora_hal/regs/flash.h"
#include "vora_hal/version.h"

using host::FlashModelFault;
using host::testing::run_on_board;
using host::testing::RunResult;

namespace {

constexpr uint32_t kBase = 0x08000000U;
constexpr uint32_t kPage = 8192;

// The FLASH register block the tests read and write through the driver's register helpers.
VoraHalFlashRegs* const flash = VORA_HAL_FLASH;

uint32_t nssr() {
    return vora_hal_reg_read(&flash->NSSR);
}

// Lock states are read back from NSCR bits, as firmware would see them.
bool locked() {
    return vora_hal_reg_is_set(&flash->NSCR, FLASH_NSCR_LOCK);
}

bool options_locked() {
    return vora_hal_reg_is_set(&flash->NSCR, FLASH_NSCR_OPTLOCK);
}

// Writes each value in order to one key register: NSKEYR by default, OPTKEYR when given.
void keys(std::initializer_list<uint32_t> values, volatile uint32_t* reg = &flash->NSKEYR) {
    for(uint32_t value : values) vora_hal_reg_write(reg, value);
}

void unlock() {
    keys({FLASH_KEY1, FLASH_KEY2});
    // An ASSERT in a void helper ends only the helper when it fails, not the test body that called
    // it.
    ASSERT_FALSE(locked());
}

// The CPU's stores of one row (a quad-word or a burst), 64 bits at a time.
void store_row(uint32_t address, const std::vector<uint8_t>& bytes) {
    // Packs 8 bytes little-endian per store, so bytes 00 to 07 become 0x0706050403020100; `bytes`
    // must be a multiple of 8 long, two stores for a quad-word and sixteen for a burst.
    for(size_t at = 0; at < bytes.size(); at += 8) {
        uint64_t value = 0;
        for(size_t i = 0; i < 8; i++) value |= (uint64_t)bytes[at + i] << (8 * i);
        vora_hal_flash_backend_store(address + (uint32_t)at, value);
    }
}

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    // Bytes seed, seed + 11, seed + 22 and on, wrapping at 256, so data changes from byte to byte;
    // pattern(16, 7) starts 7, 18, 29.
    for(size_t i = 0; i < size; i++) bytes[i] = (uint8_t)(seed + i * 11);
    return bytes;
}

std::vector<uint8_t> erased(size_t size) {
    return std::vector<uint8_t>(size, 0xFF);
}

class FlashController : public ::testing::Test {
protected:
    // The settings are one object shared by all runs in the process, so each test starts from the
    // defaults before changing a field.
    void SetUp() override { host::flash_model_settings() = {}; }
};

TEST_F(FlashController, KeysUnlockInOrderAndAWrongKeyLocksUntilReset) {
    struct Case {
        std::vector<uint32_t> keys;
        bool unlocked;
    };
    // Each case runs on a fresh board; only KEY1 then KEY2 opens. A wrong key, keys out of order,
    // the option keys, or a key once the controller is open leave it locked for the rest of that
    // run.
    const Case cases[] = {
        {{FLASH_KEY1, FLASH_KEY2}, true},
        {{FLASH_KEY2, FLASH_KEY1, FLASH_KEY2}, false},
        {{FLASH_KEY1, FLASH_KEY1, FLASH_KEY2}, false},
        {{FLASH_KEY1, 0, FLASH_KEY2}, false},
        {{FLASH_OPTKEY1, FLASH_OPTKEY2}, false},
        {{FLASH_KEY1, FLASH_KEY2, FLASH_KEY1}, false}, // a key on an unlocked controller
        {{FLASH_KEY1, FLASH_KEY2, FLASH_KEY1, FLASH_KEY2}, false},
    };
    for(const Case& c : cases) {
        run_on_board([&] {
            ASSERT_TRUE(locked());
            for(uint32_t key : c.keys) vora_hal_reg_write(&flash->NSKEYR, key);
            EXPECT_EQ(locked(), !c.unlocked) << ::testing::PrintToString(c.keys);
            if(c.unlocked) return;
            // Locked until reset: the right keys change nothing, NSCR takes nothing.
            keys({FLASH_KEY1, FLASH_KEY2});
            EXPECT_TRUE(locked());
            // PG and PER written while locked must read back clear.
            vora_hal_reg_write(&flash->NSCR, FLASH_NSCR_PG | FLASH_NSCR_PER);
            EXPECT_EQ(vora_hal_reg_read(&flash->NSCR) & (FLASH_NSCR_PG | FLASH_NSCR_PER), 0u);
        });
        run_on_board([] { unlock(); }); // a reset clears it
    }

    // The driver finds the controller locked after a wrong key: a failed
    // check before anything is erased.
    RunResult result = run_on_board([] {
        unlock();
        // After a clean unlock one wrong key locks and refuses the controller, so the driver's
        // erase of page 3 meets a lock it cannot undo.
        keys({0x12345678U});
        vora_hal_flash_erase(3);
    });
    // The failed check is reported on the console and ends the run with a reset, and page 3 was
    // never erased.
    EXPECT_EQ(result.reason, host::StopReason::Reset);
    EXPECT_NE(result.console.find("[CRASH][Test] vora_check failed\r\n"), std::string::npos) << result.console;
    EXPECT_EQ(host::flash_model_erase_count(3), 0u);
}

TEST_F(FlashController, OptionBytesOpenBehindTheControllerAndProgramThroughOptstrt) {
    run_on_board([] {
        // With default settings the factory options read protection level 0 and PA15_PUPEN clear.
        const uint32_t factory = vora_hal_reg_read(&flash->OPTR);
        EXPECT_EQ(factory & FLASH_OPTR_RDP_Msk, FLASH_OPTR_RDP_LEVEL0);
        EXPECT_EQ(factory & FLASH_OPTR_PA15_PUPEN, 0u);
        keys({FLASH_OPTKEY1, FLASH_OPTKEY2}, &flash->OPTKEYR); // the controller is still locked
        // The keys were ignored rather than refused, as the same pair opens the options further
        // down.
        EXPECT_TRUE(options_locked());
        unlock();
        vora_hal_reg_write(&flash->OPTR, factory | FLASH_OPTR_PA15_PUPEN);
        // An open controller is not enough: OPTR takes nothing until the option keys are written.
        EXPECT_EQ(vora_hal_reg_read(&flash->OPTR), factory); // locked options take nothing
        keys({FLASH_OPTKEY1, FLASH_OPTKEY2}, &flash->OPTKEYR);
        ASSERT_FALSE(options_locked());

        vora_hal_reg_write(&flash->OPTR, factory | FLASH_OPTR_PA15_PUPEN);
        EXPECT_EQ(vora_hal_reg_read(&flash->OPTR), factory | FLASH_OPTR_PA15_PUPEN);
        EXPECT_FALSE(host::flash_model_pa15_pupen()); // written, not programmed
        // OPTSTRT programs the value OPTR holds; BSY and OPTWERR stay clear because the operation
        // ends at once.
        vora_hal_reg_set_bits(&flash->NSCR, FLASH_NSCR_OPTSTRT);
        EXPECT_TRUE(host::flash_model_pa15_pupen());
        EXPECT_EQ(nssr() & (FLASH_NSSR_BSY | FLASH_NSSR_OPTWERR), 0u);

        // A write the reload discards: OPTR reads the programmed options again.
        vora_hal_reg_write(&flash->OPTR, factory);
        vora_hal_reg_set_bits(&flash->NSCR, FLASH_NSCR_OBL_LAUNCH);
        EXPECT_EQ(vora_hal_reg_read(&flash->OPTR), factory | FLASH_OPTR_PA15_PUPEN);

        // A failing option write.
        host::flash_model_inject(FlashModelFault::Fail);
        vora_hal_reg_write(&flash->OPTR, factory);
        // The Fail fault strikes this OPTSTRT: OPTWERR is raised and the programmed bit keeps its
        // earlier value.
        vora_hal_reg_set_bits(&flash->NSCR, FLASH_NSCR_OPTSTRT);
        EXPECT_EQ(nssr() & FLASH_NSSR_OPTWERR, FLASH_NSSR_OPTWERR);
        EXPECT_TRUE(host::flash_model_pa15_pupen());
        // Writing the flag with 1 clears it.
        vora_hal_reg_write(&flash->NSSR, FLASH_NSSR_OPTWERR);
        EXPECT_EQ(nssr() & FLASH_NSSR_OPTWERR, 0u);

        // A key on unlocked options locks them until reset; the controller stays open.
        keys({FLASH_OPTKEY1}, &flash->OPTKEYR);
        EXPECT_TRUE(options_locked());
        keys({FLASH_OPTKEY1, FLASH_OPTKEY2}, &flash->OPTKEYR);
        // The refusal is sticky: the right pair afterwards no longer opens the options.
        EXPECT_TRUE(options_locked());
        EXPECT_FALSE(locked());
        vora_hal_reg_set_bits(&flash->NSCR, FLASH_NSCR_LOCK);
        EXPECT_TRUE(locked());
    });
    // A fresh power-on shows the option refusal ended with the previous run.
    run_on_board([] {
        unlock();
        keys({FLASH_OPTKEY1, FLASH_OPTKEY2}, &flash->OPTKEYR);
        EXPECT_FALSE(options_locked());
        vora_hal_reg_set_bits(&flash->NSCR, FLASH_NSCR_LOCK); // locks both
        EXPECT_TRUE(options_locked());
    });
}

TEST_F(FlashController, EraseAndProgrammingRunThroughNscrAndTheWriteBuffer) {
    // 2048 / 16 = 128 pages per bank, so page 130 is page 2 of bank 2 and page 5 lies in bank 1.
    host::flash_model_settings().size_word = 2048; // 128 pages per bank
    static const std::vector<uint8_t> old_data = pattern(kPage, 3);
    run_on_board([] {
        // The driver's page program leaves each of these pages with an erase count of 1, which is
        // why page 5 reads 2 after the erase below.
        vora_hal_flash_program_page(5, old_data.data(), kPage);
        vora_hal_flash_program_page(130, old_data.data(), kPage);
        unlock();

        // Page erase, with EOP reported because EOPIE is set.
        vora_hal_reg_write(&flash->NSCR, FLASH_NSCR_PER | (5U << FLASH_NSCR_PNB_Pos) | FLASH_NSCR_EOPIE);
        vora_hal_reg_set_bits(&flash->NSCR, FLASH_NSCR_STRT);
        // NSSR reads exactly EOP: no BSY and no error flag, and STRT has cleared itself.
        EXPECT_EQ(nssr(), FLASH_NSSR_EOP);
        EXPECT_EQ(vora_hal_reg_read(&flash->NSCR) & FLASH_NSCR_STRT, 0u);
        EXPECT_EQ(host::flash_model_read_range(kBase + 5 * kPage, kPage), erased(kPage));
        EXPECT_EQ(host::flash_model_erase_count(5), 2u);
        vora_hal_reg_write(&flash->NSSR, FLASH_NSSR_EOP);
        EXPECT_EQ(nssr(), 0u);

        // A quad-word: WDW from the first store until the last.
        vora_hal_reg_write(&flash->NSCR, FLASH_NSCR_PG);
        // The second double-word goes first: order within a quad-word is free, and memory stays
        // erased while WDW is up.
        vora_hal_flash_backend_store(kBase + 5 * kPage + 8, 0x0706050403020100ULL);
        EXPECT_EQ(nssr(), FLASH_NSSR_WDW);
        EXPECT_EQ(host::flash_model_read_range(kBase + 5 * kPage, 16), erased(16));
        vora_hal_flash_backend_store(kBase + 5 * kPage, 0x1716151413121110ULL);
        EXPECT_EQ(nssr(), 0u); // no EOP without EOPIE
        EXPECT_EQ(host::flash_model_read_range(kBase + 5 * kPage, 16),
            (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0, 1, 2, 3, 4, 5, 6, 7}));

        // A burst, stored last word first.
        const std::vector<uint8_t> burst = pattern(128, 9);
        // 256 bytes into page 5, a multiple of 128 and past the quad-word at the page start.
        const uint32_t at = kBase + 5 * kPage + 256;
        vora_hal_reg_write(&flash->NSCR, FLASH_NSCR_PG | FLASH_NSCR_BWR | FLASH_NSCR_EOPIE);
        // Before the first store NSSR reads 0 and after each of the next fifteen it reads WDW; the
        // sixteenth store starts the burst.
        for(int part = 15; part >= 0; part--) {
            EXPECT_EQ(nssr(), part == 15 ? 0u : FLASH_NSSR_WDW) << part;
            store_row(at + part * 8, std::vector<uint8_t>(burst.begin() + part * 8, burst.begin() + part * 8 + 8));
        }
        EXPECT_EQ(nssr(), FLASH_NSSR_EOP);
        EXPECT_EQ(host::flash_model_read_range(at, 128), burst);
        // From byte 384 (256 + 128) to the page end nothing was written.
        EXPECT_EQ(host::flash_model_read_range(at + 128, kPage - 384), erased(kPage - 384));
        vora_hal_reg_write(&flash->NSSR, FLASH_NSSR_EOP);

        // Bank 2 erased whole (MER2): bank 1 keeps its pages.
        vora_hal_reg_write(&flash->NSCR, FLASH_NSCR_MER2);
        const uint64_t busy = host::flash_model_busy_ns();
        vora_hal_reg_set_bits(&flash->NSCR, FLASH_NSCR_STRT);
        // No EOP, since EOPIE is no longer set.
        EXPECT_EQ(nssr(), 0u);
        EXPECT_EQ(host::flash_model_busy_ns() - busy, 128 * host::kFlashModelEraseNs);
        vora_hal_reg_write(&flash->NSCR, FLASH_NSCR_LOCK);
    });
    // Page 130 was programmed then erased by MER2 (count 2); page 255, the last of bank 2, only by
    // MER2 (count 1); page 127, the last of bank 1, never.
    EXPECT_EQ(host::flash_model_read_range(kBase + 130 * kPage, kPage), erased(kPage));
    EXPECT_EQ(host::flash_model_erase_count(130), 2u);
    EXPECT_EQ(host::flash_model_erase_count(255), 1u);
    EXPECT_EQ(host::flash_model_erase_count(127), 0u);
    // The burst written in page 5 is still there after the run ends.
    EXPECT_EQ(host::flash_model_read_range(kBase + 5 * kPage + 256, 128), pattern(128, 9));
}

TEST_F(FlashController, EachMisuseRaisesItsErrorFlagAndWritesNothing) {
    host::flash_model_settings().size_word = 2048; // 128 pages per bank, end 0x08200000
    // Page 9, which each case must leave erased apart from its own first 16 bytes.
    constexpr uint32_t kAt = kBase + 9 * kPage;
    static const std::vector<uint8_t> quad = pattern(16, 7);
    struct Case {
        const char* name;
        std::function<void()> misuse; // runs on the unlocked controller
        uint32_t flags;
        std::vector<uint8_t> page_start; // the first 16 bytes of page 9 afterwards
    };
    const auto control = [](uint32_t bits) { vora_hal_reg_write(&flash->NSCR, bits); };
    // Each case starts a new run on an unlocked controller and the flags are compared exactly, so
    // any extra flag fails it. STRT with no erase bit or with PG gives PGSERR, and page 200 beyond
    // its 128-page bank gives OPERR.
    const Case cases[] = {
        {"store with PG clear", [] { store_row(kAt, quad); }, FLASH_NSSR_PGSERR, erased(16)},
        {"store while locked",
         [] {
             // PG is taken while the controller is open; after LOCK the store is a sequence error,
             // not a write.
             vora_hal_reg_set_bits(&flash->NSCR, FLASH_NSCR_PG);
             vora_hal_reg_set_bits(&flash->NSCR, FLASH_NSCR_LOCK);
             store_row(kAt, quad);
         },
         FLASH_NSSR_PGSERR, erased(16)},
        {"store with PG and PER",
         [&] {
             // PG together with PER makes the store a sequence error.
             control(FLASH_NSCR_PG | FLASH_NSCR_PER);
             store_row(kAt, quad);
         },
         FLASH_NSSR_PGSERR, erased(16)},
        {"STRT without an erase bit", [&] { control(FLASH_NSCR_STRT); }, FLASH_NSSR_PGSERR, erased(16)},
        {"STRT with PG",
         [&] { control(FLASH_NSCR_PG | FLASH_NSCR_PER | (9U << FLASH_NSCR_PNB_Pos) | FLASH_NSCR_STRT); },
         FLASH_NSSR_PGSERR, erased(16)},
        {"byte store",
         [&] {
             control(FLASH_NSCR_PG);
             // Stores of 1 or 2 bytes go straight to flash_controller_store and give SIZERR.
             host::flash_controller_store(kAt, 0x12, 1);
         },
         FLASH_NSSR_SIZERR, erased(16)},
        {"half-word store",
         [&] {
             control(FLASH_NSCR_PG);
             host::flash_controller_store(kAt, 0x1234, 2);
         },
         FLASH_NSSR_SIZERR, erased(16)},
        {"misaligned double-word",
         [&] {
             control(FLASH_NSCR_PG);
             // A double-word at kAt + 4 is aligned for a word but not for its own 8 bytes.
             host::flash_controller_store(kAt + 4, 0, 8);
         },
         FLASH_NSSR_PGAERR, erased(16)},
        {"store outside the quad-word under way",
         [&] {
             control(FLASH_NSCR_PG);
             // The first store opens the quad-word at kAt; kAt + 16 belongs to the next one.
             vora_hal_flash_backend_store(kAt, 0);
             vora_hal_flash_backend_store(kAt + 16, 0);
         },
         FLASH_NSSR_PGAERR, erased(16)},
        {"word stored twice",
         [&] {
             control(FLASH_NSCR_PG);
             // The same word twice within one quad-word.
             host::flash_controller_store(kAt, 0, 4);
             host::flash_controller_store(kAt, 0, 4);
         },
         FLASH_NSSR_PGAERR, erased(16)},
        {"quad-word over programmed memory",
         [&] {
             control(FLASH_NSCR_PG);
             // The first row programs; the second, all 0xFF, lands on programmed memory, and the
             // page keeps the first data.
             store_row(kAt, quad);
             ASSERT_EQ(nssr(), 0u);
             store_row(kAt, erased(16));
         },
         FLASH_NSSR_PROGERR, quad},
        {"store into the unique id",
         [&] {
             control(FLASH_NSCR_PG);
             // The unique id is in the information area but past the 512 OTP bytes, so a store
             // there is a write-protection error.
             vora_hal_flash_backend_store(0x0BFA0700U, 0);
         },
         FLASH_NSSR_WRPERR, erased(16)},
        {"store beyond the end of flash",
         [&] {
             control(FLASH_NSCR_PG);
             // 2 × 128 × 8192 = 0x200000, so 0x08200000 is the first byte past the array.
             vora_hal_flash_backend_store(0x08200000U, 0);
         },
         FLASH_NSSR_WRPERR, erased(16)},
        {"page beyond its bank",
         [&] { control(FLASH_NSCR_PER | (200U << FLASH_NSCR_PNB_Pos) | FLASH_NSCR_STRT); }, FLASH_NSSR_OPERR,
         erased(16)},
        {"programming over an error not cleared",
         [&] {
             control(FLASH_NSCR_PG);
             // SIZERR comes first; the quad-word after it is refused with PGSERR because that flag
             // is still up.
             host::flash_controller_store(kAt, 0, 1);
             store_row(kAt, quad);
         },
         FLASH_NSSR_SIZERR | FLASH_NSSR_PGSERR, erased(16)},
        {"PG cleared under a part of a quad-word",
         [&] {
             control(FLASH_NSCR_PG);
             vora_hal_flash_backend_store(kAt, 0);
             // Clearing PG with one double-word stored drops the buffer with PGSERR; the store
             // after PG is set again meets the raised flag and writes nothing.
             control(0);
             control(FLASH_NSCR_PG);
             vora_hal_flash_backend_store(kAt + 8, 0);
         },
         FLASH_NSSR_PGSERR, erased(16)},
        {"a programming the array fails",
         [&] {
             // The flash model refuses the program through the injected fault, which the
             // controller shows as OPERR.
             host::flash_model_inject(FlashModelFault::Fail);
             control(FLASH_NSCR_PG);
             store_row(kAt, quad);
         },
         FLASH_NSSR_OPERR, erased(16)},
    };
    for(const Case& c : cases) {
        run_on_board([&] {
            unlock();
            c.misuse();
            const uint32_t status = nssr();
            EXPECT_EQ(status, c.flags) << c.name; // and no write buffer left open
            // The flags clear when written with 1.
            vora_hal_reg_write(&flash->NSSR, status);
            EXPECT_EQ(nssr() & FLASH_NSSR_ERRORS, 0u) << c.name;
        });
        // Checked from the model after the run: the first 16 bytes as the case says, the rest of
        // page 9 erased, and no erase counted.
        EXPECT_EQ(host::flash_model_read_range(kAt, 16), c.page_start) << c.name;
        EXPECT_EQ(host::flash_model_read_range(kAt + 16, kPage - 16), erased(kPage - 16)) << c.name;
        EXPECT_EQ(host::flash_model_erase_count(9), 0u) << c.name;
    }
}

TEST_F(FlashController, AHungControllerStaysBusyAndTakesNothingUntilReset) {
    run_on_board([] {
        unlock();
        // Hang strikes the next operation, the page 4 erase started by STRT.
        host::flash_model_inject(FlashModelFault::Hang);
        vora_hal_reg_write(&flash->NSCR, FLASH_NSCR_PER | (4U << FLASH_NSCR_PNB_Pos));
        vora_hal_reg_set_bits(&flash->NSCR, FLASH_NSCR_STRT);
        // 100 ms on the clock change nothing, since the operation never finishes.
        vora_delay_ms(100);
        EXPECT_EQ(nssr(), FLASH_NSSR_BSY);
        EXPECT_TRUE(vora_hal_reg_is_set(&flash->NSCR, FLASH_NSCR_STRT));
        vora_hal_reg_write(&flash->NSCR, FLASH_NSCR_PG);
        // NSCR takes nothing while busy: PG is not taken and PER stays.
        EXPECT_EQ(vora_hal_reg_read(&flash->NSCR) & (FLASH_NSCR_PG | FLASH_NSCR_PER), FLASH_NSCR_PER);
        vora_hal_flash_backend_store(kBase, 0);
        EXPECT_EQ(nssr(), FLASH_NSSR_BSY); // no write buffer, no error
    });
    // The hung erase left page 4 unerased.
    EXPECT_EQ(host::flash_model_erase_count(4), 0u);
    // The next power-on clears the hang.
    run_on_board([] { EXPECT_EQ(nssr(), 0u); });
}

TEST_F(FlashController, AQuadWordLeftHalfStoredKeepsTheNextOneWaiting) {
    static const std::vector<uint8_t> data = pattern(16, 5);
    RunResult result = run_on_board([] {
        unlock();
        vora_hal_reg_write(&flash->NSCR, FLASH_NSCR_PG);
        // One double-word opens a quad-word at page 20 and leaves WDW up.
        vora_hal_flash_backend_store(kBase + 20 * kPage, 0);
        uint16_t done = 0;
        // The driver's programming of another quad-word waits for WDW to clear, which never
        // happens here.
        vora_hal_flash_program_quad_word_remainder(kBase + 21 * kPage, &done, data.data(), 16);
        ADD_FAILURE() << "programming went on under an open write buffer";
    });
    EXPECT_EQ(result.reason, host::StopReason::Reset);
    EXPECT_NE(result.console.find("[CRASH][Test] WDW timeout: QW pre-write\r\n"), std::string::npos) << result.console;
    // At least a second of device time passed before the run ended.
    EXPECT_GE(result.end_ns, 1000000000u);
    // Neither quad-word was written.
    EXPECT_EQ(host::flash_model_read_range(kBase + 20 * kPage, 16), erased(16));
    EXPECT_EQ(host::flash_model_read_range(kBase + 21 * kPage, 16), erased(16));
}

TEST_F(FlashController, APowerCutLeavesThePageAsFarAsTheOperationGot) {
    // A full page (erase and 64 bursts, operations 1 to 65), then 272 bytes
    // over it: erase 66, bursts 67 and 68, the quad-word 69.
    static const std::vector<uint8_t> old_data = pattern(kPage, 1);
    static const std::vector<uint8_t> data = pattern(272, 2);
    // The first 4096 bytes erased and the rest still old data, as a cut halfway through erase 66
    // leaves it.
    std::vector<uint8_t> half_erased = old_data;
    std::fill_n(half_erased.begin(), kPage / 2, 0xFF);
    std::vector<uint8_t> mid_burst = erased(kPage);
    std::copy_n(data.begin(), 128 + 64, mid_burst.begin()); // four of the burst's eight quad-words
    for(size_t i = 192; i < 208; i++) mid_burst[i] = data[i] | 0xAA; // the fifth under way
    // Bursts 67 and 68 whole (256 bytes) and quad-word 69 part programmed.
    std::vector<uint8_t> mid_quad = erased(kPage);
    std::copy_n(data.begin(), 256, mid_quad.begin());
    for(size_t i = 256; i < 272; i++) mid_quad[i] = data[i] | 0xAA;
    struct Case {
        uint64_t operation;
        const std::vector<uint8_t>& page;
    };
    // Operation numbers for the cut; the expected pages match a cut halfway through erase 66 and
    // burst 68, and any cut inside quad-word 69.
    const Case cases[] = {{66, half_erased}, {68, mid_burst}, {69, mid_quad}};
    for(const Case& c : cases) {
        host::testing::RunOptions options;
        // Counts the run's flash operations from 1, as numbered in the comment above.
        options.board.power_cut.at_operation = c.operation;
        RunResult result = run_on_board([] {
            vora_hal_flash_program_page(4, old_data.data(), kPage);
            vora_hal_flash_program_page(4, data.data(), (uint16_t)data.size());
            ADD_FAILURE() << "the power stayed on";
        }, options);
        EXPECT_EQ(result.reason, host::StopReason::PowerOff) << c.operation;
        // The page as the cut left it, read from the model after the power-off.
        EXPECT_EQ(host::flash_model_read_range(kBase + 4 * kPage, kPage), c.page) << c.operation;
    }
}

TEST_F(FlashController, TheUniqueIdIsReadFromTheInformationArea) {
    // Each word has distinct bytes, so a wrong byte order would show.
    host::flash_model_settings().uid = {0x33221100U, 0x77665544U, 0xBBAA9988U};
    run_on_board([] {
        uint32_t words[3];
        vora_hal_version_read_uid(words);
        EXPECT_EQ(words[0], 0x33221100U);
        EXPECT_EQ(words[1], 0x77665544U);
        EXPECT_EQ(words[2], 0xBBAA9988U);
        // The board start-up copied it last byte first.
        const uint8_t expected[12] = {0xBB, 0xAA, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
        EXPECT_EQ(0, memcmp(vora_hal_version_get_state()->hw_uid, expected, sizeof(expected)));
    });
}

} // namespace
