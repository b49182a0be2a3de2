#include "gui_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "card/card.h"
#include "gui_displays.h"
#include "lv_snapshot_png.h"
#include "services/storage/storage.h"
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
int32_t font_registry_startup(void* context);

namespace gui_test {
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFrontBytes = 72 * 16 * 3;
constexpr uint32_t kBackBytes = 160 * 80;

DisplayLog logs[GuiDisplayIdMax];

int marker_front;
int marker_back;

void start_thread(const char* name, const char* appid, uint32_t stack, VoraThreadCallback entry) {
    VoraThread* thread = vora_thread_alloc_service(name, stack, entry, nullptr);
    vora_thread_set_appid(thread, appid);
    vora_thread_start(thread);
}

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

fs::path golden_dir() {
    return fs::path(GUI_GOLDEN_DIR);
}

} // namespace

DisplayLog& display_log(GuiDisplayId display) {
    return logs[display];
}

host::testing::RunResult run_with_gui(const std::function<void(Gui*)>& body, const GuiRunOptions& options) {
    const fs::path card_root = make_card(options);
    host::CardConfig card;
    card.folder = card_root.string();
    host::card_configure(card);
    for(DisplayLog& log : logs) log = DisplayLog{};

    bool finished = false;
    host::testing::RunOptions run_options = options.halting ? host::testing::halting_options() : host::testing::RunOptions{};
    host::testing::RunResult result = host::testing::run_on_board(
        [&] {
            Power* power = (Power*)vora_malloc(sizeof(Power));
            power->pubsub = vora_pubsub_alloc();
            vora_record_create("power", power);
            start_thread("StorageSrv", "storage", 8192, storage_srv);
            vora_record_create("back_display", &marker_back);
            vora_record_create("front_display", &marker_front);
            start_thread("Gui", "gui", 8192, gui_srv);
            font_registry_startup(nullptr);
            Gui* gui = (Gui*)vora_record_open(RECORD_GUI);
            settle();
            body(gui);
            vora_record_close(RECORD_GUI);
            finished = true;
        },
        run_options);
    fs::remove_all(card_root);
    EXPECT_TRUE(finished) << "the test body did not run to its end\n" << result.console;
    return result;
}

void settle(uint32_t ms) {
    vora_delay_ms(ms);
}

void press(Gui* gui, InputKey key, InputType type) {
    const InputEvent event = {key, type, 0, 0};
    EXPECT_TRUE(gui_send_input(gui, &event));
    settle(50);
}

std::string frame_png(GuiDisplayId display) {
    const DisplayLog& log = logs[display];
    EXPECT_GT(log.frames, 0u) << "no frame reached display " << (int)display;
    if(log.frames == 0) return {};
    const fs::path path = fs::temp_directory_path() / ("vora_gui_frame_" + std::to_string(getpid()) + ".png");
    const bool front = display == GuiDisplayIdFront;
    EXPECT_TRUE(lv_snapshot_png_write_buffer(log.last.data(), front ? 72 : 160, front ? 16 : 80, front ? 72 * 3 : 160,
                                             front ? LV_COLOR_FORMAT_RGB888 : LV_COLOR_FORMAT_L8, path.c_str()));
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    fs::remove(path);
    return bytes.str();
}

void expect_golden(const std::string& name, GuiDisplayId display) {
    const std::string png = frame_png(display);
    const fs::path golden = golden_dir() / (name + ".png");
    const char* update = std::getenv("VORA_UPDATE_GOLDEN");
    if(update && std::string(update) == "1") {
        std::ofstream(golden, std::ios::binary) << png;
        return;
    }
    std::ifstream in(golden, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing golden " << golden;
    std::stringstream expected;
    expected << in.rdbuf();
    if(expected.str() != png) {
        const fs::path actual = fs::temp_directory_path() / (name + ".actual.png");
        std::ofstream(actual, std::ios::binary) << png;
        ADD_FAILURE() << "frame differs from " << golden << "; this run's frame: " << actual;
    }
}

Widget* root(Gui* gui, GuiLayerId layer, GuiDisplayId display) {
    return gui_layer_get_root_widget(gui_get_layer(gui, layer), display);
}

} // namespace gui_test

// The stand-in display services: they keep the last frame and count them.
void front_display_draw(FrontDisplaySrv*, const uint8_t* frame) {
    gui_test::DisplayLog& log = gui_test::display_log(GuiDisplayIdFront);
    log.frames++;
    log.last.assign(frame, frame + gui_test::kFrontBytes);
}

void back_display_draw(BackDisplaySrv*, const uint8_t* frame) {
    gui_test::DisplayLog& log = gui_test::display_log(GuiDisplayIdBack);
    log.frames++;
    log.last.assign(frame, frame + gui_test::kBackBytes);
}

uint32_t back_display_get_width(void) {
    return 160;
}

uint32_t back_display_get_height(void) {
    return 80;
}
