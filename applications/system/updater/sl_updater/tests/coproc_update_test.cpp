// Whole updates with both co-processor stages on the desktop board, in
// virtual time: the storage and power services, an update task, a card with
// a package, and the co-processor's bootloader model on its link.
#include <gtest/gtest.h>

#include <cstdlib>

#include "models/card/card.h"
#include "models/sdmmc/sdmmc_host_model.h"
#include "models/siwx917/siwx917.h"
#include "testing/board_fixture.h"
#include "system/updater/update_executor/worker/update_task.h"
#include "update_runner.h"
#include "update_test_card.h"
#include "vora/core/kernel.h"

namespace {

using namespace update_test;
using siwx917::Fault;
using siwx917::ImageKind;

struct Outcome {
    std::vector<UpdateExecutorTaskStage> stages; // each stage once, in order
    std::string final_status;
    std::string console;
    host::StopReason reason;
};

void on_progress(const char* status, UpdateExecutorTaskStage stage, uint8_t, void* context) {
    Outcome* outcome = (Outcome*)context;
    if(outcome->stages.empty() || outcome->stages.back() != stage) outcome->stages.push_back(stage);
    outcome->final_status = status;
}

// As the update runner does, with the co-processor model attached first,
// and the card folder's content on a card image in the slot.
Outcome run_update(const TestCard& card, const siwx917::Options& model) {
    card.make_image();
    host::card_configure({});
    host::SdmmcCardOptions slot;
    slot.image_path = card.image().string();
    EXPECT_TRUE(host::sdmmc_card_insert(slot));
    Outcome outcome;
    host::testing::RunOptions options;
    options.board.state_dir = card.root.string();
    options.board.stop_after_ns = 3600ull * 1000000000ull;
    options.echo_console = std::getenv("COPROC_UPDATE_TEST_LOG") != nullptr;
    auto result = host::testing::run_on_board(
        [&] {
            siwx917::erase_images();
            siwx917::attach(model);
            update_runner::start_services();
            UpdateExecutorTask* task = update_executor_task_alloc();
            update_executor_task_set_progress_callback(task, on_progress, &outcome);
            update_executor_task_start(task);
            update_executor_task_free(task);
            // After a success the worker's end resets the board, which ends the run.
            for(int i = 0; i < 100; i++) vora_delay_ms(100);
        },
        options);
    host::sdmmc_card_remove();
    card.take_back_image();
    outcome.console = result.console;
    outcome.reason = result.reason;
    return outcome;
}

class CoprocUpdateTest : public ::testing::Test {
protected:
    CoprocUpdateTest() : card(::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        card.write_package({{"updater_sil_radio_fw", quoted("nwp.rps")}, {"updater_sil_fw", quoted("m4.rps")}});
        write_bytes(card.package() / "nwp.rps", nwp);
        write_bytes(card.package() / "m4.rps", m4);
        card.write_session(false, true, true, false);
    }
    TestCard card;
    std::vector<uint8_t> nwp = random_bytes(150000, 31);
    std::vector<uint8_t> m4 = random_bytes(90000, 32);
};

TEST_F(CoprocUpdateTest, BothStagesInstallThePackagesImages) {
    Outcome outcome = run_update(card, {});
    EXPECT_EQ(outcome.reason, host::StopReason::Reset) << outcome.console;
    EXPECT_TRUE(siwx917::installed_image(ImageKind::Nwp) == nwp);
    EXPECT_TRUE(siwx917::installed_image(ImageKind::M4) == m4);
    // The radio stack first, then the firmware; each written, then installed.
    std::vector<UpdateExecutorTaskStage> coproc;
    for(auto stage : outcome.stages) {
        if(stage >= UpdateExecutorTaskStage917RadioWrite && stage <= UpdateExecutorTaskStage917Install) {
            coproc.push_back(stage);
        }
    }
    EXPECT_EQ(coproc, (std::vector<UpdateExecutorTaskStage>{
                          UpdateExecutorTaskStage917RadioWrite, UpdateExecutorTaskStage917RadioInstall,
                          UpdateExecutorTaskStage917Write, UpdateExecutorTaskStage917Install}));
    ASSERT_FALSE(outcome.stages.empty()) << outcome.console;
    EXPECT_EQ(outcome.stages.back(), UpdateExecutorTaskStageCompleted) << outcome.console;
}

struct FailureCase {
    const char* name;
    Fault fault;
    std::set<uint32_t> refused_rates;
    const char* status; // the failure screen's text, up to the stage's percentage
};

class CoprocUpdateFailureTest : public CoprocUpdateTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CoprocUpdateFailureTest, RadioStackStageFailsWithItsErrorText) {
    siwx917::Options model;
    model.fault = GetParam().fault;
    model.refused_rates = GetParam().refused_rates;
    Outcome outcome = run_update(card, model);
    ASSERT_FALSE(outcome.stages.empty()) << outcome.console;
    EXPECT_EQ(outcome.stages.back(), UpdateExecutorTaskStageError) << outcome.console;
    EXPECT_EQ(outcome.final_status.rfind(GetParam().status, 0), 0u) << outcome.final_status;
    EXPECT_NE(outcome.console.find("917 NWP update failed after all retries"), std::string::npos);
    // The firmware stage is not tried after the radio stack failed.
    EXPECT_EQ(outcome.console.find("Starting 917 FW update"), std::string::npos);
    EXPECT_TRUE(siwx917::installed_image(ImageKind::Nwp).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults,
    CoprocUpdateFailureTest,
    ::testing::Values(FailureCase{"Silence", Fault::Silence, {}, "NWP write error\n#[5-"},
                      FailureCase{"RefusesEveryRate", Fault::None, {921600, 460800, 230400}, "NWP write error\n#[5-"},
                      FailureCase{"CorruptPacket", Fault::CorruptPacket, {}, "NWP write error\n#[5-"},
                      FailureCase{"InstallFails", Fault::InstallFails, {}, "NWP install error\n#[6-"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace
