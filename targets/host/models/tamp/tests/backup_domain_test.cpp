// The backup domain at register level: the backup-register store and the
// RTC keep their state across resets, lose it with the domain, and answer
// only with their bus clock on and their write protection lifted.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "board/board.h"
#include "testing/board_fixture.h"
#include "vora/core/kernel.h"
#include "vora_hal/bus.h"
#include "vora_hal/nvm.h"
#include "vora_hal/reg_wait.h"
#include "vora_hal/regs/pwr.h"
#include "vora_hal/regs/rcc.h"
#include "vora_hal/regs/rtc.h"
#include "vora_hal/rtc.h"

using host::testing::run_on_board;
using host::testing::RunOptions;

namespace {

// Printed on the console when a board creates its store; each test checks whether a run printed it
// or not.
constexpr const char* kDataReset = "Data was reset";

// Holds the boards' persistent state for one test. The process id keeps parallel test processes
// apart, and the folder is emptied first so that a leftover never makes a new board look like an
// old one.
struct StateDir {
    std::filesystem::path path;
    StateDir() {
        path = std::filesystem::temp_directory_path() / ("backup_domain_" + std::to_string(getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~StateDir() { std::filesystem::remove_all(path); }
};

// Sets BDRST and then clears it within the same run. The tests expect this pulse to wipe the
// backup-register store and the RTC's clock selection.
void reset_backup_domain() {
    vora_hal_reg_set_bits(&VORA_HAL_RCC->BDCR, RCC_BDCR_BDRST);
    vora_hal_reg_clear_bits(&VORA_HAL_RCC->BDCR, RCC_BDCR_BDRST);
}

} // namespace

// Three runs share one state folder. The first creates the store and writes to it, the second
// finds it valid and then resets the domain, and the third finds a new, empty store.
TEST(BackupDomain, TheStoreSurvivesAResetButNotALossOfTheBackupDomain) {
    StateDir dir;
    RunOptions options;
    options.board.state_dir = dir.path;
    auto first = run_on_board([] { vora_hal_nvm_set_fault_data(0x1234); }, options);
    EXPECT_NE(first.console.find(kDataReset), std::string::npos) << "a new board creates its store";

    bool valid = false;
    auto second = run_on_board(
        [&] {
            valid = vora_hal_nvm_is_valid();
            reset_backup_domain();
        },
        options);
    EXPECT_TRUE(valid);
    EXPECT_EQ(second.console.find(kDataReset), std::string::npos);

    auto third = run_on_board([] {}, options);
    EXPECT_NE(third.console.find(kDataReset), std::string::npos) << "the backup domain's reset cleared the store";
    // Word 4 holds the fault data (the next test reads 0x1111 back from it), so the first run's
    // value must be gone.
    EXPECT_EQ(host::board_nvm_word(4), 0u);
}

TEST(BackupDomain, BackupRegistersNeedTheBusClockAndTheWriteAccess) {
    uint32_t kept = 0;
    bool valid_gated = true, valid_again = false;
    run_on_board([&] {
        vora_hal_nvm_set_fault_data(0x1111);
        // Clearing DBP puts the write protection back, so the next fault-data write is dropped and
        // word 4 keeps 0x1111.
        vora_hal_reg_clear_bits(&VORA_HAL_PWR->DBPR, PWR_DBPR_DBP);
        vora_hal_nvm_set_fault_data(0x2222); // write-protected: not taken
        kept = host::board_nvm_word(4);
        // With the RTC's bus clock gated, the store reads as zero and fails its validity check.
        // Turning the clock back on shows that the contents were kept.
        vora_hal_bus_disable(VoraHalBusRTCAPB);
        valid_gated = vora_hal_nvm_is_valid();
        vora_hal_bus_enable(VoraHalBusRTCAPB);
        valid_again = vora_hal_nvm_is_valid();
    });
    EXPECT_EQ(kept, 0x1111u);
    EXPECT_FALSE(valid_gated) << "a gated block reads zero";
    EXPECT_TRUE(valid_again);
}

TEST(BackupDomain, TheCalendarCountsThroughThePrescalers) {
    uint32_t before = 0, after = 0;
    bool init_mode = false;
    run_on_board([&] {
        VoraHalRtcRegs* rtc = VORA_HAL_RTC;
        // The WPR writes before INIT open the RTC registers to this sequence, and the WPR write
        // after it closes them again.
        vora_hal_reg_write(&rtc->WPR, 0xCA);
        vora_hal_reg_write(&rtc->WPR, 0x53);
        vora_hal_reg_set_bits(&rtc->ICSR, RTC_ICSR_INIT);
        // PRER is written only once INITF shows init mode; the wait has a bound of 100000, and the
        // test fails if the flag never comes.
        init_mode = vora_hal_reg_wait(&rtc->ICSR, RTC_ICSR_INITF, RTC_ICSR_INITF, 100000);
        // Half the synchronous divider: the calendar runs twice as fast.
        vora_hal_reg_write(&rtc->PRER, (127U << RTC_PRER_PREDIV_A_Pos) | (127U << RTC_PRER_PREDIV_S_Pos));
        // Leaving init mode starts the calendar again with the new prescalers.
        vora_hal_reg_clear_bits(&rtc->ICSR, RTC_ICSR_INIT);
        vora_hal_reg_write(&rtc->WPR, 0xFF);
        before = vora_hal_rtc_get_timestamp();
        vora_delay_ms(10000);
        after = vora_hal_rtc_get_timestamp();
    });
    EXPECT_TRUE(init_mode);
    // Ten seconds of delay at twice the speed give about 20 counted seconds. One either side
    // allows for where within a second the two reads fall.
    EXPECT_GE(after - before, 19u);
    EXPECT_LE(after - before, 21u);
}

TEST(BackupDomainDeathTest, AnRtcWithoutItsClockNeverSynchronisesAndStops) {
    EXPECT_EXIT(run_on_board(
                    [] {
                        reset_backup_domain(); // the RTC's clock selection is gone with it
                        vora_hal_nvm_reset(); // with the debug flag again: the crash halts
                        // With no clock selected the RS flag never sets, so this read times out
                        // and the halting board exits with code 2 and the message below.
                        vora_hal_rtc_get_timestamp();
                    },
                    host::testing::halting_options()),
        ::testing::ExitedWithCode(2), "RTC sync timeout: RS flag not set in time");
}
