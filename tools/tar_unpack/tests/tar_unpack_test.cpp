// The tar_unpack command on a card image: a gzip archive made by GNU tar
// unpacks to its source tree; a damaged one and bad arguments fail.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "card_image.h"

namespace fs = std::filesystem;

namespace {

struct Result {
    int status;
    std::string output; // standard output
};

// Runs tar_unpack through the shell with standard error discarded, so only the entry lines and the
// result line are captured. The status is -1 on an abnormal exit.
Result run(const std::string& arguments) {
    const std::string command = std::string(TAR_UNPACK_BIN) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    std::array<char, 4096> buffer;
    size_t count = 0;
    while((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), count);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

class TarUnpackCommand : public ::testing::Test {
protected:
    // Builds a source tree with a nested empty folder, an empty file and 50000 bytes of a fixed
    // pattern, and packs it with tar -czf. The archive then goes onto a fresh minimum-size card
    // image at /ext/a.tgz, with /ext/out made as the destination.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tar_unpack_XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        fs::create_directories(root_ / "src" / "docs" / "empty");
        std::ofstream(root_ / "src" / "docs" / "readme.txt") << "read me\n";
        std::ofstream(root_ / "src" / "zero.bin");
        std::ofstream data(root_ / "src" / "data.bin", std::ios::binary);
        for(int i = 0; i < 50000; i++) data.put(static_cast<char>(i * 31 + i / 7));
        data.close();
        ASSERT_EQ(std::system(("tar -czf '" + archive().string() + "' -C '" + (root_ / "src").string() +
                               "' docs zero.bin data.bin")
                                  .c_str()),
                  0);
        std::string error;
        ASSERT_TRUE(card_image::make(image(), card_image::min_card_bytes(), &error)) << error;
        card_image::Card card;
        ASSERT_TRUE(card.open(image()) && card.put(archive(), "/ext/a.tgz") && card.make_folders("/ext/out"))
            << card.error();
    }
    fs::path archive() const { return root_ / "a.tgz"; }
    std::string image() const { return (root_ / "card.img").string(); }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
};

// The five entries are docs, docs/empty, docs/readme.txt, zero.bin and data.bin. The tree copied
// back off the card must match the source under diff -r, and the empty folder is also checked on
// its own.
TEST_F(TarUnpackCommand, UnpacksAndReportsProgress) {
    const Result result = run("'" + image() + "' /ext/a.tgz /ext/out");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("docs/readme.txt"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("tar_unpack: unpacked after 5 entries"), std::string::npos) << result.output;
    card_image::Card card;
    ASSERT_TRUE(card.open(image()) && card.get("/ext/out", root_ / "out")) << card.error();
    EXPECT_EQ(std::system(("diff -r '" + (root_ / "src").string() + "' '" + (root_ / "out").string() + "'").c_str()),
              0);
    EXPECT_TRUE(fs::is_directory(root_ / "out" / "docs" / "empty"));
}

TEST_F(TarUnpackCommand, FailuresExitWithoutSuccess) {
    // Cutting the archive to half its size and putting it on the card again replaces the good copy
    // with a truncated gzip stream.
    fs::resize_file(archive(), fs::file_size(archive()) / 2);
    {
        card_image::Card card;
        ASSERT_TRUE(card.open(image()) && card.put(archive(), "/ext/a.tgz")) << card.error();
    }
    const std::string card = "'" + image() + "'";
    struct Case {
        std::string arguments;
        int status;
    };
    // A truncated, misread or missing archive gives 1, a missing destination or unknown mode gives
    // 64, and a folder given as the card gives 66.
    const Case cases[] = {
        {card + " /ext/a.tgz /ext/out", 1},
        {card + " /ext/a.tgz /ext/out --mode r", 1}, // a gzip file read as plain tar
        {card + " /ext/none.tar /ext/out", 1},
        {card + " /ext/a.tgz", 64},
        {card + " /ext/a.tgz /ext/out --mode x", 64},
        {"'" + root_.string() + "' /ext/a.tgz /ext/out", 66}, // a folder, no card image
    };
    for(const Case& test : cases) {
        EXPECT_EQ(run(test.arguments).status, test.status) << test.arguments;
    }
}

} // namespace
