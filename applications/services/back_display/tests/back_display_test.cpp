// The back display service through the wires: frames in, the OLED model's
// picture out, written only right after the panel's frame pulse.
#include <gtest/gtest.h>

#include "display_fixture.h"
#include "vora/core/kernel.h"

namespace {

using display_test::Context;
using display_test::Frame;
using host::Ssd1320Model;

// Only the back display is started, so the panel model sees this service alone.
constexpr display_test::DisplaySetup kBackOnly = {.front = false};

std::vector<uint8_t> upper_nibbles(const Frame& frame) {
    std::vector<uint8_t> out(frame.size());
    // The level the panel should show for each pixel, e.g. 0xF0 gives 15 and 0x1F gives 1.
    for(size_t i = 0; i < frame.size(); i++) out[i] = frame[i] >> 4;
    return out;
}

// Waits for the next frame pulse and one more, so a frame drawn before has
// been written.
void two_pulses() {
    Ssd1320Model& panel = Ssd1320Model::instance();
    // Pulses are counted from the moment of the call. The first pulse may come before the service
    // has handled the draw, but the second comes after it. The wait polls in 1 ms steps.
    const uint64_t pulses = panel.fr_pulses();
    while(panel.fr_pulses() < pulses + 2) vora_delay_ms(1);
}

TEST(BackDisplayService, FramesComeOutOfThePanelAsTheirUpperFourBits) {
    display_test::run_displays(
        [](Context& c) {
            EXPECT_EQ(back_display_get_width(), 160u);
            EXPECT_EQ(back_display_get_height(), 80u);
            Ssd1320Model& panel = Ssd1320Model::instance();
            // 25 is kInitialContrast, which the service sets right after the controller's init.
            EXPECT_EQ(panel.contrast(), 25) << "the service's contrast replaces the table's";
            const Frame frames[] = {
                display_test::back_frame_gradient(),
                display_test::back_frame_corners(0xF0),
                display_test::back_frame_corners(0x1F),
                display_test::back_frame_text("UPDATE"),
            };
            // Each frame goes through the whole path: packing, swap, FR pulse and changed-row
            // write.
            for(const Frame& frame : frames) {
                back_display_draw(c.back, frame.data());
                two_pulses();
                EXPECT_EQ(panel.levels(), upper_nibbles(frame));
            }
            // 0x1F is level 1, 0xF0 level 15, 0x0F level 0.
            Frame edges(160 * 80, 0);
            // Pixels 0 and 1 share packed byte 0: (0xF0 & 0xF0) | (0x1F >> 4) = 0xF1. This checks
            // that the even pixel lands in the low nibble.
            edges[0] = 0x1F;
            edges[1] = 0xF0;
            // 0x0F keeps no upper bits and shows as level 0, in the low nibble of byte 1.
            edges[2] = 0x0F;
            back_display_draw(c.back, edges.data());
            two_pulses();
            const std::vector<uint8_t> levels = panel.levels();
            EXPECT_EQ(levels[0], 1);
            EXPECT_EQ(levels[1], 15);
            EXPECT_EQ(levels[2], 0);
            EXPECT_TRUE(panel.errors().empty());
        },
        kBackOnly);
}

// Compares the model's picture of two frames against stored reference images.
TEST(BackDisplayService, PictureMatchesItsGolden) {
    display_test::run_displays(
        [](Context& c) {
            const Frame text = display_test::back_frame_text("UPDATE");
            back_display_draw(c.back, text.data());
            two_pulses();
            display_test::expect_golden(Ssd1320Model::instance().image(), "back_text", 4);
            const Frame gradient = display_test::back_frame_gradient();
            back_display_draw(c.back, gradient.data());
            two_pulses();
            display_test::expect_golden(Ssd1320Model::instance().image(), "back_gradient", 4);
        },
        kBackOnly);
}

TEST(BackDisplayService, FramesAreWrittenOnlyRightAfterAFramePulse) {
    display_test::run_displays(
        [](Context& c) {
            Ssd1320Model& panel = Ssd1320Model::instance();
            const size_t writes_before = panel.writes().size();
            const Frame a = display_test::back_frame_gradient();
            const Frame b = display_test::back_frame_text("OK");
            // Draws at odd moments of the panel's frame, a few frames long.
            for(int i = 0; i < 12; i++) {
                back_display_draw(c.back, (i % 2 ? a : b).data());
                vora_delay_ms(7 + i * 3);
            }
            two_pulses();
            ASSERT_GT(panel.writes().size(), writes_before);
            const uint64_t period = panel.fr_period_ns();
            for(size_t i = writes_before; i < panel.writes().size(); i++) {
                const auto& write = panel.writes()[i];
                // A row of 160 pixels is 80 packed bytes, so every write is whole rows, and 6400
                // bytes is the full 80 rows.
                EXPECT_TRUE(write.bytes > 0 && write.bytes <= 6400u && write.bytes % 80 == 0)
                    << "whole rows: " << write.bytes;
                // Equal pulse counts before and after show that the write fit between two pulses.
                EXPECT_EQ(write.pulses_before, write.pulses_after) << "no pulse while a frame is written";
                EXPECT_LT(write.end_ns - write.start_ns, period);
                if(i > writes_before) {
                    // Consecutive writes are separated by at least one pulse, because dirty is
                    // cleared on each push.
                    EXPECT_GT(write.pulses_before, panel.writes()[i - 1].pulses_after) << "at most one frame a pulse";
                }
            }
            // The last pass has i = 11, which is odd, so frame a was drawn last.
            EXPECT_EQ(panel.levels(), upper_nibbles(a)) << "the last frame drawn is on the panel";
        },
        kBackOnly);
}

TEST(BackDisplayService, TwoDrawsBeforeAPulseSendOnlyTheSecond) {
    display_test::run_displays(
        [](Context& c) {
            Ssd1320Model& panel = Ssd1320Model::instance();
            two_pulses();
            const size_t writes_before = panel.writes().size();
            const uint64_t pulses = panel.fr_pulses();
            const Frame a = display_test::back_frame_gradient();
            const Frame b = display_test::back_frame_corners(0xFF);
            back_display_draw(c.back, a.data());
            back_display_draw(c.back, b.data());
            // If a pulse fell between the two draws, the first frame could be written and the
            // single-write check below would not test anything.
            ASSERT_EQ(panel.fr_pulses(), pulses) << "both draws between two pulses";
            two_pulses();
            // Only one write, and it carries frame b.
            EXPECT_EQ(panel.writes().size(), writes_before + 1);
            EXPECT_EQ(panel.levels(), upper_nibbles(b));
            // Pulses without a new frame write nothing.
            two_pulses();
            EXPECT_EQ(panel.writes().size(), writes_before + 1);
        },
        kBackOnly);
}

// Only the rows that changed since the last write reach the panel: a
// progress step costs a few rows, a frame drawn again costs nothing.
TEST(BackDisplayService, OnlyChangedRowsAreWritten) {
    display_test::run_displays(
        [](Context& c) {
            Ssd1320Model& panel = Ssd1320Model::instance();
            Frame frame = display_test::back_frame_gradient();
            back_display_draw(c.back, frame.data());
            two_pulses();
            const size_t writes_before = panel.writes().size();
            back_display_draw(c.back, frame.data());
            two_pulses();
            // The packed frame matches shown row for row, so the changed-row push returns before
            // writing.
            EXPECT_EQ(panel.writes().size(), writes_before) << "the same frame again";
            struct Change {
                size_t first_row, rows;
            };
            for(const Change change : {Change{0, 1}, Change{37, 3}, Change{79, 1}, Change{10, 60}}) {
                for(size_t row = change.first_row; row < change.first_row + change.rows; row++) {
                    // Flips the upper nibble of the pixel in column row (row < 80, so row % 160 is
                    // row). This changes exactly that row's level. Rows 37 to 39 flipped earlier
                    // are flipped again by the {10, 60} step, which is still a change.
                    frame[row * 160 + (row % 160)] ^= 0xF0;
                }
                back_display_draw(c.back, frame.data());
                two_pulses();
                ASSERT_FALSE(panel.writes().empty());
                // Changed rows here are contiguous, so the span written is rows × 80 bytes. For
                // example, {10, 60} writes 4800 bytes.
                EXPECT_EQ(panel.writes().back().bytes, change.rows * 80) << "rows from " << change.first_row;
                EXPECT_EQ(panel.levels(), upper_nibbles(frame));
            }
            EXPECT_TRUE(panel.errors().empty());
        },
        kBackOnly);
}

TEST(BackDisplayService, ContrastAndSleepReachTheController) {
    display_test::run_displays(
        [](Context& c) {
            Ssd1320Model& panel = Ssd1320Model::instance();
            const Frame frame = display_test::back_frame_corners(0xFF);
            back_display_draw(c.back, frame.data());
            two_pulses();
            back_display_set_contrast(c.back, {200});
            // Gives the service thread time to handle the contrast event.
            vora_delay_ms(1);
            EXPECT_EQ(panel.contrast(), 200);
            EXPECT_GT(panel.light(15), panel.light(8));
            // Asleep while anyone wants it so.
            back_display_sleep_mode(c.back, true);
            back_display_sleep_mode(c.back, true);
            vora_delay_ms(1);
            EXPECT_FALSE(panel.display_on());
            EXPECT_EQ(panel.levels()[0], 0);
            back_display_sleep_mode(c.back, false);
            vora_delay_ms(1);
            // One sleep request is still outstanding, so the panel stays asleep.
            EXPECT_FALSE(panel.display_on());
            back_display_sleep_mode(c.back, false);
            vora_delay_ms(1);
            EXPECT_TRUE(panel.display_on());
            // Level 15 comes back with no new draw, from what the panel RAM held.
            EXPECT_EQ(panel.levels()[0], 15);
        },
        kBackOnly);
}

} // namespace
