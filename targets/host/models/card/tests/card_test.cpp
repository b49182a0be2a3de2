// The desktop card's volumes on their own: what stays outside the card, and
// the FAT behaviours the storage tests do not reach.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "models/card/card.h"
#include "models/card/card_volume.h"

namespace fs = std::filesystem;
using host::CardDir;
using host::CardDirEntry;
using host::CardFile;
using host::CardVolume;

namespace {

// Reads in binary mode, so the check compares the file's exact bytes.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A card folder beside an "outside" folder that must never change.
class CardTest : public ::testing::Test {
protected:
    // The tests mount for themselves, after laying out links or files, because the mount has to
    // see the folder in its final form.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vora_card_model_XXXXXX").string();
        base_ = mkdtemp(pattern.data());
        fs::create_directories(base_ / "card" / "ext");
        fs::create_directories(base_ / "card" / "bkp");
        fs::create_directories(base_ / "outside");
        std::ofstream(base_ / "outside" / "secret") << "keep";
        host::CardConfig config;
        config.folder = (base_ / "card").string();
        // Partition 1 holds 1000 bytes; the seek test relies on this limit.
        config.partition_size[1] = 1000;
        host::card_configure(config);
        volume_.init(1);
    }
    // The second init releases any handle a test left open before the configuration is reset and
    // the folders are removed.
    void TearDown() override {
        volume_.init(1);
        host::card_configure({});
        fs::remove_all(base_);
    }
    fs::path ext() const { return base_ / "card" / "ext"; }
    fs::path outside() const { return base_ / "outside"; }

    fs::path base_;
    CardVolume volume_;
};

} // namespace

TEST_F(CardTest, LinksOutOfTheCardAreNotPartOfIt) {
    fs::create_directory_symlink(outside(), ext() / "link");
    fs::create_symlink(outside() / "secret", ext() / "file");
    ASSERT_EQ(volume_.mount().error, FSE_OK);

    // Neither a folder link nor a file link resolves, so nothing outside can be read, made or
    // overwritten through the card.
    EXPECT_EQ(volume_.stat("1:/link/secret", nullptr).error, FSE_NOT_EXIST);
    EXPECT_EQ(volume_.stat("1:/file", nullptr).error, FSE_NOT_EXIST);
    EXPECT_EQ(volume_.mkdir("1:/link/new").error, FSE_NOT_EXIST);
    CardFile* file = volume_.file_new();
    // Any error will do; what matters is that the target is not truncated.
    EXPECT_NE(volume_.file_open(file, "1:/file", FSAM_WRITE, FSOM_CREATE_ALWAYS).error, FSE_OK);
    volume_.file_delete(file);

    CardDir* dir = volume_.dir_new();
    ASSERT_EQ(volume_.dir_open(dir, "1:/").error, FSE_OK);
    CardDirEntry entry;
    // The two links are the root's only entries, so the very first read already reports the end of
    // the listing.
    EXPECT_EQ(volume_.dir_read(dir, &entry).error, FSE_NOT_EXIST);
    volume_.dir_delete(dir);

    // Formatting empties the card, not what its links point at.
    EXPECT_EQ(volume_.format().error, FSE_OK);
    // The links themselves are removed, while the file they point at keeps its content.
    EXPECT_TRUE(fs::is_empty(ext()));
    EXPECT_EQ(slurp(outside() / "secret"), "keep");
}

TEST_F(CardTest, APartitionFolderThatIsALinkDoesNotMount) {
    fs::remove(ext());
    fs::create_directory_symlink(outside(), ext());
    // The partition folder itself being a link is refused as if it were missing.
    EXPECT_EQ(volume_.mount().error, FSE_NOT_EXIST);
    EXPECT_FALSE(volume_.mounted());
}

