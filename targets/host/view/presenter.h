#pragma once
// What a person sees of a run of the device: both panels, live in a
// terminal and on disk.
//
// - In a terminal (when `live` is set): both panels drawn in true-colour half
//   blocks at the top of the screen, the console log scrolling beneath them,
//   and a status line (the last scene and the device time).
// - On disk (when `out_dir` is set): a PNG of each panel at every scene
//   change ("<n>-<scene>-front.png", "<n>-<scene>-back.png"), the last
//   picture of each panel ("front.png", "back.png") and an animated GIF of
//   the whole run with both panels side by side ("run.gif").
#include <cstdint>
#include <string>
#include <vector>

#include "gif_recorder.h"
#include "picture.h"

namespace view {

enum class Panel { Front = 0, Back = 1 };

struct PresenterOptions {
    bool live = false; // draw in the terminal (only when it is one)
    int terminal_columns = 0; // 0: ask the terminal
    int terminal_rows = 0;
    std::string out_dir; // empty: no files
};

class Presenter {
public:
    explicit Presenter(PresenterOptions options);
    ~Presenter();

    // A panel's new picture from device time `ns` on.
    void frame(Panel panel, const Picture& picture, uint64_t ns);
    // A scene began at `ns`; its pictures are written once the panels have
    // drawn it (at the next frame of each panel, or at finish).
    void scene(const std::string& name, uint64_t ns);
    // Console output of the firmware (any pieces; lines end with "\n").
    void console(const char* data, size_t size);
    // The run ended at `ns`: pending pictures, the GIF and the last frames
    // are written; the terminal is left as a plain terminal again.
    void finish(uint64_t ns);

    // The pictures written so far (paths), for tests and the caller's report.
    const std::vector<std::string>& written() const { return written_; }

private:
    void write_scene_pictures();
    void draw_live(bool force);
    Picture side_by_side() const;

    PresenterOptions options_;
    Picture panels_[2];
    bool have_panel_[2] = {false, false};
    std::string scene_name_;
    int scene_count_ = 0;
    bool scene_pending_ = false;
    bool scene_seen_[2] = {false, false};
    GifRecorder gif_;
    bool gif_started_ = false;
    uint64_t last_ns_ = 0;
    std::string partial_line_;
    std::vector<std::string> written_;
    int panel_rows_ = 0; // terminal rows taken by the panels
    uint64_t last_draw_host_ns_ = 0;
    bool finished_ = false;
};

// The panel pictures side by side at a readable scale, with the layout the
// GIF and the README picture use.
Picture presenter_compose(const Picture& front, const Picture& back);

} // namespace view
