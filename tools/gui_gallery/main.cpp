// gui_gallery: renders every widget module on both displays of the desktop
// board and writes the pictures as PNG files, <name>_front.png and
// <name>_back.png, into the given folder.
//
// With --interactive NAME it builds one exhibit and hands the keyboard to it:
// arrow keys (or w/a/s/d) are Up, Left, Down and Right, Enter or space Ok,
// Backspace or Escape Back, Tab Start, q ends. The pictures are written again
// after every key.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "gallery.h"
#include "gui_desktop.h"
#include "services/gui/widget.h"

namespace {

namespace fs = std::filesystem;

// Indexed by `InputKey` when a key is echoed, so its order follows that enum.
const char* const kKeyNames[] = {"Up", "Down", "Right", "Left", "Ok", "Back", "Start",
                                 "Lumo", "Custom", "Off", "Apps", "Settings"};

// The exhibit's root widget on each display, kept so `unbuild` can free exactly those.
struct Built {
    Widget* widgets[GuiDisplayIdMax];
};

Built build(Gui* gui, const gui_gallery::Exhibit& exhibit) {
    Built built{};
    // Building under the GUI lock keeps the displays from drawing a half-built exhibit.
    gui_lock(gui);
    for(uint8_t d = 0; d < GuiDisplayIdMax; d++) {
        built.widgets[d] = exhibit.build(gui_desktop::root(gui, GuiLayerIdMain, (GuiDisplayId)d), (GuiDisplayId)d);
    }
    gui_unlock(gui);
    return built;
}

void unbuild(Gui* gui, const Built& built) {
    gui_lock(gui);
    for(Widget* widget : built.widgets) widget_free(widget);
    gui_unlock(gui);
}

// Writes both pictures; the number that could not be written.
int write_pictures(const fs::path& out, const char* name) {
    // The front display writes `<name>_front.png`; every other display writes `<name>_back.png`.
    int failed = 0;
    for(uint8_t d = 0; d < GuiDisplayIdMax; d++) {
        const std::string path =
            (out / (std::string(name) + (d == GuiDisplayIdFront ? "_front.png" : "_back.png"))).string();
        if(gui_desktop::write_frame_png((GuiDisplayId)d, path)) {
            // "\r\n" because in interactive mode the terminal is raw and a bare "\n" would not
            // return the cursor.
            std::printf("%s\r\n", path.c_str());
        } else {
            failed++;
        }
    }
    std::fflush(stdout);
    return failed;
}

int run_all(const fs::path& out) {
    gui_desktop::GuiRunOptions options;
    options.ext_files = gui_gallery::card_files();
    int failed = 0;
    // Every exhibit in turn is built, sent its scripted keys, given 200 to settle, pictured, freed
    // and given 50 more before the next one.
    const gui_desktop::GuiRunResult result = gui_desktop::run_gui(
        [&](Gui* gui) {
            for(const gui_gallery::Exhibit& exhibit : gui_gallery::exhibits()) {
                const Built built = build(gui, exhibit);
                for(InputKey key : exhibit.keys) gui_desktop::press(gui, key);
                gui_desktop::settle(200);
                failed += write_pictures(out, exhibit.name);
                unbuild(gui, built);
                gui_desktop::settle(50);
            }
        },
        options);
    // Fails when the run did not finish or any picture is missing, and prints the board's console
    // to show why.
    if(!result.finished || failed) {
        std::fprintf(stderr, "gui_gallery: %d pictures could not be written\n%s", failed, result.run.console.c_str());
        return 1;
    }
    return 0;
}

// Keys typed on the terminal, read by a host thread.
struct KeyQueue {
    std::mutex mutex;
    std::deque<InputKey> keys;
    bool quit = false;
};

void read_terminal(KeyQueue* queue) {
    std::string pending;
    char buffer[16];
    for(;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof(buffer));
        if(got <= 0) break;
        // Bytes accumulate because one key, such as an arrow's escape sequence, may arrive over
        // several reads.
        pending.append(buffer, (size_t)got);
        while(!pending.empty()) {
            // In raw mode Ctrl-C arrives as byte 3 instead of a signal, so it is handled here like
            // 'q'.
            if(pending[0] == 'q' || pending[0] == 3 /* Ctrl-C */) {
                std::lock_guard<std::mutex> lock(queue->mutex);
                queue->quit = true;
                return;
            }
            const gui_desktop::TerminalKey key = gui_desktop::key_from_terminal(pending);
            // Length 0 means the pending bytes are not yet a whole key, so the loop waits for
            // more.
            if(key.length == 0) break;
            pending.erase(0, key.length);
            // `InputKeyMAX` marks bytes that are consumed but map to no key.
            if(key.key == InputKeyMAX) continue;
            std::lock_guard<std::mutex> lock(queue->mutex);
            queue->keys.push_back(key.key);
        }
    }
    // End of input or a read error also ends the session.
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->quit = true;
}

