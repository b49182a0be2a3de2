#include "executor_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "board/devices.h"
#include "models/card/card.h"
#include "firmware_applications_u5/applications.h"
#include "models/led_matrix/led_matrix_model.h"
#include "models/ssd1320/ssd1320_model.h"
#include "vora/core/kernel.h"
#include "vora/core/memmgr.h"

namespace executor_test {
namespace fs = std::filesystem;

namespace {

// Pictures are kept four times their size: one panel pixel is a 4 x 4 square.
constexpr int kGoldenScale = 4;
// Long enough for the GUI to render and both panels to show the frame (the
// back panel waits for its frame pulse).
constexpr uint32_t kSettleMs = 300;

std::string test_name() {
    return testing::UnitTest::GetInstance()->current_test_info()->name();
}

// The table's services in table order, then the start-up hooks.
void start_table(bool executor_service) {
    for(size_t i = 0; i < TAVRINE_SERVICES_COUNT; i++) {
        const TavrineInternalApplication& service = TAVRINE_SERVICES[i];
        if(!executor_service && service.app == update_executor_srv) continue;
        VoraThread* thread =
            vora_thread_alloc_service(service.name, (uint32_t)service.stack_size, service.app, nullptr);
        vora_thread_set_appid(thread, service.appid);
        vora_thread_start(thread);
    }
    for(size_t i = 0; i < TAVRINE_ON_SYSTEM_START_COUNT; i++) TAVRINE_ON_SYSTEM_START[i].callback();
}

} // namespace

DeviceCard::DeviceCard() : update_test::TestCard(test_name()) {
    fs::copy(fs::path(EXECUTOR_TEST_ASSETS) / "apps_assets", ext() / "apps_assets", fs::copy_options::recursive);
}

host::testing::RunResult run_device(const DeviceCard& card, const std::function<void()>& body,
                                    const DeviceOptions& options) {
    host::testing::RunOptions run_options;
    run_options.board.state_dir = card.root.string();
    run_options.board.stop_after_ns = options.stop_after_ms * 1000000ull;
    run_options.echo_console = std::getenv("EXECUTOR_TEST_LOG") != nullptr;
    // The card folder (the panels' pictures follow the device's timing, and
    // the folder starts at once where the card image takes its start-up).
    host::card_configure({(card.root / "card").string(), {host::kCardBackupPartitionSize, options.ext_size}});
    return host::testing::run_on_board(
        [&] {
            host::board_attach_devices(host::BoardDevices{});
            start_table(options.executor_service);
            body();
        },
        run_options);
}

UpdateExecutor* executor_alloc(void) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(vora_malloc(sizeof(UpdateExecutor)));
    update_executor_screens_alloc(executor);
    return executor;
}

void executor_free(UpdateExecutor* executor) {
    update_executor_screens_free(executor);
    vora_free(executor);
}

void report(UpdateExecutor* executor, const char* status, UpdateExecutorTaskStage stage, uint8_t percent) {
    update_executor_task_on_progress(status, stage, percent, executor);
}

void settle(void) {
    vora_delay_ms(kSettleMs);
}

view::Picture front_picture(void) {
    return host::LedMatrixModel::instance().image();
}

view::Picture back_picture(void) {
    return host::Ssd1320Model::instance().image();
}

std::string label_text(Label* label) {
    // The module's inner toolkit label is its only child.
    return lv_label_get_text(lv_obj_get_child(label_get_base(label), 0));
}

void expect_golden(const view::Picture& picture, const std::string& name) {
    const fs::path golden = fs::path(EXECUTOR_GOLDEN_DIR) / (name + ".png");
    const char* update = std::getenv("VORA_UPDATE_GOLDEN");
    if(update && std::string(update) == "1") {
        ASSERT_TRUE(view::picture_write_png(view::picture_scale(picture, kGoldenScale), golden.string()));
        return;
    }
    // Named by process: two test programs take pictures of the same name
    // at the same time.
    const fs::path actual =
        fs::temp_directory_path() / ("executor_" + name + "." + std::to_string(getpid()) + ".actual.png");
    ASSERT_TRUE(view::picture_write_png(view::picture_scale(picture, kGoldenScale), actual.string()));
    std::ifstream got(actual, std::ios::binary), want(golden, std::ios::binary);
    ASSERT_TRUE(want.good()) << "no golden " << golden << "; this run's picture: " << actual;
    const std::string got_bytes{std::istreambuf_iterator<char>(got), {}};
    const std::string want_bytes{std::istreambuf_iterator<char>(want), {}};
    if(got_bytes == want_bytes) {
        fs::remove(actual);
    } else {
        ADD_FAILURE() << name << " differs from " << golden << "; this run's picture: " << actual;
    }
}

std::vector<SceneShown> scenes_shown(const std::string& console) {
    std::vector<SceneShown> shown;
    std::istringstream lines(console);
    std::string line;
    const std::string marker = "Showing ";
    while(std::getline(lines, line)) {
        const size_t tag = line.find("[UpdExec]");
        const size_t at = line.find(marker, tag == std::string::npos ? line.size() : tag);
        if(at == std::string::npos) continue;
        std::string scene = line.substr(at + marker.size());
        while(!scene.empty() && (scene.back() == '\r' || scene.back() == ' ')) scene.pop_back();
        shown.push_back({scene, std::strtoull(line.c_str(), nullptr, 10)});
    }
    return shown;
}

} // namespace executor_test
