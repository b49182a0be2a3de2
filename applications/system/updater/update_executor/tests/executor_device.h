#pragma once
// The whole device on the desktop board for the executor's tests: the
// services of the service table (with or without the executor itself), the
// start-up hooks, every device around the chip including both panels, and a
// card holding the device's fonts, images and animations. Without the
// service the test builds the executor by hand and reports progress to it
// itself, on the board's clock.
#include <functional>
#include <string>

#include "testing/board_fixture.h"
#include "system/updater/update_executor/update_executor_i.h"
#include "update_test_card.h"
#include "view/picture.h"

namespace executor_test {

// A card for one test with the device's assets on it ("/ext/apps_assets").
class DeviceCard : public update_test::TestCard {
public:
    DeviceCard();
};

struct DeviceOptions {
    // Start the executor service as the table does (it runs the update the
    // card names); otherwise the table's other services only.
    bool executor_service = false;
    // Device time after which the run is given up.
    uint64_t stop_after_ms = 60000;
    // Bytes the card's "ext" partition holds; 0 as much as the host has.
    uint64_t ext_size = 0;
};

// Boots the device on the card, then runs `body` on the test thread.
host::testing::RunResult run_device(const DeviceCard& card, const std::function<void()>& body,
                                    const DeviceOptions& options = {});

// An executor as the service builds it, without its update task and event
// loop: the records, the scene manager, both containers, the Install scene.
UpdateExecutor* executor_alloc(void);
void executor_free(UpdateExecutor* executor);
// Reports progress the way the task does (on the calling thread).
void report(UpdateExecutor* executor, const char* status, UpdateExecutorTaskStage stage, uint8_t percent);
// Lets both panels draw what the GUI shows now.
void settle(void);

// What the panels show, as their models rebuild it from the wires.
view::Picture front_picture(void);
view::Picture back_picture(void);
// The text a label shows (call under the GUI lock).
std::string label_text(Label* label);

// Compares a picture, scaled for a person to look at, with
// golden/<name>.png byte for byte. With VORA_UPDATE_GOLDEN=1 in the
// environment the golden is written instead (look at it before committing).
void expect_golden(const view::Picture& picture, const std::string& name);

// Device time (ms) of each console line "[UpdExec] Showing <scene>", in order.
struct SceneShown {
    std::string scene;
    uint64_t ms;
};
std::vector<SceneShown> scenes_shown(const std::string& console);

} // namespace executor_test
