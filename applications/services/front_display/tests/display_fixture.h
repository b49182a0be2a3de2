#pragma once
// Runs the display services on a desktop board with their panel models,
// the power service (with the charger model) and storage, as the service
// table starts them, and makes the test frames both panels are checked with.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "services/back_display/back_display.h"
#include "services/front_display/front_display.h"
#include "models/led_matrix/led_matrix_model.h"
#include "services/power/power.h"
#include "models/ssd1320/ssd1320_model.h"
#include "testing/board_fixture.h"

namespace display_test {

struct DisplaySetup {
    bool battery_present = true;
    bool back = true;
    bool front = true;
    // The LED chain's link runs this many times slower than set up.
    uint32_t octospi_slowdown = 1;
};

struct Context {
    Power* power;
    BackDisplaySrv* back; // null when not started
    FrontDisplaySrv* front;
};

host::testing::RunResult run_displays(const std::function<void(Context&)>& body, const DisplaySetup& setup = {});

// Front frames: 72 x 16, three bytes per pixel (blue, green, red).
using Frame = std::vector<uint8_t>;
Frame front_frame_gradient();
Frame front_frame_corners(uint8_t blue, uint8_t green, uint8_t red);
Frame front_frame_text(const std::string& text);
// Back frames: 160 x 80 L8.
Frame back_frame_gradient();
Frame back_frame_corners(uint8_t level);
Frame back_frame_text(const std::string& text);

// The duty each LED should get for a frame through a gamma table of the
// given brightness, computed here in double precision: index (y x 72 + x)
// x 3 + colour, colour 0 red, 1 green, 2 blue.
std::vector<uint16_t> expected_duties(const Frame& frame, uint8_t brightness);

// The golden picture's path in the repository, and a check that the image
// equals it byte for byte (a missing or different golden leaves the
// candidate in the build folder and fails).
std::string golden_path(const std::string& name);
void expect_golden(const view::Picture& picture, const std::string& name, int scale);

} // namespace display_test
