/*
 * Keeps the latest picture of each of two panels and shows them three ways. A side-by-side
 * composite is fed to an animated GIF on every frame. PNG pairs are written once both panels have
 * drawn after a scene starts. A live half-block drawing stays at the top of the terminal while
 * console output scrolls beneath it. Device time from frames and scenes advances last_ns_, which
 * the status line and the GIF end use; host time only throttles terminal redraws. finish() writes
 * the final pictures and closes the GIF, and the destructor calls it if nothing else has.
 */
#include "presenter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "terminal_view.h"

namespace view {

namespace {

constexpr int kFrontScale = 4; // 72 x 16 -> 288 x 64
constexpr int kBackScale = 2; // 160 x 80 -> 320 x 160
constexpr int kMargin = 8;
constexpr uint8_t kBackdrop = 24; // dark grey around the panels
// The terminal is redrawn at most this often (host time).
constexpr uint64_t kLiveIntervalNs = 30'000'000;

uint64_t host_now_ns() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Lower-cases letters and digits and turns every other byte into an underscore: "Main Menu!"
// becomes "main_menu_".
std::string file_safe(const std::string& name) {
    std::string out;
    for(char c : name) out += (isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(tolower(c)) : '_');
    return out;
}

} // namespace

Picture presenter_compose(const Picture& front, const Picture& back) {
    Picture f = picture_scale(front, kFrontScale);
    Picture b = picture_scale(back, kBackScale);
    int width = kMargin + f.width + kMargin + b.width + kMargin;
    int height = kMargin + std::max(f.height, b.height) + kMargin;
    Picture out(width, height, kBackdrop, kBackdrop, kBackdrop);
    // The front strip is centred against the taller back panel: heights of 64 and 160 give an
    // offset of 48 below the margin.
    picture_paste(out, f, kMargin, kMargin + (b.height - f.height) / 2);
    picture_paste(out, b, kMargin + f.width + kMargin, kMargin);
    return out;
}

Presenter::Presenter(PresenterOptions options) : options_(std::move(options)) {
    // Live drawing needs a terminal on standard output; without one it is switched off and console
    // text goes straight through.
    if(options_.live && !isatty(STDOUT_FILENO)) options_.live = false;
    if(options_.live && (options_.terminal_columns == 0 || options_.terminal_rows == 0)) {
        winsize ws{};
        // Falls back to 80 × 24 when the terminal size cannot be read.
        if(ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
            options_.terminal_columns = ws.ws_col;
            options_.terminal_rows = ws.ws_row;
        } else {
            options_.terminal_columns = 80;
            options_.terminal_rows = 24;
        }
    }
    if(!options_.out_dir.empty()) std::filesystem::create_directories(options_.out_dir);
    // Both panels start black at their native sizes, so a composite can be built before either
    // panel draws.
    panels_[0] = Picture(72, 16);
    panels_[1] = Picture(160, 80);
}

Presenter::~Presenter() {
    if(!finished_) finish(last_ns_);
}

Picture Presenter::side_by_side() const {
    return presenter_compose(panels_[0], panels_[1]);
}

void Presenter::frame(Panel panel, const Picture& picture, uint64_t ns) {
    int i = static_cast<int>(panel);
    panels_[i] = picture;
    have_panel_[i] = true;
    last_ns_ = std::max(last_ns_, ns);
    // Scene pictures wait until each panel has drawn at least once after scene(), so both PNGs
    // show the new scene.
    if(scene_pending_) {
        scene_seen_[i] = true;
        if(scene_seen_[0] && scene_seen_[1]) write_scene_pictures();
    }
    if(!options_.out_dir.empty()) {
        Picture both = side_by_side();
        if(!gif_started_) {
            // Opened on the first frame because the size comes from the composite; a failed open
            // is tried again on the next frame.
            gif_started_ = gif_.open(options_.out_dir + "/run.gif", both.width, both.height);
        }
        if(gif_started_) gif_.add(both, ns);
    }
    draw_live(false);
}

void Presenter::scene(const std::string& name, uint64_t ns) {
    if(scene_pending_) write_scene_pictures(); // the previous one never drew: keep what is there
    scene_name_ = name;
    scene_count_++;
    scene_pending_ = true;
    scene_seen_[0] = scene_seen_[1] = false;
    last_ns_ = std::max(last_ns_, ns);
    draw_live(true);
}

void Presenter::write_scene_pictures() {
    scene_pending_ = false;
    if(options_.out_dir.empty()) return;
    char prefix[16];
    // The two-digit scene number makes the files sort in order: scene 3 named "Boot" gives
    // 03-boot-front.png.
    snprintf(prefix, sizeof(prefix), "%02d-", scene_count_);
    std::string base = options_.out_dir + "/" + prefix + file_safe(scene_name_);
    for(int i = 0; i < 2; i++) {
        std::string path = base + (i == 0 ? "-front.png" : "-back.png");
        if(picture_write_png(picture_scale(panels_[i], i == 0 ? kFrontScale : kBackScale), path)) {
            written_.push_back(path);
        }
    }
}

void Presenter::console(const char* data, size_t size) {
    if(!options_.live) {
        fwrite(data, 1, size, stdout);
        return;
    }
    // Log lines scroll in the region below the panels.
    fwrite(data, 1, size, stdout);
    fflush(stdout);
}

void Presenter::draw_live(bool force) {
    if(!options_.live) return;
    uint64_t now = host_now_ns();
    // Redraws less than 30 ms of host time apart are skipped unless forced.
    if(!force && now - last_draw_host_ns_ < kLiveIntervalNs) return;
    last_draw_host_ns_ = now;
    // Both panels side by side when they fit, else one above the other.
    int columns = options_.terminal_columns;
    // The front panel gets at most a third of the columns, and the back panel gets what is left
    // after it and a two-column gap.
    int front_scale = terminal_fit_scale(72, columns / 3);
    int back_scale = terminal_fit_scale(160, columns - 72 * front_scale - 2);
    std::string front = terminal_render(panels_[0], front_scale);
    std::string back = terminal_render(panels_[1], back_scale);
    std::vector<std::string> front_lines, back_lines;
    auto split = [](const std::string& text, std::vector<std::string>& lines) {
        size_t start = 0;
        // Only text that ends in a newline becomes a line; a trailing piece without one is
        // dropped.
        for(size_t i; (i = text.find('\n', start)) != std::string::npos; start = i + 1) {
            lines.push_back(text.substr(start, i - start));
        }
    };
    split(front, front_lines);
    split(back, back_lines);
    int rows = static_cast<int>(std::max(front_lines.size(), back_lines.size()));
    int wanted_rows = rows + 1; // and the status line
    std::string out = "\x1b" "7"; // save the cursor
    // When the panel height changes, the screen is cleared and the scroll region is set so that
    // only the rows below the panels and the status line scroll.
    if(panel_rows_ != wanted_rows) {
        // Keep the panels at the top: scrolling happens below them.
        panel_rows_ = wanted_rows;
        char region[32];
        snprintf(region, sizeof(region), "\x1b[%d;%dr", panel_rows_ + 1, options_.terminal_rows);
        out = "\x1b[2J";
        out += region;
        out += "\x1b" "7";
    }
    std::string pad_front(static_cast<size_t>(72 * front_scale), ' ');
    for(int r = 0; r < rows; r++) {
        char move[16];
        snprintf(move, sizeof(move), "\x1b[%d;1H", r + 1);
        out += move;
        // A missing front row is padded with spaces of the front's width so the back column stays
        // aligned.
        out += r < static_cast<int>(front_lines.size()) ? front_lines[static_cast<size_t>(r)] : pad_front;
        out += "  ";
        if(r < static_cast<int>(back_lines.size())) out += back_lines[static_cast<size_t>(r)];
        out += "\x1b[K";
    }
    char status[160];
    // A reverse-video bar shows the scene name, or "booting" before the first scene, and the
    // device seconds.
    snprintf(status, sizeof(status), "\x1b[%d;1H\x1b[7m %-20s  %9.3f s device time \x1b[0m\x1b[K", rows + 1,
             scene_name_.empty() ? "booting" : scene_name_.c_str(), static_cast<double>(last_ns_) / 1e9);
    out += status;
    out += "\x1b" "8"; // back to the log
    fwrite(out.data(), 1, out.size(), stdout);
    fflush(stdout);
}

void Presenter::finish(uint64_t ns) {
    if(finished_) return;
    finished_ = true;
    last_ns_ = std::max(last_ns_, ns);
    if(scene_pending_) write_scene_pictures();
    if(!options_.out_dir.empty()) {
        for(int i = 0; i < 2; i++) {
            std::string path = options_.out_dir + (i == 0 ? "/front.png" : "/back.png");
            if(have_panel_[i] && picture_write_png(picture_scale(panels_[i], i == 0 ? kFrontScale : kBackScale), path)) {
                written_.push_back(path);
            }
        }
        // The last pending picture is held for one device second past the last known time.
        if(gif_started_ && gif_.close(last_ns_ + 1'000'000'000ull)) written_.push_back(options_.out_dir + "/run.gif");
    }
    if(options_.live) {
        draw_live(true);
        // Give the whole screen back to the terminal, cursor below everything.
        char reset[48];
        // Resets the scroll region to the full screen and moves the cursor to the bottom row.
        snprintf(reset, sizeof(reset), "\x1b[r\x1b[%d;1H\n", options_.terminal_rows);
        fputs(reset, stdout);
        fflush(stdout);
    }
}

} // namespace view
