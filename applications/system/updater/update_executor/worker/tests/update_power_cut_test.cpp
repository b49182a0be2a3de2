// Power cuts across a whole update: the power goes at a spread of device
// times (one in every stage, several inside a flash page's programming) and
// in the middle of chosen flash operations and card writes; the board then
// starts again on the same card and flash and runs the update to its end.
// Flash, both co-processor images and the card must end as after an update
// that was never cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "models/siwx917/siwx917.h"
#include "update_runner.h"
#include "update_test_card.h"

namespace {

using namespace update_test;
using siwx917::ImageKind;
using update_runner::UpdateRunResult;

constexpr uint32_t kFlashBase = 0x08000000;
const std::vector<uint8_t> kFirmware = random_bytes(3 * 8192 + 1000, 11); // pages 0-3, the last partial

// Everything the update leaves behind that the next start would see.
struct Outcome {
    std::vector<uint8_t> flash;
    std::vector<uint8_t> nwp, m4;
    std::map<std::string, std::vector<uint8_t>> card; // path under the card folder -> content ("/" ends folders)

    bool operator==(const Outcome&) const = default;
};

Outcome outcome_of(const fs::path& root) {
    Outcome outcome;
    outcome.flash = read_bytes(root / "flash.bin");
    outcome.nwp = siwx917::installed_image(ImageKind::Nwp);
    outcome.m4 = siwx917::installed_image(ImageKind::M4);
    for(const auto& entry : fs::recursive_directory_iterator(root / "card")) {
        const std::string name = fs::relative(entry.path(), root / "card").string();
        if(entry.is_directory()) {
            outcome.card[name + "/"] = {};
        } else {
            outcome.card[name] = read_bytes(entry.path());
        }
    }
    return outcome;
}

// What differs, for the failure message.
std::string differences(const Outcome& expected, const Outcome& actual) {
    std::string text;
    if(expected.flash != actual.flash) text += "flash differs; ";
    if(expected.nwp != actual.nwp) text += "radio stack image differs; ";
    if(expected.m4 != actual.m4) text += "firmware image differs; ";
    for(const auto& [name, content] : expected.card) {
        auto found = actual.card.find(name);
        if(found == actual.card.end()) text += "missing " + name + "; ";
        else if(found->second != content) text += "changed " + name + "; ";
    }
    for(const auto& [name, content] : actual.card) {
        if(!expected.card.count(name)) text += "extra " + name + "; ";
    }
    return text;
}

UpdateRunResult run(const fs::path& root, host::PowerCut cut = {}) {
    update_runner::UpdateRunOptions options;
    options.state_dir = root.string();
    options.power_cut = cut;
    options.echo_console = std::getenv("UPDATE_TEST_LOG") != nullptr;
    return update_runner::run_update(options);
}

// A page of the firmware that is neither erased nor programmed whole.
bool page_half_written(const fs::path& root) {
    const auto flash = read_bytes(root / "flash.bin");
    for(size_t page = 0; page * 8192 < kFirmware.size(); page++) {
        const size_t length = std::min<size_t>(8192, kFirmware.size() - page * 8192);
        const auto first = flash.begin() + (long)(page * 8192);
        const bool erased = std::all_of(first, first + (long)length, [](uint8_t b) { return b == 0xFF; });
        const bool whole = std::equal(first, first + (long)length, kFirmware.begin() + (long)(page * 8192));
        if(!erased && !whole) return true;
    }
    return false;
}

class UpdatePowerCutTest : public ::testing::Test {
protected:
    UpdatePowerCutTest() : pristine("power_cut") {
        pristine.write_package({{"updater_dfu", quoted("fw.dfu")},
                                {"updater_sil_radio_fw", quoted("nwp.rps")},
                                {"updater_sil_fw", quoted("m4.rps")},
                                {"updater_resources", quoted("res.tar")}});
        write_bytes(pristine.package() / "fw.dfu", dfuse_pack(pristine.root / "dfu", {{kFlashBase, kFirmware}}));
        fs::remove_all(pristine.root / "dfu");
        write_bytes(pristine.package() / "nwp.rps", random_bytes(6000, 12));
        write_bytes(pristine.package() / "m4.rps", random_bytes(4000, 13));
        const fs::path res = pristine.root / "res";
        write_text(res / "Manifest", "V:2\nD:assets\nF:00112233445566778899aabbccddeeff:5000:assets/new.bin\n");
        write_bytes(res / "assets/new.bin", random_bytes(40000, 14));
        write_text(res / "assets/b.txt", "b");
        write_bytes(pristine.package() / "res.tar", gnu_tar(res));
        fs::remove_all(res);
        // The resources of the update before, listed in their manifest.
        write_text(pristine.ext() / "Manifest",
            "V:1\nD:old\nF:00112233445566778899aabbccddeeff:3:old/a.txt\nF:00112233445566778899aabbccddeeff:3:old/b.txt\n");
        write_text(pristine.ext() / "old/a.txt", "old");
        write_text(pristine.ext() / "old/b.txt", "old");
        pristine.write_session(true, true, true, true);
    }

