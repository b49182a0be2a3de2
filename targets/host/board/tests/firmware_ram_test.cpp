// A power-on gives the firmware the RAM a reset gives the chip: static data
// as the program started, whatever an earlier run on the same board left.
#include <gtest/gtest.h>

#include "board/firmware_ram.h"
#include "lvgl.h"
#include "testing/board_fixture.h"

using host::testing::run_on_board;

TEST(FirmwareRam, APowerOnForgetsWhatAnEarlierRunKeptInStaticData) {
    bool first_started = false, second_started = true;
    for(int run = 0; run < 2; run++) {
        run_on_board([&] {
            (run == 0 ? first_started : second_started) = lv_is_initialized();
            lv_init(); // the toolkit's flag and global lock live in static data
        });
    }
    EXPECT_FALSE(first_started);
    EXPECT_FALSE(second_started) << "the second run found the first run's toolkit";
    EXPECT_GT(host::firmware_ram_size(), 0U);
}
