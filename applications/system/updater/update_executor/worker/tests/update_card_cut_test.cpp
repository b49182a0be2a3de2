// Power cuts inside the card's block writes while the resources are
// unpacked onto a card image, on exFAT and on FAT32: the power goes in the
// middle of every N-th block the card programs, the board starts again on
// what the cut left and finishes the update, and then the card holds what
// an update never cut leaves and the standard checker (fsck.exfat,
// fsck.fat) finds the volume sound.
//
// CI takes a sample of the cut points; CARD_CUT_STEP=1 takes every block
// write (a long run).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "card_image.h"
#include "update_runner.h"
#include "update_test_card.h"

namespace {

using namespace update_test;
using update_runner::UpdateRunResult;

constexpr uint64_t kExtStartSector = 526336; // partition 2 of a card image
constexpr uint64_t kExtBytes = 96ull << 20;
constexpr size_t kCutsInCi = 8;

struct Format {
    const char* name;
    bool fat32;
};

int shell(const std::string& command, std::string* out) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if(!pipe) return -1;
    char chunk[512];
    size_t n;
    while((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out->append(chunk, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every file and folder under /ext with its content ("/" ends folders).
std::map<std::string, std::string> card_content(const fs::path& image) {
    std::map<std::string, std::string> content;
    card_image::Card card;
    std::vector<card_image::Entry> entries;
    if(!card.open(image.string()) || !card.list("/ext", true, &entries)) {
        content["(card unreadable)"] = card.error();
        return content;
    }
    for(const auto& entry : entries) {
        std::string data;
        if(entry.is_dir) content[entry.path + "/"] = "";
        else if(card.read(entry.path, &data)) content[entry.path] = data;
        else content[entry.path] = "(unreadable: " + card.error() + ")";
    }
    return content;
}

std::string differences(const std::map<std::string, std::string>& expected,
    const std::map<std::string, std::string>& actual) {
    std::string text;
    for(const auto& [name, data] : expected) {
        const auto found = actual.find(name);
        if(found == actual.end()) text += "missing " + name + "; ";
        else if(found->second != data) text += "changed " + name + "; ";
    }
    for(const auto& [name, data] : actual) {
        if(!expected.count(name)) text += "extra " + name + "; ";
    }
    return text;
}

// The checker's verdict on /ext, empty when it finds nothing to mend.
std::string check_volume(const fs::path& image, bool fat32) {
    const fs::path part = image.string() + ".ext";
    std::string log;
    int rc = shell("dd if='" + image.string() + "' of='" + part.string() + "' bs=512 skip=" +
                       std::to_string(kExtStartSector) + " conv=sparse status=none",
        &log);
    if(rc != 0) return "dd failed: " + log;
    rc = shell(std::string(fat32 ? "fsck.fat -n -v '" : "fsck.exfat -n '") + part.string() + "'", &log);
    fs::remove(part);
    return rc == 0 ? "" : log;
}

class CardCutSweep : public ::testing::TestWithParam<Format> {
protected:
    CardCutSweep() : pristine(std::string("card_cut_") + GetParam().name) {}

    void SetUp() override {
        pristine.write_package({{"updater_resources", quoted("res.tar")}});
        // Files of one block to several clusters, in folders of their own,
        // with long names that need several entries on FAT.
        const fs::path res = pristine.root / "res";
        std::string manifest = "V:2\n";
        for(int d = 0; d < 3; d++) {
            const std::string folder = "assets/folder_with_a_long_name_" + std::to_string(d);
            manifest += "D:" + folder + "\n";
            for(int f = 0; f < 7; f++) {
                const std::string name = folder + "/resource file number " + std::to_string(f) + ".bin";
                const size_t size = (size_t)(300 + 2900 * f * (d + 1));
                write_bytes(res / name, random_bytes(size, (uint32_t)(100 + 10 * d + f)));
                manifest += "F:00112233445566778899aabbccddeeff:" + std::to_string(size) + ":" + name + "\n";
            }
        }
        write_text(res / "Manifest", manifest);
        write_bytes(pristine.package() / "res.tar", gnu_tar(res));
        fs::remove_all(res);
        // The resources of the update before, which the stage removes.
        write_text(pristine.ext() / "Manifest",
            "V:1\nD:old\nF:00112233445566778899aabbccddeeff:9000:old/a.bin\n"
            "F:00112233445566778899aabbccddeeff:3:old/b.txt\n");
        write_bytes(pristine.ext() / "old/a.bin", random_bytes(9000, 7));
        write_text(pristine.ext() / "old/b.txt", "old");
        pristine.write_session(false, false, false, true);

        std::string error;
        ASSERT_TRUE(card_image::make(pristine.image().string(), card_image::min_card_bytes() - 65536ull * 512 + kExtBytes, &error))
            << error;
        if(GetParam().fat32) {
            std::string log;
            ASSERT_EQ(shell("mkfs.fat -F 32 -s 1 --offset " + std::to_string(kExtStartSector) + " '" +
                                pristine.image().string() + "' " + std::to_string(kExtBytes / 1024),
                          &log),
                0)
                << log;
        }
        card_image::Card card;
        ASSERT_TRUE(card.open(pristine.image().string()) && card.put(pristine.ext(), "/ext")) << card.error();
    }

    UpdateRunResult run(const fs::path& image, host::PowerCut cut = {},
        host::SdmmcCutBlock block = host::SdmmcCutBlock::Torn) {
        update_runner::UpdateRunOptions options;
        options.state_dir = (image.parent_path() / "board").string();
        options.card_image = image.string();
        options.power_cut = cut;
        options.card_cut_block = block;
        options.echo_console = std::getenv("UPDATE_TEST_LOG") != nullptr;
        return update_runner::run_update(options);
    }

    // A copy of the untouched card (sparse, as the image is) and an empty
    // board.
    fs::path fresh_copy(const std::string& name) {
        const fs::path folder = pristine.root / name;
        fs::remove_all(folder);
        fs::create_directories(folder / "board");
        std::string log;
        EXPECT_EQ(shell("cp --sparse=always '" + pristine.image().string() + "' '" + (folder / "card.img").string() + "'", &log), 0)
            << log;
        return folder / "card.img";
    }

    TestCard pristine;
};

TEST_P(CardCutSweep, EveryCutBlockWriteEndsInASoundVolumeAfterTheNextStart) {
    const bool fat32 = GetParam().fat32;
    const fs::path clean_image = fresh_copy("clean");
    const UpdateRunResult clean = run(clean_image);
    ASSERT_TRUE(clean.completed) << clean.final_status;
    EXPECT_EQ(check_volume(clean_image, fat32), "");
    const auto expected = card_content(clean_image);
    ASSERT_GT(expected.size(), 20u);

    std::vector<uint64_t> writes; // operation numbers of the card's block writes
    for(size_t i = 0; i < clean.operations.size(); i++) {
        if(clean.operations[i] == 'W') writes.push_back(i + 1);
    }
    ASSERT_GT(writes.size(), 200u);
    const char* step_text = std::getenv("CARD_CUT_STEP");
    const size_t step = step_text ? std::max<size_t>(1, std::strtoul(step_text, nullptr, 10))
                                  : std::max<size_t>(1, writes.size() / kCutsInCi);
    const host::SdmmcCutBlock blocks[] = {host::SdmmcCutBlock::Old, host::SdmmcCutBlock::New, host::SdmmcCutBlock::Torn};
    size_t cuts = 0;
    for(size_t w = step / 2; w < writes.size(); w += step, cuts++) {
        const host::SdmmcCutBlock block = blocks[cuts % 3];
        SCOPED_TRACE("cut in card write " + std::to_string(w + 1) + " of " + std::to_string(writes.size()) +
            " (operation " + std::to_string(writes[w]) + ", block left " +
            (block == host::SdmmcCutBlock::Old ? "old" : block == host::SdmmcCutBlock::New ? "new" : "torn") + ")");
        const fs::path image = fresh_copy("cut");
        host::PowerCut cut;
        cut.at_operation = writes[w];
        const UpdateRunResult cut_run = run(image, cut, block);
        ASSERT_TRUE(cut_run.power_cut) << host::stop_reason_name(cut_run.reason);
        ASSERT_EQ(cut_run.operations.size(), writes[w]);
        const UpdateRunResult again = run(image);
        EXPECT_TRUE(again.completed) << again.final_status;
        EXPECT_EQ(check_volume(image, fat32), "");
        EXPECT_EQ(differences(expected, card_content(image)), "");
        if(HasFailure() && !std::getenv("CARD_CUT_ALL")) break;
    }
    EXPECT_GE(cuts, std::min<size_t>(kCutsInCi, writes.size()));
}

INSTANTIATE_TEST_SUITE_P(Formats, CardCutSweep, ::testing::Values(Format{"exfat", false}, Format{"fat32", true}),
    [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

} // namespace
