// A package that crashes the device: each crash is counted at the next boot,
// and after the second the package is not run again (flash untouched) until
// another package is placed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "models/flash/flash_model.h"
#include "update_runner.h"
#include "update_test_card.h"

namespace {

using namespace update_test;
using update_runner::UpdateRunResult;

constexpr uint32_t kFlashBase = 0x08000000;

// One boot of the device on the card image; with `crash`, the flash
// controller hangs after the first page erased, which stops the system.
UpdateRunResult boot(const TestCard& card, bool crash) {
    static bool injected;
    injected = !crash;
    update_runner::UpdateRunOptions options;
    options.state_dir = card.root.string();
    options.card_image = card.image().string();
    options.debug_log = false; // a crash reboots
    options.echo_console = std::getenv("UPDATE_TEST_LOG") != nullptr;
    options.on_progress = [](const update_runner::ProgressReport& report) {
        if(!injected && report.stage == UpdateExecutorTaskStageFlashWrite) {
            host::flash_model_inject(host::FlashModelFault::Hang, 1);
            injected = true;
        }
    };
    return update_runner::run_update(options);
}

uint32_t erase_total(const TestCard& card) {
    const auto counts = read_bytes(card.root / "flash_erase_counts.bin");
    uint32_t total = 0;
    for(size_t i = 0; i + 4 <= counts.size(); i += 4) {
        total += counts[i] | counts[i + 1] << 8 | counts[i + 2] << 16 | (uint32_t)counts[i + 3] << 24;
    }
    return total;
}

void firmware_package(TestCard& card, const std::string& name) {
    card.write_package({{"updater_dfu", quoted("fw.dfu")}, {"update_name", quoted(name)}});
    write_bytes(card.package() / "fw.dfu", dfuse_pack(card.root / "dfu", {{kFlashBase, random_bytes(20000, 1)}}));
    card.write_session(true, true, true, true);
}

TEST(UpdateCrash, APackageThatCrashedTheDeviceTwiceIsNotRunAgain) {
    TestCard card("crash_loop");
    firmware_package(card, "first");
    card.make_image();

    // Two crashed attempts: the second is counted, and still runs.
    for(int attempt = 1; attempt <= 2; attempt++) {
        const UpdateRunResult result = boot(card, true);
        EXPECT_FALSE(result.completed) << attempt;
        EXPECT_EQ(result.reason, host::StopReason::Reset) << attempt;
        EXPECT_NE(result.console.find("[CRASH]"), std::string::npos) << attempt;
        EXPECT_EQ(result.console.find("The previous attempt crashed") != std::string::npos, attempt == 2) << attempt;
    }
    const uint32_t erased = erase_total(card);
    EXPECT_GT(erased, 0u);

    // From then on the package is refused before anything is written, at
    // every boot, with the crash's reason and a code.
    for(int refused = 1; refused <= 2; refused++) {
        const UpdateRunResult result = boot(card, false);
        EXPECT_FALSE(result.completed) << refused;
        EXPECT_NE(result.reason, host::StopReason::Reset) << refused;
        EXPECT_EQ(result.final_status, "Update crashed\nCheck serial logs\n#[1-45]") << refused;
        EXPECT_EQ(result.operations.find_first_of("EP"), std::string::npos) << result.operations;
        EXPECT_EQ(erase_total(card), erased) << refused;
    }

    // Another package runs again.
    card.take_back_image();
    firmware_package(card, "second");
    card.make_image();
    const UpdateRunResult result = boot(card, false);
    EXPECT_TRUE(result.completed) << result.final_status;
    card.take_back_image();
    EXPECT_FALSE(fs::exists(card.ext() / ".update_crashes"));
    host::flash_model_settings() = {};
}

} // namespace
