// Names found without regard to letter case while the volume and the host
// both change a folder between requests: the volume keeps the names of the
// folder it searched last, and must never answer from an outdated list.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>

#include "models/card/card.h"
#include "models/card/card_volume.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for(const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class CardNames : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vora_card_names_XXXXXX").string();
        base_ = mkdtemp(pattern.data());
        fs::create_directories(base_ / "ext");
        fs::create_directories(base_ / "bkp");
        host::CardConfig config;
        config.folder = base_.string();
        host::card_configure(config);
        volume_.init(1);
        ASSERT_EQ(volume_.mount().error, FSE_OK);
    }
    void TearDown() override {
        volume_.init(1);
        host::card_configure({});
        fs::remove_all(base_);
    }
    FS_Error create(const char* path, FS_OpenMode mode) {
        host::CardFile* file = volume_.file_new();
        const FS_Error error = volume_.file_open(file, path, FSAM_WRITE, mode).error;
        volume_.file_delete(file);
        return error;
    }
    FS_Error stat(const char* path) { return volume_.stat(path, nullptr).error; }

    fs::path base_;
    host::CardVolume volume_;
};

} // namespace

TEST_F(CardNames, VolumeAndHostChangesAreSeenAtTheNextRequest) {
    ASSERT_EQ(volume_.mkdir("1:/Dir").error, FSE_OK);
    const fs::path dir = base_ / "ext" / "Dir";
    // A folder the volume made is known empty, until the host puts a file in.
    std::ofstream(dir / "Zero") << "0";
    EXPECT_EQ(create("1:/Dir/ZERO", FSOM_CREATE_NEW), FSE_EXIST);
    fs::remove(dir / "Zero");

    // What the volume made itself is found in any spelling. (The folder is
    // named as stored, so that every search below is in the same folder.)
    EXPECT_EQ(create("1:/dir/First.txt", FSOM_CREATE_NEW), FSE_OK);
    EXPECT_EQ(create("1:/Dir/first.TXT", FSOM_CREATE_NEW), FSE_EXIST);
    EXPECT_EQ(stat("1:/Dir/FIRST.txt"), FSE_OK);

    // What the host adds or takes away in between, too.
    std::ofstream(dir / "SECOND.bin") << "2";
    EXPECT_EQ(stat("1:/Dir/second.BIN"), FSE_OK);
    fs::remove(dir / "SECOND.bin");
    EXPECT_EQ(stat("1:/Dir/second.BIN"), FSE_NOT_EXIST);
    std::ofstream(dir / "Third") << "3";
    EXPECT_EQ(create("1:/Dir/THIRD", FSOM_CREATE_ALWAYS), FSE_OK);

    // A removal by the volume is seen as well.
    EXPECT_EQ(volume_.remove("1:/Dir/first.txt").error, FSE_OK);
    EXPECT_EQ(stat("1:/Dir/First.txt"), FSE_NOT_EXIST);
    EXPECT_EQ(create("1:/Dir/FIRST.TXT", FSOM_CREATE_NEW), FSE_OK);

    // One entry per name: the existing spellings were opened, not doubled.
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"FIRST.TXT", "Third"}));
    EXPECT_EQ(fs::file_size(dir / "Third"), 0u); // truncated by the open that created it always
}

TEST_F(CardNames, SearchesMovingBetweenFoldersStayRight) {
    // More folders than the lists kept, each with one file, and one folder
    // the host changes while its list is out.
    host::CardFolderNames names(3);
    const std::string folders = "abcdefg";
    for(char f : folders) {
        fs::create_directories(base_ / "ext" / std::string(1, f));
        std::ofstream(base_ / "ext" / std::string(1, f) / (std::string(1, f) + ".bin")) << f;
    }
    auto search = [&](char folder, const std::string& name, std::string* found) {
        std::string path = (base_ / "ext" / std::string(1, folder)).string();
        struct stat folder_st;
        EXPECT_EQ(lstat(path.c_str(), &folder_st), 0);
        struct stat st;
        const bool there = names.find(&path, name, &st, &folder_st);
        *found = path.substr(path.rfind('/') + 1);
        return there;
    };
    // Back and forth: each folder answers with its own names only.
    for(int round = 0; round < 2; round++) {
        for(char f : folders + "gfedcba") {
            for(char other : folders) {
                const std::string name = std::string(1, (char)toupper(other)) + ".BIN";
                std::string found;
                const bool there = search(f, name, &found);
                EXPECT_EQ(there, other == f) << f << "/" << name;
                EXPECT_EQ(found, there ? std::string(1, other) + ".bin" : name);
            }
        }
        // Between the rounds the host adds a spelling to a folder listed before.
        std::ofstream(base_ / "ext" / "a" / "B.bin") << "b";
        std::string found;
        EXPECT_TRUE(search('a', "b.BIN", &found));
        EXPECT_EQ(found, "B.bin");
        fs::remove(base_ / "ext" / "a" / "B.bin");
    }
}

TEST_F(CardNames, FoldersAboveTheLastAreLookedAtAgainAfterTheHostChangedThem) {
    ASSERT_EQ(volume_.mkdir("1:/A").error, FSE_OK);
    ASSERT_EQ(volume_.mkdir("1:/A/B").error, FSE_OK);
    EXPECT_EQ(create("1:/A/B/one", FSOM_CREATE_NEW), FSE_OK);
    EXPECT_EQ(create("1:/a/b/two", FSOM_CREATE_NEW), FSE_OK);

    // The host moves the folder away and puts a link to a look-alike folder
    // outside the card in its place: the card has no "A" any more.
    fs::create_directories(base_ / "outside" / "B");
    std::ofstream(base_ / "outside" / "B" / "one") << "1";
    fs::rename(base_ / "ext" / "A", base_ / "ext" / "Moved");
    fs::create_directory_symlink(base_ / "outside", base_ / "ext" / "A");
    EXPECT_EQ(stat("1:/A/B/one"), FSE_NOT_EXIST);
    EXPECT_EQ(create("1:/A/B/three", FSOM_CREATE_NEW), FSE_NOT_EXIST);
    EXPECT_FALSE(fs::exists(base_ / "outside" / "B" / "three"));
    EXPECT_EQ(stat("1:/moved/b/ONE"), FSE_OK);

    // A new folder of the same name is the one used.
    fs::remove(base_ / "ext" / "A");
    fs::create_directories(base_ / "ext" / "A" / "B");
    EXPECT_EQ(stat("1:/A/B/one"), FSE_NOT_EXIST);
    EXPECT_EQ(create("1:/A/B/one", FSOM_CREATE_NEW), FSE_OK);
    EXPECT_TRUE(fs::exists(base_ / "ext" / "A" / "B" / "one"));
}
