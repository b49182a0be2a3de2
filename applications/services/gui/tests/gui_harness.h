#pragma once
// Runs the GUI service on a desktop board: a stand-in "power" record, the
// storage service over a card folder, display services that record the frames
// they get, the font registry and the "Gui" thread. Test bodies run on the
// board's test thread and take the GUI lock around widget work.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gui.h"
#include "testing/board_fixture.h"

namespace gui_test {

// What the stand-in display services received.
struct DisplayLog {
    uint32_t frames = 0;
    std::vector<uint8_t> last; // the last frame, as handed over
};
DisplayLog& display_log(GuiDisplayId display);

struct GuiRunOptions {
    // Files put on the card's "ext" partition before the run (path below
    // "/ext", content).
    std::vector<std::pair<std::string, std::string>> ext_files;
    // A crash halts the board and ends the process (death tests).
    bool halting = false;
};

// Runs body once the record "gui" exists. The run fails the test when body
// did not reach its end.
host::testing::RunResult run_with_gui(const std::function<void(Gui*)>& body, const GuiRunOptions& options = {});

// Lets device time pass so that the GUI thread refreshes both displays.
void settle(uint32_t ms = 100);
// Queues a key event and lets the GUI thread dispatch it.
void press(Gui* gui, InputKey key, InputType type = InputTypeShort);

// The last frame of a display as a PNG file's bytes.
std::string frame_png(GuiDisplayId display);
// Compares the last frame with golden/<name>.png byte for byte. With the
// environment variable VORA_UPDATE_GOLDEN=1 the golden file is written instead
// (look at it before committing it).
void expect_golden(const std::string& name, GuiDisplayId display);

// The root of a layer on a display (call under the GUI lock).
Widget* root(Gui* gui, GuiLayerId layer, GuiDisplayId display);

} // namespace gui_test