TEST_F(CardTest, SeekingPastTheEndGrowsOnlyFilesOpenForWriting) {
    ASSERT_EQ(volume_.mount().error, FSE_OK);
    CardFile* writer = volume_.file_new();
    ASSERT_EQ(volume_.file_open(writer, "1:/w", FSAM_WRITE, FSOM_CREATE_NEW).error, FSE_OK);
    uint64_t position = 0, size = 0;
    EXPECT_EQ(volume_.file_seek(writer, 600).error, FSE_OK);
    volume_.file_tell(writer, &position);
    EXPECT_EQ(position, 600u);
    // The partition holds 1000 bytes: growing stops where it is full.
    EXPECT_EQ(volume_.file_seek(writer, 5000).error, FSE_OK);
    volume_.file_tell(writer, &position);
    volume_.file_size(writer, &size);
    EXPECT_EQ(position, 1000u);
    EXPECT_EQ(size, 1000u);
    // Starts at 1, so the expectation of 0 shows that the write set the count: a full partition
    // stores nothing, yet the write does not fail.
    uint32_t done = 1;
    EXPECT_EQ(volume_.file_write(writer, "x", 1, &done).error, FSE_OK);
    EXPECT_EQ(done, 0u);
    volume_.file_delete(writer);

    CardFile* reader = volume_.file_new();
    // The file was made as "w"; the name is matched without regard to case.
    ASSERT_EQ(volume_.file_open(reader, "1:/W", FSAM_READ, FSOM_OPEN_EXISTING).error, FSE_OK);
    // A file open only for reading does not grow: the position stops at its size.
    EXPECT_EQ(volume_.file_seek(reader, 2000).error, FSE_OK);
    volume_.file_tell(reader, &position);
    EXPECT_EQ(position, 1000u);
    volume_.file_delete(reader);
}

TEST_F(CardTest, HandlesFromBeforeAnUnmountAreStale) {
    std::ofstream(ext() / "f") << "data";
    ASSERT_EQ(volume_.mount().error, FSE_OK);
    CardFile* file = volume_.file_new();
    ASSERT_EQ(volume_.file_open(file, "1:/F", FSAM_READ, FSOM_OPEN_EXISTING).error, FSE_OK);
    CardDir* dir = volume_.dir_new();
    ASSERT_EQ(volume_.dir_open(dir, "1:/").error, FSE_OK);
    // The remount makes every handle opened under the earlier mount fail with
    // FSE_INVALID_PARAMETER; such handles are still deleted afterwards.
    volume_.unmount();
    volume_.mount();
    char buffer[4];
    uint32_t done = 0;
    EXPECT_EQ(volume_.file_read(file, buffer, sizeof(buffer), &done).error, FSE_INVALID_PARAMETER);
    CardDirEntry entry;
    EXPECT_EQ(volume_.dir_read(dir, &entry).error, FSE_INVALID_PARAMETER);
    volume_.file_delete(file);
    volume_.dir_delete(dir);
}

TEST_F(CardTest, OpeningAFolderAsAFileAnswersAsAFatVolumeDoes) {
    fs::create_directory(ext() / "d");
    ASSERT_EQ(volume_.mount().error, FSE_OK);
    const struct {
        FS_OpenMode mode;
        FS_Error expected;
    } cases[] = {
        {FSOM_OPEN_EXISTING, FSE_NOT_EXIST},
        {FSOM_OPEN_ALWAYS, FSE_DENIED},
        {FSOM_CREATE_ALWAYS, FSE_DENIED},
        {FSOM_CREATE_NEW, FSE_EXIST},
    };
    for(const auto& c : cases) {
        CardFile* file = volume_.file_new();
        // Each open mode answers as a FAT volume does when the name is a folder.
        EXPECT_EQ(volume_.file_open(file, "1:/D", FSAM_READ_WRITE, c.mode).error, c.expected) << (int)c.mode;
        volume_.file_delete(file);
    }
    // The root is no name a file can have.
    EXPECT_EQ(volume_.file_open(volume_.file_new(), "1:/", FSAM_READ, FSOM_OPEN_EXISTING).error, FSE_INVALID_NAME);
    // No mode replaced or truncated the folder.
    EXPECT_TRUE(fs::is_directory(ext() / "d"));
}
