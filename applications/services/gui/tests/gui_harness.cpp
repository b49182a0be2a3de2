/*
 * Turns gui_desktop's results into gtest failures: an unfinished body, an unqueued key or a
 * display with no frame each add one. expect_golden encodes a display's last frame as PNG through
 * a temporary file and compares it byte for byte with a stored golden, or overwrites the golden on
 * request.
 */
#include "gui_harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace gui_test {
namespace fs = std::filesystem;

host::testing::RunResult run_with_gui(const std::function<void(Gui*)>& body, const GuiRunOptions& options) {
    const gui_desktop::GuiRunResult result = gui_desktop::run_gui(body, options);
    EXPECT_TRUE(result.finished) << "the test body did not run to its end\n" << result.run.console;
    return result.run;
}

void press(Gui* gui, InputKey key, InputType type) {
    EXPECT_TRUE(gui_desktop::press(gui, key, type)) << "the input queue is full";
}

std::string frame_png(GuiDisplayId display) {
    // The process id in the name keeps parallel test processes apart; the file is removed once
    // read.
    const fs::path path = fs::temp_directory_path() / ("vora_gui_frame_" + std::to_string(getpid()) + ".png");
    if(!gui_desktop::write_frame_png(display, path.string())) {
        ADD_FAILURE() << "no frame reached display " << (int)display;
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    fs::remove(path);
    return bytes.str();
}

void expect_golden(const std::string& name, GuiDisplayId display) {
    const std::string png = frame_png(display);
    const fs::path golden = fs::path(GUI_GOLDEN_DIR) / (name + ".png");
    const char* update = std::getenv("VORA_UPDATE_GOLDEN");
    // Only exactly "1" updates, and then nothing is compared, so the check passes.
    if(update && std::string(update) == "1") {
        std::ofstream(golden, std::ios::binary) << png;
        return;
    }
    std::ifstream in(golden, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing golden " << golden;
    std::stringstream expected;
    expected << in.rdbuf();
    if(expected.str() != png) {
        // The differing frame is left in the temp folder for a person to compare.
        const fs::path actual = fs::temp_directory_path() / (name + ".actual.png");
        std::ofstream(actual, std::ios::binary) << png;
        ADD_FAILURE() << "frame differs from " << golden << "; this run's frame: " << actual;
    }
}

} // namespace gui_test