int run_interactive(const fs::path& out, const std::string& name) {
    const gui_gallery::Exhibit* exhibit = nullptr;
    for(const gui_gallery::Exhibit& e : gui_gallery::exhibits()) {
        // Keeps the last exhibit of that name.
        if(name == e.name) exhibit = &e;
    }
    if(!exhibit) {
        std::fprintf(stderr, "gui_gallery: no exhibit \"%s\"; there are:", name.c_str());
        for(const gui_gallery::Exhibit& e : gui_gallery::exhibits()) std::fprintf(stderr, " %s", e.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    termios saved{};
    // Raw mode only when standard input is a terminal; the saved settings are put back after the
    // run.
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if(terminal) {
        termios raw = saved;
        cfmakeraw(&raw);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    // Static because the detached reader may still be blocked in `read` after this function
    // returns.
    static KeyQueue queue;
    std::thread reader(read_terminal, &queue);
    reader.detach();

    gui_desktop::GuiRunOptions options;
    options.ext_files = gui_gallery::card_files();
    options.real_time = true;
    const gui_desktop::GuiRunResult result = gui_desktop::run_gui(
        [&](Gui* gui) {
            const Built built = build(gui, *exhibit);
            gui_desktop::settle(100);
            write_pictures(out, exhibit->name);
            for(;;) {
                InputKey key = InputKeyMAX;
                {
                    std::lock_guard<std::mutex> lock(queue.mutex);
                    // Quit wins over keys still queued: once it is set, those keys are dropped.
                    if(queue.quit) break;
                    if(!queue.keys.empty()) {
                        key = queue.keys.front();
                        queue.keys.pop_front();
                    }
                }
                // With no key waiting, the board runs 20 more and the queue is checked again.
                if(key == InputKeyMAX) {
                    gui_desktop::settle(20);
                    continue;
                }
                std::printf("key %s\r\n", kKeyNames[key]);
                gui_desktop::press(gui, key);
                gui_desktop::settle(50);
                write_pictures(out, exhibit->name);
            }
            unbuild(gui, built);
        },
        options);
    if(terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return result.finished ? 0 : 1;
}

void usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s <output folder>\n"
                 "       %s --interactive <exhibit> <output folder>\n",
                 program, program);
}

} // namespace

int main(int argc, char** argv) {
    // One argument that does not start with '-' renders the whole gallery; "--interactive NAME
    // FOLDER" runs one exhibit; anything else gives usage and status 2.
    if(argc == 2 && argv[1][0] != '-') {
        const fs::path out = argv[1];
        fs::create_directories(out);
        return run_all(out);
    }
    if(argc == 4 && std::strcmp(argv[1], "--interactive") == 0) {
        const fs::path out = argv[3];
        fs::create_directories(out);
        return run_interactive(out, argv[2]);
    }
    usage(argv[0]);
    return 2;
}
