// Whole updates on the desktop board in virtual time: the storage and power
// services, an update task and a card image holding a package.
#include <gtest/gtest.h>

#include <cstdlib>

#include "models/siwx917/siwx917.h"
#include "update_runner.h"
#include "update_test_card.h"

namespace {

using namespace update_test;
using update_runner::ProgressReport;
using update_runner::UpdateRunResult;

constexpr uint32_t kFlashBase = 0x08000000;

// The card folder's content goes onto a card image in the slot; what the
// update leaves on the card comes back into the folder.
UpdateRunResult run(const TestCard& card) {
    card.make_image();
    update_runner::UpdateRunOptions options;
    options.state_dir = card.root.string();
    options.card_image = card.image().string();
    options.debug_log = true;
    options.echo_console = std::getenv("UPDATE_TEST_LOG") != nullptr; // Debug lines, and a crash halts instead of rebooting
    UpdateRunResult result = update_runner::run_update(options);
    card.take_back_image();
    return result;
}

// The overall percentage reported with the first report of a stage.
int overall_at_start(const UpdateRunResult& result, UpdateExecutorTaskStage stage) {
    for(const auto& report : result.reports) {
        if(report.stage == stage) return report.overall;
    }
    return -1;
}

// Stage progress values reported within a stage, in order.
std::vector<int> progress_in(const UpdateRunResult& result, UpdateExecutorTaskStage stage) {
    std::vector<int> values;
    for(const auto& report : result.reports) {
        if(report.stage == stage) values.push_back(report.stage_progress);
    }
    return values;
}

class UpdateTaskTest : public ::testing::Test {
protected:
    UpdateTaskTest() : card(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    TestCard card;
};

TEST_F(UpdateTaskTest, FirmwareAndResourcesUpdate) {
    // Two elements: pages 2-4 (the last one partial) and one page at 1 MiB.
    auto app = random_bytes(20000, 1);
    auto data = random_bytes(8192, 2);
    card.write_package({{"updater_dfu", quoted("fw.dfu")}, {"updater_resources", quoted("res.tar")}});
    write_bytes(card.package() / "fw.dfu",
        dfuse_pack(card.root / "dfu", {{0x08004000, app}, {0x08100000, data}}));
    // Old resources with the resource manifest that lists them.
    write_text(card.ext() / "old/sub/a.txt", "a");
    write_text(card.ext() / "old/b.txt", "b");
    write_text(card.ext() / "keep.txt", "not listed");
    write_text(card.ext() / "Manifest",
        "V:1\nT:1\nD:old\nD:old/sub\nF:00112233445566778899aabbccddeeff:1:old/sub/a.txt\n"
        "F:00112233445566778899aabbccddeeff:1:old/b.txt\n");
    // New resources, with their own resource manifest.
    auto font = random_bytes(3000, 3);
    write_bytes(card.root / "res/assets/big.font", font);
    write_text(card.root / "res/Manifest", "V:1\nT:2\nD:assets\nF:00112233445566778899aabbccddeeff:3000:assets/big.font\n");
    write_bytes(card.package() / "res.tar", gnu_tar(card.root / "res"));
    card.write_session(true, true, true, true);

    UpdateRunResult result = run(card);

    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.reason, host::StopReason::Reset);
    EXPECT_EQ(result.final_status, "Restarting...");
    // Flash holds the elements byte for byte; the rest of a last page is erased.
    EXPECT_EQ(card.flash(0x08004000, app.size()), app);
    EXPECT_EQ(card.flash(0x08004000 + 20000, 3 * 8192 - 20000), std::vector<uint8_t>(3 * 8192 - 20000, 0xFF));
    EXPECT_EQ(card.flash(0x08100000, data.size()), data);
    EXPECT_EQ(card.flash(kFlashBase, 0x4000), std::vector<uint8_t>(0x4000, 0xFF));
    // Old resources gone, new ones in place, the unlisted file kept.
    EXPECT_FALSE(fs::exists(card.ext() / "old"));
    EXPECT_TRUE(fs::exists(card.ext() / "keep.txt"));
    EXPECT_EQ(read_bytes(card.ext() / "assets/big.font"), font);
    EXPECT_EQ(read_bytes(card.ext() / "Manifest"), read_bytes(card.root / "res/Manifest"));
    // The session file is deleted before the restart.
    EXPECT_FALSE(fs::exists(card.ext() / ".update_session.json"));

