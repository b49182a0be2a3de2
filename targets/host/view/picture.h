#pragma once
// Pictures of the panels as a person sees them, and the ways the desktop
// shows them: PNG files, an animated GIF of a whole run, and a terminal
// drawing in true-colour half blocks.
#include <cstdint>
#include <string>
#include <vector>

namespace view {

// Pixels in rows top to bottom, three bytes each: red, green, blue.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    Picture() = default;
    Picture(int w, int h, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0);

    uint8_t* at(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    bool operator==(const Picture& other) const = default;
};

// Each pixel as a square of scale × scale pixels.
Picture picture_scale(const Picture& source, int scale);

// Pastes `source` into `target` with its top-left corner at (x, y); what
// falls outside `target` is cut.
void picture_paste(Picture& target, const Picture& source, int x, int y);

// Writes an 8-bit RGB PNG; false (with errno-style message in `error`) when
// the file cannot be written.
bool picture_write_png(const Picture& picture, const std::string& path, std::string* error = nullptr);

// Reads an 8-bit RGB or RGBA PNG (alpha dropped); false when unreadable.
bool picture_read_png(const std::string& path, Picture& picture, std::string* error = nullptr);

} // namespace view
