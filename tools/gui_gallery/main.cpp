// gui_gallery: renders every widget module on both displays of the desktop
// board and writes the pictures as PNG files, <name>_front.png and
// <name>_back.png, into the given folder.
#include <cstdio>
#include <filesystem>
#include <string>

#include "gallery.h"
#include "gui_desktop.h"
#include "widget.h"

int main(int argc, char** argv) {
    if(argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    gui_desktop::GuiRunOptions options;
    options.ext_files = gui_gallery::card_files();
    int written = 0;
    int failed = 0;
    const gui_desktop::GuiRunResult result = gui_desktop::run_gui(
        [&](Gui* gui) {
            for(const gui_gallery::Exhibit& exhibit : gui_gallery::exhibits()) {
                gui_lock(gui);
                Widget* built[GuiDisplayIdMax];
                for(uint8_t d = 0; d < GuiDisplayIdMax; d++) {
                    built[d] =
                        exhibit.build(gui_desktop::root(gui, GuiLayerIdMain, (GuiDisplayId)d), (GuiDisplayId)d);
                }
                gui_unlock(gui);
                for(InputKey key : exhibit.keys) gui_desktop::press(gui, key);
                gui_desktop::settle(200);
                for(uint8_t d = 0; d < GuiDisplayIdMax; d++) {
                    const std::string path =
                        (out / (std::string(exhibit.name) + (d == GuiDisplayIdFront ? "_front.png" : "_back.png")))
                            .string();
                    if(gui_desktop::write_frame_png((GuiDisplayId)d, path)) {
                        std::printf("%s\n", path.c_str());
                        written++;
                    } else {
                        failed++;
                    }
                }
                gui_lock(gui);
                for(Widget* widget : built) widget_free(widget);
                gui_unlock(gui);
                gui_desktop::settle(50);
            }
        },
        options);
    if(!result.finished || failed) {
        std::fprintf(stderr, "gui_gallery: %d pictures could not be written\n%s", failed, result.run.console.c_str());
        return 1;
    }
    std::fprintf(stderr, "gui_gallery: %d pictures in %s\n", written, out.c_str());
    return 0;
}