    // Firmware 36 + resources 65 = 101 points; before the total is known 1.
    EXPECT_EQ(overall_at_start(result, UpdateExecutorTaskStageReadManifest), 1);
    EXPECT_EQ(overall_at_start(result, UpdateExecutorTaskStageValidateDFUImage), 0);
    EXPECT_EQ(overall_at_start(result, UpdateExecutorTaskStageFlashWrite), 16); // 17 * 100 / 101
    EXPECT_EQ(overall_at_start(result, UpdateExecutorTaskStageFlashValidate), 26); // 27 * 100 / 101
    EXPECT_EQ(overall_at_start(result, UpdateExecutorTaskStageResourcesFileCleanup), 35); // 36 * 100 / 101
    EXPECT_EQ(overall_at_start(result, UpdateExecutorTaskStageResourcesDirCleanup), 47); // 48 * 100 / 101
    EXPECT_EQ(overall_at_start(result, UpdateExecutorTaskStageResourcesFileUnpack), 57); // 58 * 100 / 101
    ASSERT_FALSE(result.reports.empty());
    const ProgressReport& last = result.reports.back();
    EXPECT_EQ(last.stage, UpdateExecutorTaskStageCompleted);
    EXPECT_EQ(last.overall, result.reports[result.reports.size() - 2].overall); // Completed keeps the overall
    // Preparation steps, then per-element progress: 40, 81, 100 for the
    // three pages of the first element, 100 for the second.
    EXPECT_EQ(progress_in(result, UpdateExecutorTaskStageReadManifest),
        (std::vector<int>{0, 0, 5, 15, 25, 35, 45, 55, 65, 75, 90, 100}));
    EXPECT_EQ(progress_in(result, UpdateExecutorTaskStageFlashWrite), (std::vector<int>{0, 0, 40, 81, 100, 0, 100}));
    // Two files: 0 at the start, then 0 and 33 (counts start at 1).
    EXPECT_EQ(progress_in(result, UpdateExecutorTaskStageResourcesFileCleanup), (std::vector<int>{0, 0, 33}));
    EXPECT_EQ(progress_in(result, UpdateExecutorTaskStageResourcesDirCleanup), (std::vector<int>{0, 0, 33}));
    // The worked figure: FlashWrite at 81 is 17 + 8 = 25 points of 101.
    for(const auto& report : result.reports) {
        if(report.stage == UpdateExecutorTaskStageFlashWrite && report.stage_progress == 81) {
            EXPECT_EQ(report.overall, 24);
        }
    }
}

TEST_F(UpdateTaskTest, EveryGroupRunsInOrder) {
    auto app = random_bytes(8192, 6);
    auto radio = random_bytes(3000, 7);
    auto firmware = random_bytes(2000, 8);
    card.write_package({{"updater_dfu", quoted("fw.dfu")}, {"updater_sil_radio_fw", quoted("nwp.rps")},
        {"updater_sil_fw", quoted("m4.rps")}, {"updater_resources", quoted("res.tar")}});
    write_bytes(card.package() / "fw.dfu", dfuse_pack(card.root / "dfu", {{kFlashBase, app}}));
    write_bytes(card.package() / "nwp.rps", radio);
    write_bytes(card.package() / "m4.rps", firmware);
    write_text(card.root / "res/a.txt", "a");
    write_bytes(card.package() / "res.tar", gnu_tar(card.root / "res"));

    UpdateRunResult result = run(card);

    EXPECT_TRUE(result.completed) << result.final_status;
    EXPECT_EQ(card.flash(kFlashBase, app.size()), app);
    EXPECT_EQ(siwx917::installed_image(siwx917::ImageKind::Nwp), radio);
    EXPECT_EQ(siwx917::installed_image(siwx917::ImageKind::M4), firmware);
    // The stages in their order, each once; all 395 points.
    std::vector<int> stages;
    for(const auto& report : result.reports) {
        if(stages.empty() || stages.back() != report.stage) stages.push_back(report.stage);
    }
    EXPECT_EQ(stages, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 11, 12}));
    EXPECT_EQ(overall_at_start(result, UpdateExecutorTaskStage917RadioWrite), 9); // 36 * 100 / 395
    EXPECT_EQ(overall_at_start(result, UpdateExecutorTaskStage917Write), 59); // 234 * 100 / 395
    EXPECT_EQ(overall_at_start(result, UpdateExecutorTaskStageResourcesFileUnpack), 89); // 352 * 100 / 395
    // Within the upload the overall moves from 234 towards 304 points of 395.
    int last_in_upload = -1;
    for(const auto& report : result.reports) {
        if(report.stage != UpdateExecutorTaskStage917Write) continue;
        EXPECT_GE(report.overall, 59);
        EXPECT_LE(report.overall, 76);
        last_in_upload = report.overall;
    }
    EXPECT_GT(last_in_upload, 59);
}

