// The card_image command: a card it makes has the device's partitions and
// passes fsck.exfat; files copied in read back through sleuthkit and
// through the command; removal and bad arguments.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Result {
    int status;
    std::string output; // standard output and error
};

// Merges standard error into the captured output. The status is the exit code, or -1 when the
// command did not exit normally.
Result run(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string output;
    char buffer[4096];
    size_t n;
    while((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The command line of the tool under test, with its path taken from `CARD_IMAGE_BIN`.
std::string card(const std::string& arguments) {
    return std::string(CARD_IMAGE_BIN) + " " + arguments;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class CardImageCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // `mkdtemp` fills in the Xs in place, so each test gets a folder of its own, removed again
        // in `TearDown`.
        std::string pattern = (fs::temp_directory_path() / "card_image_XXXXXX").string();
        root = mkdtemp(pattern.data());
        image = (root / "card.img").string();
        fs::create_directories(root / "src" / "deep" / "er");
        std::ofstream(root / "src" / "manifest.json") << "{\"version\": 1}";
        std::string big(300000, '\0');
        // A varying, non-zero pattern, so a copy that drops or zero-fills a cluster fails the
        // comparison. The file sits two folders deep, and its name has a space and capitals.
        for(size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 7 + i / 1000);
        std::ofstream(root / "src" / "deep" / "er" / "Firmware Image.dfu", std::ios::binary) << big;
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
    std::string image;
};

TEST_F(CardImageCommand, MakesTheDevicesLayoutAndCopiesBothWays) {
    ASSERT_EQ(run(card("make " + image + " 700M")).status, 0);
    const Result dump = run("sfdisk --dump " + image);
    // 700M is 700 × 2048 = 1433600 sectors. Partition 1 runs from 2048 for 524288 sectors and ends
    // at 526336, and partition 2 takes the remaining 1433600 − 526336 = 907264.
    EXPECT_NE(dump.output.find("start=        2048, size=      524288, type=7"), std::string::npos) << dump.output;
    EXPECT_NE(dump.output.find("start=      526336, size=      907264, type=7"), std::string::npos) << dump.output;
    EXPECT_EQ(526336 + 907264, 700 * 2048);

    // A host folder is copied with its whole tree under /ext/update.
    ASSERT_EQ(run(card("put " + image + " " + (root / "src").string() + " /ext/update")).status, 0);
    ASSERT_EQ(run(card("put " + image + " " + (root / "src" / "manifest.json").string() + " /bkp/m.json")).status, 0);
    const Result listing = run(card("ls -r " + image + " /ext"));
    EXPECT_NE(listing.output.find("300000  /ext/update/deep/er/Firmware Image.dfu"), std::string::npos) << listing.output;
    // The folder's content lands directly in `out`, so its files appear as out/deep/er/... and
    // out/manifest.json.
    ASSERT_EQ(run(card("get " + image + " /ext/update " + (root / "out").string())).status, 0);
    EXPECT_EQ(read_all(root / "out" / "deep" / "er" / "Firmware Image.dfu"),
              read_all(root / "src" / "deep" / "er" / "Firmware Image.dfu"));
    EXPECT_EQ(read_all(root / "out" / "manifest.json"), "{\"version\": 1}");

    // The independent tools agree.
    for(const auto& [start, size] : {std::pair{2048, 524288}, std::pair{526336, 907264}}) {
        const std::string part = (root / "part.img").string();
        // Extracts each partition on its own; `conv=sparse` keeps the extract's unwritten regions
        // from taking disk space.
        run("dd if=" + image + " of=" + part + " bs=512 skip=" + std::to_string(start) + " count=" +
            std::to_string(size) + " conv=sparse");
        const Result fsck = run("fsck.exfat -n " + part);
        EXPECT_EQ(fsck.status, 0) << fsck.output;
    }
    // sleuthkit reads the second partition at sector offset 526336 without the firmware's
    // filesystem layer.
    ASSERT_EQ(run("tsk_recover -e -o 526336 " + image + " " + (root / "tsk").string()).status, 0);
    EXPECT_EQ(read_all(root / "tsk" / "update" / "deep" / "er" / "Firmware Image.dfu"),
              read_all(root / "src" / "deep" / "er" / "Firmware Image.dfu"));

    // Removal: a folder with content only with -r.
    EXPECT_NE(run(card("rm " + image + " /ext/update")).status, 0);
    ASSERT_EQ(run(card("rm -r " + image + " /ext/update")).status, 0);
    EXPECT_EQ(run(card("ls " + image + " /ext")).output, "");
    EXPECT_NE(run(card("get " + image + " /ext/update/manifest.json " + (root / "x").string())).status, 0);
}

TEST_F(CardImageCommand, RefusesBadArgumentsAndCardsTooSmall) {
    EXPECT_EQ(run(card("")).status, 2);
    EXPECT_EQ(run(card("make " + image)).status, 2);
    // 200M is 409600 sectors, fewer than the 526336 that partition 1 alone needs, so `make` fails.
    // 300M (614400 sectors) leaves 88064 for /ext.
    EXPECT_NE(run(card("make " + image + " 200M")).status, 0);
    ASSERT_EQ(run(card("make " + image + " 300M")).status, 0);
    EXPECT_EQ(run(card("ls " + image + " /data")).status, 2);
    EXPECT_EQ(run(card("rm " + image + " /ext")).status, 2);
    // A path under a root that does not exist is a failure of the card, not a usage error.
    EXPECT_NE(run(card("ls " + image + " /ext/missing")).status, 0);
}

// The first cluster of the entry `name` (11 characters, as stored) in the
// directory sector at byte `at` of the image, and where that field is.
uint32_t entry_cluster(std::fstream& image, uint64_t at, const char* name, uint64_t* field) {
    char sector[512];
    image.seekg((std::streamoff)at);
    image.read(sector, sizeof sector);
    // Scans the sector's 16 entries of 32 bytes each. The first cluster is the little-endian word
    // at byte 26 of an entry; 0 means no match, with `field` left unchanged.
    for(int e = 0; e < 512; e += 32) {
        if(std::string(sector + e, 11) != name) continue;
        *field = at + e + 26;
        return (uint8_t)sector[e + 26] | (uint8_t)sector[e + 27] << 8;
    }
    return 0;
}

// A FAT folder whose entry points back at a folder above it (a damaged
// volume): listing, copying out and removing end with an error instead of
// walking for ever.
TEST_F(CardImageCommand, AFolderThatContainsItselfEndsTheWalk) {
    ASSERT_EQ(run(card("make " + image + " 300M")).status, 0);
    const uint64_t ext = 526336ull * 512;
    // Replaces /ext with a FAT16 volume at the same sector offset. mkfs.fat counts 1 KiB blocks:
    // (614400 − 526336) / 2 = 44032.
    ASSERT_EQ(run("mkfs.fat -F 16 --offset 526336 " + image + " " + std::to_string((300 * 2048 - 526336) / 2)).status, 0);
    ASSERT_EQ(run(card("put " + image + " " + (root / "src").string() + " /ext/x")).status, 0);
    {
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        uint8_t boot[512];
        f.seekg((std::streamoff)ext);
        f.read((char*)boot, sizeof boot);
        // Boot sector fields: sectors per cluster at 13, reserved sectors at 14–15, FAT count at
        // 16, sectors per FAT at 22–23 and root entries at 17–18. The root folder follows the FATs
        // and the data area follows the root folder.
        const uint32_t spc = boot[13];
        const uint64_t root_dir = ext + 512ull * ((boot[14] | boot[15] << 8) + boot[16] * (boot[22] | boot[23] << 8));
        const uint64_t data = root_dir + 32ull * (boot[17] | boot[18] << 8);
        // Data clusters are numbered from 2.
        const auto cluster_at = [&](uint32_t c) { return data + 512ull * spc * (c - 2); };
        uint64_t field = 0;
        // Short names are stored upper-case and space-padded to 11 bytes; after the third lookup
        // `field` points at ER's first-cluster word.
        const uint32_t x = entry_cluster(f, root_dir, "X          ", &field);
        const uint32_t deep = entry_cluster(f, cluster_at(x), "DEEP       ", &field);
        ASSERT_NE(entry_cluster(f, cluster_at(deep), "ER         ", &field), 0u);
        const char back[2] = {(char)x, (char)(x >> 8)};
        f.seekp((std::streamoff)field);
        f.write(back, 2); // /ext/x/deep/er is /ext/x again
    }
    for(const std::string& command : {"ls -r " + image + " /ext", "get " + image + " /ext " + (root / "out").string(),
                                       "rm -r " + image + " /ext/x"}) {
        // `timeout` bounds a walk that does not end; it would give 124, so the expected status 1
        // also shows the tool stopped on its own.
        const Result result = run("timeout 60 " + card(command));
        EXPECT_EQ(result.status, 1) << command << ": " << result.output;
        EXPECT_NE(result.output.find("/ext/x/deep/er: a folder that contains itself"), std::string::npos)
            << command << ": " << result.output;
    }
    // Nothing was removed.
    EXPECT_NE(run(card("ls " + image + " /ext/x/deep/er")).output.find("deep"), std::string::npos);
}

} // namespace
