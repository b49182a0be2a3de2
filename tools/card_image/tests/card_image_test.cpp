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

Result run(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string output;
    char buffer[4096];
    size_t n;
    while((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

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
        std::string pattern = (fs::temp_directory_path() / "card_image_XXXXXX").string();
        root = mkdtemp(pattern.data());
        image = (root / "card.img").string();
        fs::create_directories(root / "src" / "deep" / "er");
        std::ofstream(root / "src" / "manifest.json") << "{\"version\": 1}";
        std::string big(300000, '\0');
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
    EXPECT_NE(dump.output.find("start=        2048, size=      524288, type=7"), std::string::npos) << dump.output;
    EXPECT_NE(dump.output.find("start=      526336, size=      907264, type=7"), std::string::npos) << dump.output;
    EXPECT_EQ(526336 + 907264, 700 * 2048);

    ASSERT_EQ(run(card("put " + image + " " + (root / "src").string() + " /ext/update")).status, 0);
    ASSERT_EQ(run(card("put " + image + " " + (root / "src" / "manifest.json").string() + " /bkp/m.json")).status, 0);
    const Result listing = run(card("ls -r " + image + " /ext"));
    EXPECT_NE(listing.output.find("300000  /ext/update/deep/er/Firmware Image.dfu"), std::string::npos) << listing.output;
    ASSERT_EQ(run(card("get " + image + " /ext/update " + (root / "out").string())).status, 0);
    EXPECT_EQ(read_all(root / "out" / "deep" / "er" / "Firmware Image.dfu"),
              read_all(root / "src" / "deep" / "er" / "Firmware Image.dfu"));
    EXPECT_EQ(read_all(root / "out" / "manifest.json"), "{\"version\": 1}");

    // The independent tools agree.
    for(const auto& [start, size] : {std::pair{2048, 524288}, std::pair{526336, 907264}}) {
        const std::string part = (root / "part.img").string();
        run("dd if=" + image + " of=" + part + " bs=512 skip=" + std::to_string(start) + " count=" +
            std::to_string(size) + " conv=sparse");
        const Result fsck = run("fsck.exfat -n " + part);
        EXPECT_EQ(fsck.status, 0) << fsck.output;
    }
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
    EXPECT_NE(run(card("make " + image + " 200M")).status, 0);
    ASSERT_EQ(run(card("make " + image + " 300M")).status, 0);
    EXPECT_EQ(run(card("ls " + image + " /data")).status, 2);
    EXPECT_EQ(run(card("rm " + image + " /ext")).status, 2);
    EXPECT_NE(run(card("ls " + image + " /ext/missing")).status, 0);
}

} // namespace
