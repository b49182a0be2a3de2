#include "gui_desktop.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "models/card/card.h"
#include "services/font_registry/font_registry.h"
#include "services/gui/gui_displays.h"
#include "png/lv_snapshot_png.h"
#include "vora/core/kernel.h"
#include "vora/core/memmgr.h"
#include "vora/core/pubsub.h"
#include "vora/core/record.h"
#include "vora/core/thread.h"

// The stand-in power service: storage subscribes to its channel.
struct Power {
    VoraPubSub* pubsub;
};

VoraPubSub* power_get_pubsub(Power* power) {
    return power->pubsub;
}

int32_t storage_srv(void* context);

namespace gui_desktop {
namespace fs = std::filesystem;

namespace {

// Panel sizes in pixels; front frames carry 3 bytes a pixel and back frames 1, as the draw
// functions at the end pass on.
constexpr uint32_t kFrontWidth = 72;
constexpr uint32_t kFrontHeight = 16;
constexpr uint32_t kBackWidth = 160;
constexpr uint32_t kBackHeight = 80;

// One log per display, indexed by GuiDisplayId and cleared at the start of every run_gui, so frame
// counts cover one run only.
DisplayLog logs[GuiDisplayIdMax];

// Only their addresses are used, as the data of the display records.
int marker_front;
int marker_back;

void start_thread(const char* name, const char* appid, uint32_t stack, VoraThreadCallback entry) {
    VoraThread* thread = vora_thread_alloc_service(name, stack, entry, nullptr);
    vora_thread_set_appid(thread, appid);
    vora_thread_start(thread);
}

// mkdtemp swaps XXXXXX for a unique name. relative_path drops a leading slash, so "/a.bin" and
// "a.bin" both land under ext, and missing parent folders are created for each file.
fs::path make_card(const GuiRunOptions& options) {
    std::string pattern = (fs::temp_directory_path() / "vora_gui_XXXXXX").string();
    const fs::path root = mkdtemp(pattern.data());
    fs::create_directories(root / "ext");
    fs::create_directories(root / "bkp");
    for(const auto& [path, content] : options.ext_files) {
        const fs::path file = root / "ext" / fs::path(path).relative_path();
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
    return root;
}

// Copies the frame, so last does not depend on the caller's buffer.
void record_frame(GuiDisplayId display, const uint8_t* frame, size_t size) {
    logs[display].frames++;
    logs[display].last.assign(frame, frame + size);
}

} // namespace

DisplayLog& display_log(GuiDisplayId display) {
    return logs[display];
}

// The card is configured and the logs cleared before the board starts. The power record exists
// before the storage thread starts and the display records before the Gui thread; the body gets
// the Gui only after a settle, and finished stays false if the body never returns.
GuiRunResult run_gui(const std::function<void(Gui*)>& body, const GuiRunOptions& options) {
    const fs::path card_root = make_card(options);
    host::CardConfig card;
    card.folder = card_root.string();
    host::card_configure(card);
    for(DisplayLog& log : logs) log = DisplayLog{};

    GuiRunResult result;
    host::testing::RunOptions run_options =
        options.halting ? host::testing::halting_options() : host::testing::RunOptions{};
    run_options.echo_console = run_options.echo_console || options.echo_console;
    if(options.real_time) run_options.board.time_mode = sim::TimeMode::Real;
    result.run = host::testing::run_on_board(
        [&] {
            Power* power = (Power*)vora_malloc(sizeof(Power));
            power->pubsub = vora_pubsub_alloc();
            vora_record_create("power", power);
            start_thread("StorageSrv", "storage", 8192, storage_srv);
            vora_record_create("back_display", &marker_back);
            vora_record_create("front_display", &marker_front);
            start_thread("Gui", "gui", 8192, gui_srv);
            font_registry_startup();
            Gui* gui = (Gui*)vora_record_open(RECORD_GUI);
            settle();
            body(gui);
            vora_record_close(RECORD_GUI);
            result.finished = true;
        },
        run_options);
    fs::remove_all(card_root);
    return result;
}

void settle(uint32_t ms) {
    vora_delay_ms(ms);
}

// Waits 50 ms of device time after queuing so the event has been dispatched when press returns;
// the result says only whether it was queued.
bool press(Gui* gui, InputKey key, InputType type) {
    const InputEvent event = {key, type, 0, 0};
    const bool queued = gui_send_input(gui, &event);
    settle(50);
    return queued;
}

bool write_frame_png(GuiDisplayId display, const std::string& path) {
    const DisplayLog& log = logs[display];
    if(log.frames == 0) return false;
    const bool front = display == GuiDisplayIdFront;
    // Front rows are 72 × 3 = 216 bytes of RGB888, back rows 160 bytes of one-byte L8.
    return lv_snapshot_png_write_buffer(log.last.data(), front ? kFrontWidth : kBackWidth,
                                        front ? kFrontHeight : kBackHeight, front ? kFrontWidth * 3 : kBackWidth,
                                        front ? LV_COLOR_FORMAT_RGB888 : LV_COLOR_FORMAT_L8, path.c_str());
}

// For example "\x1b[A" gives Up and 3; "\x1b" alone gives Back and 1; "\x1b[" gives length 0 so
// the caller waits for more; "\x1bx" gives Back and 1, leaving x for the next call; "\x1b[Z" gives
// InputKeyMAX and 3, so the sequence is skipped.
TerminalKey key_from_terminal(const std::string& input) {
    if(input.empty()) return {InputKeyMAX, 0};
    const char c = input[0];
    if(c == '\x1b') {
        if(input.size() == 1) return {InputKeyBack, 1}; // a lone Escape
        if(input[1] != '[' && input[1] != 'O') return {InputKeyBack, 1};
        if(input.size() < 3) return {InputKeyMAX, 0};
        switch(input[2]) {
        case 'A':
            return {InputKeyUp, 3};
        case 'B':
            return {InputKeyDown, 3};
        case 'C':
            return {InputKeyRight, 3};
        case 'D':
            return {InputKeyLeft, 3};
        default:
            return {InputKeyMAX, 3};
        }
    }
    switch(c) {
    case 'w':
        return {InputKeyUp, 1};
    case 's':
        return {InputKeyDown, 1};
    case 'd':
        return {InputKeyRight, 1};
    case 'a':
        return {InputKeyLeft, 1};
    case '\r':
    case '\n':
    case ' ':
        return {InputKeyOk, 1};
    case '\x7f':
    case '\b':
        return {InputKeyBack, 1};
    case '\t':
        return {InputKeyStart, 1};
    default:
        return {InputKeyMAX, 1};
    }
}

Widget* root(Gui* gui, GuiLayerId layer, GuiDisplayId display) {
    return gui_layer_get_root_widget(gui_get_layer(gui, layer), display);
}

} // namespace gui_desktop

// The stand-in display services: they keep the last frame and count them.
void front_display_draw(FrontDisplaySrv*, const uint8_t* frame) {
    // Front frames are 72 × 16 × 3 = 3456 bytes, back frames 160 × 80 = 12800.
    gui_desktop::record_frame(GuiDisplayIdFront, frame, gui_desktop::kFrontWidth * gui_desktop::kFrontHeight * 3);
}

void back_display_draw(BackDisplaySrv*, const uint8_t* frame) {
    gui_desktop::record_frame(GuiDisplayIdBack, frame, gui_desktop::kBackWidth * gui_desktop::kBackHeight);
}

size_t back_display_get_width(void) {
    return gui_desktop::kBackWidth;
}

size_t back_display_get_height(void) {
    return gui_desktop::kBackHeight;
}
