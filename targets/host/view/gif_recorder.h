#pragma once
// An animated GIF of a run: one frame per change of the picture, each shown
// for the device time until the next change. After the first frame only the
// rectangle that changed is written; the rest stays on screen.
#include <cstdint>
#include <string>

#include "picture.h"

namespace view {

class GifRecorder {
public:
    GifRecorder() = default;
    ~GifRecorder();
    GifRecorder(const GifRecorder&) = delete;
    GifRecorder& operator=(const GifRecorder&) = delete;

    // Starts a file of width × height pixels; false when it cannot be created.
    bool open(const std::string& path, int width, int height, std::string* error = nullptr);
    // The picture shown from device time `time_ns` on. A picture equal to the
    // previous one only extends the previous frame. Sizes must match open().
    void add(const Picture& picture, uint64_t time_ns);
    // Writes the last frame (shown until `end_ns`) and closes the file.
    bool close(uint64_t end_ns, std::string* error = nullptr);
    bool is_open() const { return gif_ != nullptr; }
    int frames_written() const { return frames_; }

private:
    bool write_frame(const Picture& picture, uint64_t duration_ns);

    void* gif_ = nullptr; // GifFileType
    int width_ = 0;
    int height_ = 0;
    Picture written_; // the picture as the last frame left it
    Picture pending_;
    uint64_t pending_ns_ = 0;
    bool has_pending_ = false;
    uint64_t carry_ns_ = 0; // device time not yet given to a frame (below 10 ms)
    int frames_ = 0;
};

} // namespace view
