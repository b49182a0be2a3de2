// The front display service through the wires: frames, warm-up, fades and
// the power line, checked on the LED matrix model's picture.
#include <gtest/gtest.h>

#include <algorithm>

#include "board/gpio_lines.h"
#include "display_fixture.h"
#include "testing/board_fixture.h"
#include "vora/core/kernel.h"
#include "vora_hal/gpio.h"

namespace {

using display_test::Context;
using display_test::Frame;
using host::LedMatrixModel;

// Only the front service runs; the battery stays present and the link runs at full speed.
constexpr display_test::DisplaySetup kFrontOnly = {.back = false};

// Largest difference between two duty pictures.
int max_difference(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    int worst = 0;
    // Walks a's length; the duty pictures here are all 72 × 16 × 3 long.
    for(size_t i = 0; i < a.size(); i++) worst = std::max(worst, std::abs((int)a[i] - (int)b[i]));
    return worst;
}

uint16_t max_duty(const std::vector<uint16_t>& duties) {
    // Needs a non-empty vector.
    return *std::max_element(duties.begin(), duties.end());
}

// Waits until `ms` after the tick `start`.
void wait_until(uint32_t start, uint32_t ms) {
    // Unsigned subtraction still gives the elapsed time after the tick wraps, and once past the
    // target the function returns at once. For example, start 1000, ms 24 and now 1010 sleep 14.
    const uint32_t elapsed = vora_get_tick() - start;
    if(elapsed < ms) vora_delay_ms(ms - elapsed);
}

TEST(FrontDisplayService, FramesComeOutOfTheMatrixThroughTheGammaTable) {
    display_test::run_displays(
        [](Context& c) {
            LedMatrixModel& panel = LedMatrixModel::instance();
            // A gradient, two corner frames mixing full, zero and small values, and text.
            const Frame frames[] = {
                display_test::front_frame_gradient(),
                display_test::front_frame_corners(255, 0, 9),
                display_test::front_frame_corners(0, 77, 255),
                display_test::front_frame_text("UPDATE 2"),
            };
            for(const Frame& frame : frames) {
                front_display_draw(c.front, frame.data());
                // 10 ms lets the stream reach the model before the duties are read.
                vora_delay_ms(10);
                // This is exact equality at full brightness, so the float table must truncate to
                // the same values as the double computation.
                EXPECT_EQ(panel.duties(), display_test::expected_duties(frame, 100));
            }
            EXPECT_TRUE(panel.errors().empty());
        },
        kFrontOnly);
}

TEST(FrontDisplayService, BrightnessScalesTheGammaTableWithinOneStep) {
    display_test::run_displays(
        [](Context& c) {
            const Frame frame = display_test::front_frame_gradient();
            for(uint8_t brightness : {75, 50, 13, 1}) {
                // Each brightness is set before its draw, so that frame is encoded with the new
                // table.
                front_display_set_brightness(c.front, {brightness});
                front_display_draw(c.front, frame.data());
                vora_delay_ms(10);
                // Below full brightness, float and double truncation may differ by one, hence the
                // tolerance.
                EXPECT_LE(max_difference(LedMatrixModel::instance().duties(), display_test::expected_duties(frame, brightness)), 1)
                    << "brightness " << (int)brightness;
                EXPECT_EQ(front_display_get_brightness(c.front), brightness);
            }
            // Above 100 counts as 100.
            front_display_set_brightness(c.front, {200});
            // No draw follows, so this passes only if a brightness change alone re-sends the
            // current frame, clamped to 100.
            vora_delay_ms(10);
            EXPECT_EQ(LedMatrixModel::instance().duties(), display_test::expected_duties(frame, 100));
        },
        kFrontOnly);
}

TEST(FrontDisplayService, PictureMatchesItsGolden) {
    display_test::run_displays(
        [](Context& c) {
            const Frame frame = display_test::front_frame_text("UPDATE 2");
            front_display_draw(c.front, frame.data());
            vora_delay_ms(10);
            // Pictures are scaled eight times before they are written and compared.
            display_test::expect_golden(LedMatrixModel::instance().image(), "front_text", 8);
            const Frame gradient = display_test::front_frame_gradient();
            front_display_draw(c.front, gradient.data());
            vora_delay_ms(10);
            display_test::expect_golden(LedMatrixModel::instance().image(), "front_gradient", 8);
        },
        kFrontOnly);
}

// The body reads the warm-up counts at once, with no wait, so the warm-up has finished before the
// body starts.
TEST(FrontDisplayService, WarmUpSendsTenBlackStreamsAfterVsyncThenSwitchesTheRowsOn) {
    display_test::run_displays(
        [](Context& c) {
            LedMatrixModel& panel = LedMatrixModel::instance();
            // The configuration reached every chip, blue, green and red chips
            // with their own blanking.
            const uint16_t blanking[3] = {0x5FFF, 0x73FF, 0x7FFF}; // blue, green, red chips
            // chip % 3 picks the blanking word, as the chips repeat blue, green, red along the
            // chain.
            for(uint32_t chip = 0; chip < LedMatrixModel::kChips; chip++) {
                EXPECT_EQ(panel.config(chip, 1), 0x1730);
                EXPECT_EQ(panel.config(chip, 2), blanking[chip % 3]) << chip;
                EXPECT_EQ(panel.config(chip, 3), 0x41F7);
                EXPECT_EQ(panel.config(chip, 4), 0x4001);
            }
            EXPECT_TRUE(panel.operating());
            const std::vector<uint8_t> set_up = {14, 4, 14, 6, 14, 8, 14, 10, 14, 12};
            std::vector<uint8_t> commands = panel.commands();
            // Vsync (3) is dropped first. What remains is Preactive (14) before each of WriteCfg1
            // to WriteCfg4 (4, 6, 8, 10) and before EnOp (12).
            commands.erase(std::remove(commands.begin(), commands.end(), 3), commands.end());
            EXPECT_EQ(commands, set_up) << "configuration writes, each after Preactive, then enable";
            // Ten Vsyncs, one for each black warm-up stream.
            EXPECT_EQ(panel.vsyncs(), 10u);
            // 11 × 384 = 4224 latches: eleven whole streams of 384 groups, one more than the
            // Vsyncs.
            EXPECT_EQ(panel.latches(), 11u * 384);
            // The rows now run: column position n lit while the chips show line n.
            std::vector<int> columns = panel.scan_columns();
            // Only the first 24 column positions are checked.
            for(int n = 0; n < 24; n++) EXPECT_EQ(columns[n], n);
            // The first real frame is shown at once and reports its end.
            const Frame frame = display_test::front_frame_corners(255, 255, 255);
            front_display_draw(c.front, frame.data());
            vora_delay_ms(10);
            EXPECT_EQ(panel.duties(), display_test::expected_duties(frame, 100));
            EXPECT_EQ(panel.vsyncs(), 10u) << "no Vsync after the warm-up";
            EXPECT_TRUE(panel.errors().empty());
        },
        kFrontOnly);
}

TEST(FrontDisplayService, WarmUpWaitsForSlowStreamsInsteadOfCuttingThem) {
    // Four times slower, a stream takes 11 ms: more than a fixed 5 ms pause.
    display_test::run_displays(
        [](Context& c) {
            LedMatrixModel& panel = LedMatrixModel::instance();
            // At four times slower, a stream cut short would leave fewer than 11 × 384 latches.
            EXPECT_EQ(panel.vsyncs(), 10u);
            EXPECT_EQ(panel.latches(), 11u * 384) << "every warm-up stream complete";
            const Frame frame = display_test::front_frame_gradient();
            front_display_draw(c.front, frame.data());
            // The wait is twice the usual one because the stream is slower.
            vora_delay_ms(20);
            EXPECT_EQ(panel.duties(), display_test::expected_duties(frame, 100));
            EXPECT_TRUE(panel.errors().empty());
        },
        {.back = false, .octospi_slowdown = 4});
}

TEST(FrontDisplayService, DrawsDuringAStreamLeaveOnlyTheLastFrame) {
    display_test::run_displays(
        [](Context& c) {
            LedMatrixModel& panel = LedMatrixModel::instance();
            // Counted after the warm-up, so only the draws below add latches.
            const uint64_t before = panel.latches();
            const Frame a = display_test::front_frame_corners(10, 20, 30);
            const Frame b = display_test::front_frame_corners(40, 50, 60);
            const Frame last = display_test::front_frame_gradient();
            // Each draw returns once the service has its copy: the sender
            // may overwrite its buffer at once.
            Frame buffer = a;
            front_display_draw(c.front, buffer.data());
            buffer = b;
            front_display_draw(c.front, buffer.data());
            buffer = last;
            front_display_draw(c.front, buffer.data());
            // The buffer is overwritten after the last draw returned; the expected duties of last
            // show the service worked from its own copy.
            buffer.assign(buffer.size(), 0xFF);
            vora_delay_ms(20);
            EXPECT_EQ(panel.duties(), display_test::expected_duties(last, 100));
            // While a streams, b is replaced by last, so two streams leave and b never does.
            EXPECT_EQ(panel.latches() - before, 2u * 384) << "the first frame, then only the last one";
        },
        kFrontOnly);
}

TEST(FrontDisplayService, BlankingFadesInTwelfthsEvery16msAndIgnoresFrames) {
    display_test::run_displays(
        [](Context& c) {
            LedMatrixModel& panel = LedMatrixModel::instance();
            const Frame frame = display_test::front_frame_corners(255, 255, 255);
            front_display_draw(c.front, frame.data());
            vora_delay_ms(10);
            // The corner pixels are 255 in every colour, so the largest duty is the whole scale:
            // 65535 at brightness 100.
            ASSERT_EQ(max_duty(panel.duties()), 65535);
            // Nothing is drawn during the fade: the service re-sends its
            // still frame at each step.
            const uint32_t start = vora_get_tick();
            // Blanking starts the fade from the current 100.
            front_display_set_blanked(c.front, true);
            std::vector<uint8_t> seen;
            for(uint32_t tick = 0; tick < 14; tick++) {
                wait_until(start, 16 * (tick + 1) + 8); // between the steps, once each step's stream has left
                seen.push_back(front_display_get_brightness(c.front));
                // With full-value pixels the duty is the integer scale itself: 92 gives 92 × 65535
                // / 100 = 60292.
                EXPECT_EQ(max_duty(panel.duties()), seen.back() * 65535 / 100) << "step " << tick;
            }
            // Each step is 100 / 12 = 8 after truncation: twelve steps reach 4, the thirteenth
            // clamps to 0, and the fade then holds there.
            const std::vector<uint8_t> down = {92, 84, 76, 68, 60, 52, 44, 36, 28, 20, 12, 4, 0, 0};
            EXPECT_EQ(seen, down);
            // A frame while blanked is dropped (its sender is still released).
            const Frame other = display_test::front_frame_gradient();
            front_display_draw(c.front, other.data());
            vora_delay_ms(20);
            // Still 0, because the gradient was not shown.
            EXPECT_EQ(max_duty(panel.duties()), 0);
            EXPECT_TRUE(panel.errors().empty());
        },
        kFrontOnly);
}

TEST(FrontDisplayService, UnblankingStopsAtTheWantedBrightness) {
    display_test::run_displays(
        [](Context& c) {
            LedMatrixModel& panel = LedMatrixModel::instance();
            // Brightness is 50 before the frame and the fade, so unblanking aims at 50.
            front_display_set_brightness(c.front, {50});
            const Frame frame = display_test::front_frame_corners(255, 255, 255);
            front_display_draw(c.front, frame.data());
            front_display_set_blanked(c.front, true);
            // Fourteen steps take 224 ms, so by then the fade has reached 0.
            vora_delay_ms(16 * 14);
            ASSERT_EQ(max_duty(panel.duties()), 0);
            const uint32_t start = vora_get_tick();
            front_display_set_blanked(c.front, false);
            std::vector<uint16_t> seen;
            for(uint32_t tick = 0; tick < 14; tick++) {
                // The same mid-step sampling as the fade down.
                wait_until(start, 16 * (tick + 1) + 8);
                seen.push_back(max_duty(panel.duties()));
            }
            // Steps of 4 (50 / 12) up to 48, then exactly 50, never 52.
            EXPECT_EQ(seen.front(), 4 * 65535 / 100);
            EXPECT_EQ(seen[11], 48 * 65535 / 100);
            EXPECT_EQ(seen[12], 50 * 65535 / 100);
            EXPECT_EQ(seen.back(), 50 * 65535 / 100);
            // Sorted order checks that the climb never dips, while the last sample shows it holds
            // at 50.
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
            // The reported brightness ends at the wanted 50.
            EXPECT_EQ(front_display_get_brightness(c.front), 50);
        },
        kFrontOnly);
}

TEST(FrontDisplayService, FadeTurnedAroundContinuesFromWhereItIs) {
    display_test::run_displays(
        [](Context& c) {
            const Frame frame = display_test::front_frame_corners(255, 255, 255);
            front_display_draw(c.front, frame.data());
            front_display_set_blanked(c.front, true);
            vora_delay_ms(16 * 3 + 8);
            // At 56 ms three steps have passed: 100 − 3 × 8 = 76.
            EXPECT_EQ(front_display_get_brightness(c.front), 76);
            front_display_set_blanked(c.front, false);
            vora_delay_ms(16);
            // Turned around, the fade goes one step up from 76 by the same 8 rather than
            // restarting from 0.
            EXPECT_EQ(max_duty(LedMatrixModel::instance().duties()), 84 * 65535 / 100);
            vora_delay_ms(16 * 4);
            // Four more steps give 92, then 100, then hold at 100 with no overshoot.
            EXPECT_EQ(max_duty(LedMatrixModel::instance().duties()), 65535);
        },
        kFrontOnly);
}

TEST(FrontDisplayService, PowerLineHeldLowStopsTheDisplayAndItsReleaseRestartsIt) {
    display_test::run_displays(
        [](Context& c) {
            LedMatrixModel& panel = LedMatrixModel::instance();
            const Frame frame = display_test::front_frame_gradient();
            front_display_draw(c.front, frame.data());
            vora_delay_ms(10);
            // Another circuit holds the open-drain line low: Off.
            host::gpio_drive_input(gpio_front_display_power_en, false);
            vora_delay_ms(10);
            EXPECT_FALSE(panel.powered());
            EXPECT_EQ(host::gpio_mode(gpio_front_display_sdi_ospi_d0), GpioModeInput) << "stopped: pins back to inputs";
            // A frame while stopped is kept and shown after the next start.
            const Frame later = display_test::front_frame_text("OK");
            front_display_draw(c.front, later.data());
            // Released: On, with a power reset (50 ms low, 50 ms high) and a new warm-up.
            host::gpio_drive_input(gpio_front_display_power_en, true);
            // Counted after the release, so the difference is the new warm-up alone.
            const uint64_t vsyncs_before = panel.vsyncs();
            // 200 ms covers the 100 ms power reset and the ten warm-up streams.
            vora_delay_ms(200);
            EXPECT_TRUE(panel.operating());
            EXPECT_EQ(panel.vsyncs() - vsyncs_before, 10u);
            // The frame drawn while stopped is shown, with no draw after the restart.
            EXPECT_EQ(panel.duties(), display_test::expected_duties(later, 100));
            EXPECT_TRUE(panel.errors().empty());
        },
        kFrontOnly);
}

TEST(FrontDisplayService, BatteryNotReadyKeepsTheDisplayStoppedWithoutSpuriousOn) {
    display_test::run_displays(
        [](Context& c) {
            LedMatrixModel& panel = LedMatrixModel::instance();
            // The line's own edges while it was set up posted nothing.
            vora_delay_ms(100);
            // With no battery, the front display does not start on its own, even after 100 ms.
            EXPECT_FALSE(panel.operating());
            // No command reached the chips, so the setup edges did not start the display.
            EXPECT_TRUE(panel.commands().empty());
            // The line reads high, yet the display stays stopped.
            EXPECT_TRUE(host::gpio_line_level(gpio_front_display_power_en));
            // An Off edge while stopped releases nothing (and stops nothing).
            host::gpio_drive_input(gpio_front_display_power_en, false);
            vora_delay_ms(10);
            host::gpio_drive_input(gpio_front_display_power_en, true);
            vora_delay_ms(200);
            // The release is an On: the display starts, with the frame drawn meanwhile.
            EXPECT_TRUE(panel.operating());
            const Frame frame = display_test::front_frame_gradient();
            // This time the frame is drawn after the start, and it is shown within 10 ms.
            front_display_draw(c.front, frame.data());
            vora_delay_ms(10);
            EXPECT_EQ(panel.duties(), display_test::expected_duties(frame, 100));
        },
        {.battery_present = false, .back = false});
}

TEST(FrontDisplayService, FrameCallbackReportsEachNewPicture) {
    display_test::run_displays(
        [](Context& c) {
            std::vector<host::PanelImage> pictures;
            LedMatrixModel::instance().set_frame_callback(
                [&](const host::PanelImage& image, uint64_t) { pictures.push_back(image); });
            const Frame a = display_test::front_frame_gradient();
            const Frame b = display_test::front_frame_text("OK");
            front_display_draw(c.front, a.data());
            vora_delay_ms(10);
            // The same frame again leaves the picture unchanged, so no callback is expected.
            front_display_draw(c.front, a.data());
            vora_delay_ms(10);
            front_display_draw(c.front, b.data());
            vora_delay_ms(10);
            ASSERT_EQ(pictures.size(), 2u) << "the same picture twice is reported once";
            // The last report equals what the model now shows.
            EXPECT_EQ(pictures[1], LedMatrixModel::instance().image());
            EXPECT_EQ(pictures[0].width, 72u);
        },
        kFrontOnly);
}

} // namespace