    // A copy of the untouched card and board state to run on.
    fs::path fresh_copy(const std::string& name) {
        const fs::path root = pristine.root.string() + "_" + name;
        fs::remove_all(root);
        fs::copy(pristine.root, root, fs::copy_options::recursive);
        siwx917::erase_images();
        return root;
    }

    void run_clean();
    void expect_recovery(const std::vector<struct Cut>& cuts);

    TestCard pristine;
    UpdateRunResult clean; // the update never cut
    Outcome expected; // what it left
};

struct Cut {
    std::string name;
    host::PowerCut cut;
    bool inside_a_page = false; // the cut must leave a page half-written
};

// Each cut on a fresh copy of the card and board, then a start without a
// cut on what it left; the end must be that of an update never cut.
void UpdatePowerCutTest::expect_recovery(const std::vector<Cut>& cuts) {
    for(const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        const fs::path root = fresh_copy("cut");
        const UpdateRunResult cut_run = run(root, cut.cut);
        EXPECT_TRUE(cut_run.power_cut) << host::stop_reason_name(cut_run.reason);
        if(cut.inside_a_page) {
            EXPECT_TRUE(page_half_written(root));
        }
        const UpdateRunResult again = run(root);
        EXPECT_TRUE(again.completed) << again.final_status;
        EXPECT_EQ(differences(expected, outcome_of(root)), "");
        fs::remove_all(root);
    }
}

void UpdatePowerCutTest::run_clean() {
    const fs::path root = fresh_copy("clean");
    clean = run(root);
    ASSERT_TRUE(clean.completed) << clean.final_status;
    expected = outcome_of(root);
    fs::remove_all(root);
}

// By device time: the middle of every stage, and more points while flash
// pages are programmed (each lands inside a burst of quad-words).
TEST_F(UpdatePowerCutTest, CutInEveryStageRecoversOnTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(run_clean());
    std::vector<Cut> cuts;
    std::vector<UpdateExecutorTaskStage> stages;
    for(size_t i = 0; i < clean.reports.size(); i++) {
        const auto& report = clean.reports[i];
        if(i > 0 && clean.reports[i - 1].stage == report.stage) continue;
        size_t next = i + 1;
        while(next < clean.reports.size() && clean.reports[next].stage == report.stage) next++;
        const uint64_t end = next < clean.reports.size() ? clean.reports[next].device_ns : clean.end_ns;
        const uint64_t span = end - report.device_ns;
        stages.push_back(report.stage);
        Cut cut{"middle of stage " + std::to_string(report.stage), {}};
        cut.cut.at_ns = report.device_ns + span / 2;
        cuts.push_back(cut);
        if(report.stage == UpdateExecutorTaskStageFlashWrite) {
            for(const uint64_t part : {10, 80}) {
                Cut inside{"flash write at " + std::to_string(part) + "%", {}, true};
                inside.cut.at_ns = report.device_ns + span * part / 100;
                cuts.push_back(inside);
            }
        }
    }
    // Every stage of the update was reported, up to the last one.
    EXPECT_EQ(stages.size(), 12u);
    EXPECT_EQ(stages.back(), UpdateExecutorTaskStageCompleted);
    expect_recovery(cuts);
}

// By operation: the power goes half-way through the first page erase, a
// quad-word burst inside a page, the last burst, and the first, middle and
// last card writes.
TEST_F(UpdatePowerCutTest, CutInsideAnOperationRecoversOnTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(run_clean());
    const std::string& ops = clean.operations;
    std::vector<size_t> programs, writes;
    for(size_t i = 0; i < ops.size(); i++) {
        if(ops[i] == 'P') programs.push_back(i);
        if(ops[i] == 'W') writes.push_back(i);
    }
    ASSERT_GE(programs.size(), 64u * 3);
    ASSERT_GE(writes.size(), 3u);
    std::vector<Cut> cuts;
    auto add = [&](const std::string& name, size_t index, bool inside) {
        Cut cut{name, {}, inside};
        cut.cut.at_operation = index + 1;
        cuts.push_back(cut);
    };
    add("first erase", ops.find('E'), false);
    add("burst inside page 1", programs[64 + 20], true);
    add("last burst", programs.back(), true);
    add("first card write", writes.front(), false);
    add("middle card write", writes[writes.size() / 2], false);
    add("last card write", writes.back(), false);
    expect_recovery(cuts);
}

} // namespace