TEST_F(UpdateTaskTest, CleanupRemovesOnlyWhatLiesInsideExt) {
    card.write_package({{"updater_resources", quoted("res.tar")}});
    write_text(card.root / "res/new.txt", "new");
    write_bytes(card.package() / "res.tar", gnu_tar(card.root / "res"));
    write_text(card.ext() / "listed.txt", "old");
    write_text(card.ext() / "dir/x.txt", "old");
    write_text(card.root / "card/bkp/secret.txt", "backup");
    const std::string hash = "00112233445566778899aabbccddeeff";
    write_text(card.ext() / "Manifest",
        "D:dir\nD:..\nD:dir/../../bkp\nF:" + hash + ":3:listed.txt\nF:" + hash + ":3:../bkp/secret.txt\nF:" +
            hash + ":3:/listed.txt\nF:" + hash + ":3:dir\\..\\..\\bkp\\secret.txt\nF:" + hash + ":3:dir/x.txt\n");

    UpdateRunResult result = run(card);

    EXPECT_TRUE(result.completed) << result.final_status;
    EXPECT_FALSE(fs::exists(card.ext() / "listed.txt"));
    EXPECT_FALSE(fs::exists(card.ext() / "dir"));
    EXPECT_TRUE(fs::exists(card.root / "card/bkp/secret.txt"));
    EXPECT_EQ(read_bytes(card.ext() / "new.txt"), (std::vector<uint8_t>{'n', 'e', 'w'}));
    for(const char* refused : {"'../bkp/secret.txt'", "'/listed.txt'", "'..'", "'dir/../../bkp'"}) {
        EXPECT_NE(result.console.find(std::string("Not removing ") + refused), std::string::npos) << refused;
    }
}

// An old manifest with a line of 200,000 characters once ran the cleanup out
// of memory on every start: the line is skipped and the rest cleaned up.
TEST_F(UpdateTaskTest, CleanupSkipsALineLongerThanAnyPath) {
    card.write_package({{"updater_resources", quoted("res.tar")}});
    write_text(card.root / "res/new.txt", "new");
    write_bytes(card.package() / "res.tar", gnu_tar(card.root / "res"));
    write_text(card.ext() / "listed.txt", "old");
    const std::string hash = "00112233445566778899aabbccddeeff";
    write_text(card.ext() / "Manifest",
        "F:" + hash + ":3:" + std::string(200000, 'a') + "\nF:" + hash + ":3:listed.txt\n");

    UpdateRunResult result = run(card);
    EXPECT_TRUE(result.completed) << result.final_status;
    EXPECT_FALSE(fs::exists(card.ext() / "listed.txt"));
    EXPECT_EQ(result.console.find("remove failed"), std::string::npos);
}

TEST_F(UpdateTaskTest, ImageWithoutElementsWritesNothing) {
    // dfuse-pack always writes an element: cut it out of its image.
    auto image = dfuse_pack(card.root / "dfu", {{kFlashBase, random_bytes(100, 9)}});
    image.erase(image.begin() + 285, image.begin() + 285 + 8 + 100);
    auto put32 = [&](size_t at, uint32_t value) {
        for(int i = 0; i < 4; i++) image[at + i] = (uint8_t)(value >> (8 * i));
    };
    put32(6, (uint32_t)image.size()); // image size, as dfuse-pack counts it
    put32(277, 0); // target size
    put32(281, 0); // elements
    dfuse_fix_crc(image);
    card.write_package({{"updater_dfu", quoted("fw.dfu")}});
    write_bytes(card.package() / "fw.dfu", image);

    UpdateRunResult result = run(card);
    EXPECT_TRUE(result.completed) << result.final_status;
    EXPECT_EQ(progress_in(result, UpdateExecutorTaskStageFlashWrite), (std::vector<int>{0}));
    EXPECT_EQ(card.flash(kFlashBase, 1 << 16), std::vector<uint8_t>(1 << 16, 0xFF));
    EXPECT_NE(result.console.find("DFU targets: 1"), std::string::npos);
}

TEST_F(UpdateTaskTest, NothingAskedForCompletesAtOnePercent) {
    card.write_package({{"updater_dfu", quoted("fw.dfu")}});
    card.write_session(false, false, false, false);
    UpdateRunResult result = run(card);
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.reason, host::StopReason::Reset);
    for(const auto& report : result.reports) EXPECT_EQ(report.overall, 1);
    EXPECT_FALSE(fs::exists(card.ext() / ".update_session.json"));
}

TEST_F(UpdateTaskTest, ElementOutsideFlashIsSkipped) {
    auto app = random_bytes(8192, 4);
    card.write_package({{"updater_dfu", quoted("fw.dfu")}});
    write_bytes(card.package() / "fw.dfu",
        dfuse_pack(card.root / "dfu", {{0x10000000, random_bytes(5000, 5)}, {kFlashBase, app}}));
    UpdateRunResult result = run(card);
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(card.flash(kFlashBase, app.size()), app);
    EXPECT_EQ(progress_in(result, UpdateExecutorTaskStageFlashWrite), (std::vector<int>{0, 0, 100, 0, 100}));
}

} // namespace
