// The four scenes on both panels, as the panels' models rebuild them from
// what reaches them on the wires, compared with pictures a person has looked
// at. The reports come from a worker thread, as the update task sends them.
#include <gtest/gtest.h>

#include <vector>

#include "executor_device.h"
#include "vora/core/kernel.h"
#include "vora/core/thread.h"

namespace {

using namespace executor_test;

struct Report {
    const char* status;
    UpdateExecutorTaskStage stage;
    uint8_t percent;
};

struct Shot {
    const char* name;
    std::vector<Report> reports;
    // Device time from the start of the reports to the pictures.
    uint32_t after_ms;
};

const Report kPreparing = {"Loading update manifest", UpdateExecutorTaskStageReadManifest, 1};
const Report kFirmware = {"Checking DFU file", UpdateExecutorTaskStageValidateDFUImage, 0};
const Report kCoprocessor = {"Writing 917 FW", UpdateExecutorTaskStage917Write, 37};
const Report kResources = {"Extracting resources", UpdateExecutorTaskStageResourcesFileUnpack, 100};
const Report kError = {"917 FW write error\n#[7-52]", UpdateExecutorTaskStageError, 37};
const Report kDone = {"Restarting...", UpdateExecutorTaskStageCompleted, 100};

const Shot kShots[] = {
    {"install_0", {kFirmware}, 300},
    {"install_37", {kPreparing, kFirmware, kCoprocessor}, 300},
    {"install_100", {kPreparing, kFirmware, kCoprocessor, kResources}, 300},
    {"failure", {kPreparing, kCoprocessor, kError}, 300},
    {"success", {kResources, kDone}, 300},
    {"reboot", {kResources, kDone}, 2500 + 300},
};

struct Worker {
    UpdateExecutor* executor;
    const std::vector<Report>* reports;
};

int32_t worker_thread(void* context) {
    const Worker* worker = static_cast<const Worker*>(context);
    for(const Report& r : *worker->reports) report(worker->executor, r.status, r.stage, r.percent);
    return 0;
}

class UpdateExecutorGolden : public testing::TestWithParam<Shot> {};

TEST_P(UpdateExecutorGolden, PanelsMatchTheirPictures) {
    const Shot& shot = GetParam();
    DeviceCard card;
    const auto run = run_device(card, [&] {
        UpdateExecutor* executor = executor_alloc();
        Worker worker{executor, &shot.reports};
        VoraThread* thread = vora_thread_alloc_ex("UpdateWorker", 4096, worker_thread, &worker);
        vora_thread_start(thread);
        vora_delay_ms(shot.after_ms);
        expect_golden(front_picture(), std::string(shot.name) + "_front");
        expect_golden(back_picture(), std::string(shot.name) + "_back");
        vora_thread_join(thread);
        vora_thread_free(thread);
        executor_free(executor);
    });
    EXPECT_EQ(run.reason, host::StopReason::Requested) << run.console;
}

INSTANTIATE_TEST_SUITE_P(
    Scenes,
    UpdateExecutorGolden,
    testing::ValuesIn(kShots),
    [](const testing::TestParamInfo<Shot>& info) { return std::string(info.param.name); });

} // namespace
