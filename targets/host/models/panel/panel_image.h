#pragma once
// A picture of a panel as a person sees it, with a PNG writer, and the
// frame callback both panel models offer to tests and to the simulator.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

struct PanelImage {
    uint32_t width = 0;
    uint32_t height = 0;
    // 3 (red, green, blue) or 1 (grey) bytes per pixel, rows top to bottom.
    uint32_t channels = 0;
    std::vector<uint8_t> pixels;

    bool operator==(const PanelImage&) const = default;
};

// Called with the panel's new picture and the device time in ns each time
// the picture changes.
using PanelFrameCallback = std::function<void(const PanelImage& image, uint64_t ns)>;

// Writes the image as an 8-bit PNG, each pixel a `scale` x `scale` block;
// false when the file cannot be written.
bool panel_image_write_png(const PanelImage& image, const std::string& path, uint32_t scale = 1);
// Reads an 8-bit grey or RGB PNG written as above (scale 1); false on a
// file it cannot read.
bool panel_image_read_png(const std::string& path, PanelImage* image);

} // namespace host
