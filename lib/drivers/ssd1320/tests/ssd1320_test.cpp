// The SSD1320 driver against the OLED model on the desktop board's SPI bus.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/ssd1320/ssd1320.h"
#include "models/ssd1320/ssd1320_model.h"
#include "vora_hal/gpio.h"
#include "testing/board_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// StopReason::Requested means the body ran to its end. The console is printed if the run stopped
// for any other reason.
void on_board(const std::function<void(host::Ssd1320Model&)>& body) {
    const auto result = host::testing::run_on_board([&] { body(host::Ssd1320Model::instance()); });
    EXPECT_EQ(result.reason, host::StopReason::Requested) << result.console;
}

TEST(Ssd1320, PowerUpRunsTheTableClearsTheRamAndWakesThePanel) {
    on_board([](host::Ssd1320Model& panel) {
        ssd1320_init();
        // The 18 commands of the table, then the window sent by the clear, then 0xAF from the
        // wake-up. The zeros of the clear are RAM writes and do not appear in this log.
        const std::vector<Bytes> expected = {
            {0xAE}, {0xD5, 0x22}, {0xA8, 0x4F}, {0xD3, 0x78}, {0xA2, 0x00}, {0xA1}, {0xC0}, {0xDA, 0x32},
            {0x81, 0x27}, {0xBC, 0x10}, {0xD9, 0x42}, {0xDB, 0x30}, {0xAD, 0x10}, {0xD8, 0xD5, 0xF0, 0x21},
            {0xBE, 0x00, 0x02, 0x04, 0x06, 0x09, 0x0D, 0x11, 0x15, 0x19, 0x1E, 0x24, 0x2A, 0x31, 0x38, 0x3F},
            {0x20, 0x00}, {0xA4}, {0xA6},
            {0x21, 0x00, 0x4F, 0x22, 0x00, 0x9F}, // the clear's window
            {0xAF},
        };
        EXPECT_EQ(panel.command_log(), expected);
        EXPECT_TRUE(panel.supplied());
        EXPECT_TRUE(panel.display_on());
        size_t cleared = 0;
        for(const auto& write : panel.writes()) cleared += write.bytes;
        EXPECT_EQ(cleared, SSD1320_FRAME_SIZE);
        // 6400 / 32 = 200 writes.
        EXPECT_EQ(panel.writes().size(), SSD1320_FRAME_SIZE / 32) << "zeros in transfers of 32 bytes";
        for(uint8_t level : panel.levels()) ASSERT_EQ(level, 0);
        EXPECT_TRUE(panel.errors().empty());
    });
}

TEST(Ssd1320, CommandsForContrastSleepAndDraw) {
    on_board([](host::Ssd1320Model& panel) {
        ssd1320_init();
        ssd1320_set_contrast(25);
        EXPECT_EQ(panel.contrast(), 25);
        ssd1320_sleep_mode(true);
        EXPECT_EQ(panel.command_log().back(), Bytes{0xAE});
        EXPECT_FALSE(panel.display_on());
        ssd1320_sleep_mode(false);
        EXPECT_EQ(panel.command_log().back(), Bytes{0xAF});
        // A packed frame lands in the window: pixel 2k in the low nibble.
        Bytes frame(SSD1320_FRAME_SIZE, 0);
        // Two pixels share each byte, with the even pixel in the low nibble. So 0x21 gives pixel 0
        // level 1 and pixel 1 level 2.
        frame[0] = 0x21; // pixels (0, 0) = 1 and (1, 0) = 2
        frame[SSD1320_FRAME_SIZE - 1] = 0xF0; // pixel (159, 79) = 15
        ssd1320_draw(frame.data());
        const std::vector<uint8_t> levels = panel.levels();
        EXPECT_EQ(levels[0], 1);
        EXPECT_EQ(levels[1], 2);
        // 159 + 79 × 160 = 12799, the last pixel of a 160 × 80 frame.
        EXPECT_EQ(levels[159 + 79 * 160], 15);
        EXPECT_EQ(panel.writes().back().bytes, SSD1320_FRAME_SIZE);
        EXPECT_TRUE(panel.errors().empty());
    });
}

TEST(Ssd1320, InitTablePausesAndEnds) {
    on_board([](host::Ssd1320Model& panel) {
        // Init is not run here, so the D/C pin is set up by hand before commands are sent.
        vora_hal_gpio_init_simple(&gpio_back_display_dc, GpioModeOutputPushPull);
        // 0xAE, then a 20 ms pause, then 0x81 0x10, then the end marker. The 0x00 0xAF after the
        // marker must never be sent.
        const uint8_t table[] = {0x00, 0xAE, 0xFE, 20, 0x01, 0x81, 0x10, 0xFF, 0x00, 0xAF};
        const uint64_t start = host::testing::now_ms();
        ssd1320_send_init_sequence(table, sizeof(table));
        EXPECT_GE(host::testing::now_ms() - start, 20u);
        const std::vector<Bytes> expected = {{0xAE}, {0x81, 0x10}};
        EXPECT_EQ(panel.command_log(), expected) << "nothing after the end marker";
        EXPECT_TRUE(panel.errors().empty());
    });
}

TEST(Ssd1320DeathTest, MalformedInitTablesStopTheSystem) {
    host::testing::RunOptions options = host::testing::halting_options();
    struct Case {
        const char* name;
        Bytes table;
    };
    const Case cases[] = {
        {"no end marker", {0x00, 0xAE}},
        {"a command of 17 bytes", {0x10, 0x81, 0x00, 0xFF}},
        {"a length running past the end", {0x00, 0xAE, 0x03, 0xD8, 0xD5}},
        {"a pause without its length", {0xFE}},
        {"an empty table", {}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the table's own bytes are readable: the bounds must be checked
        // before a length's bytes are read.
        EXPECT_DEATH(host::testing::run_on_board(
                         [&] {
                             // The copy gives the call a buffer of exactly the table's size.
                             Bytes exact(c.table);
                             ssd1320_send_init_sequence(exact.data(), exact.size());
                         },
                         options),
            "vora_check failed");
    }
}

} // namespace
