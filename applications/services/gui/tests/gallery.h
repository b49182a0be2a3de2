#pragma once
// The widget gallery: every module built on both displays, interactive ones
// after a few key presses. The golden tests compare these pictures; the
// gui_gallery command writes them out for a developer to look at.
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "services/gui/gui.h"

namespace gui_gallery {

struct Exhibit {
    const char* name;
    // Builds the exhibit under parent (the Main layer's root of display) and
    // returns its top widget, which the gallery frees afterwards.
    Widget* (*build)(Widget* parent, GuiDisplayId display);
    // Pressed (short) after both displays are built.
    std::vector<InputKey> keys;
};

const std::vector<Exhibit>& exhibits();

// Test output names an exhibit by its name.
inline void PrintTo(const Exhibit& exhibit, std::ostream* out) {
    *out << exhibit.name;
}

// Files the exhibits read from the card (path below "/ext", content).
std::vector<std::pair<std::string, std::string>> card_files();

// A small ".anim" file: frames of a dot turning around a square ring.
std::string spinner_anim(uint8_t size, uint8_t frames, uint8_t fps);

#define GALLERY_SPINNER_FRONT "/ext/apps_assets/shared/animations/spinner_front_8x8.anim"
#define GALLERY_SPINNER_BACK "/ext/apps_assets/shared/animations/spinner_back_16x16.anim"

} // namespace gui_gallery
