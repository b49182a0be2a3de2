#pragma once
// The GUI service on a desktop board, for tests and host commands: a
// stand-in "power" record, the storage service over a card folder, display
// services that keep the frames they get, the font registry and the "Gui"
// thread. Bodies run on the board's test thread and take the GUI lock around
// widget work.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "services/gui/gui.h"
#include "testing/board_fixture.h"

namespace gui_desktop {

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
    // Copy the console to standard error.
    bool echo_console = false;
    // Device time follows the host clock (for a person at the keyboard).
    bool real_time = false;
};

struct GuiRunResult {
    host::testing::RunResult run;
    bool finished = false; // body ran to its end
};

// Runs body once the record "gui" exists.
GuiRunResult run_gui(const std::function<void(Gui*)>& body, const GuiRunOptions& options = {});

// Lets device time pass so that the GUI thread refreshes both displays.
void settle(uint32_t ms = 100);
// Queues a key event and lets the GUI thread dispatch it; false when the
// queue was full.
bool press(Gui* gui, InputKey key, InputType type = InputTypeShort);
// Writes the last frame of a display as a PNG file; false without a frame.
bool write_frame_png(GuiDisplayId display, const std::string& path);

// The key a terminal's input starts with, and how many bytes it takes: arrow
// keys (escape sequences) or w/a/s/d for Up/Left/Down/Right, Enter or space
// for Ok, Backspace or Escape for Back, Tab for Start. 0 bytes: the input is
// an incomplete escape sequence; a key of InputKeyMAX: not a key.
struct TerminalKey {
    InputKey key;
    size_t length;
};
TerminalKey key_from_terminal(const std::string& input);

// The root of a layer on a display (call under the GUI lock).
Widget* root(Gui* gui, GuiLayerId layer, GuiDisplayId display);

} // namespace gui_desktop
