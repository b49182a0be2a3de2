#pragma once
// Test helpers over the desktop GUI: runs that fail the test when the body
// does not finish, key presses that must be queued, golden pictures.
#include <string>

#include "gui_desktop.h"

namespace gui_test {

using gui_desktop::display_log;
using gui_desktop::DisplayLog;
using gui_desktop::GuiRunOptions;
using gui_desktop::root;
using gui_desktop::settle;

// Runs body once the record "gui" exists; fails the test when body did not
// reach its end.
host::testing::RunResult run_with_gui(const std::function<void(Gui*)>& body, const GuiRunOptions& options = {});
void press(Gui* gui, InputKey key, InputType type = InputTypeShort);

// The last frame of a display as a PNG file's bytes.
std::string frame_png(GuiDisplayId display);
// Compares the last frame with golden/<name>.png byte for byte. With the
// environment variable VORA_UPDATE_GOLDEN=1 the golden file is written instead
// (look at it before committing it).
void expect_golden(const std::string& name, GuiDisplayId display);

} // namespace gui_test
