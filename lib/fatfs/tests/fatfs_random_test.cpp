// A long random sequence of creates, writes, appends, overwrites, seeks past
// the end, truncates, removes and mkdirs, done on a volume and mirrored on a
// host folder: the trees stay equal, also across remounts, and the checker
// finds the volume clean at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "test_disk.h"
#include "test_tree.h"

namespace fatfs_test {
namespace {

namespace fs = std::filesystem;

// One parameter set: the format bits for f_mkfs, the disk size in sectors, the cluster size, the
// fs_type the mount must report, and the checker command run on the saved image.
struct RandomCase {
    const char* name;
    BYTE fmt;
    uint64_t sectors;
    DWORD cluster_bytes; // 0: the default
    // Compared with volume.fs_type after mounting, so a case fails when f_mkfs picks another FAT
    // type than the one named; FM_FAT on 60000 sectors must give FAT16.
    BYTE fs_type;
    const char* fsck;
};

// Each test gets a fresh disk holding one freshly formatted and mounted volume, plus an empty host
// mirror folder; the test keeps the two trees alike.
class RandomOperations : public ::testing::TestWithParam<RandomCase> {
protected:
    void SetUp() override {
        folder = make_temp_folder(std::string("random_") + GetParam().name);
        mirror = folder + "/mirror";
        fs::create_directories(mirror);
        // With FM_SFD the volume starts at sector 0 of the disk, so the table entry has no
        // partition number; TearDown restores {0, 1} because the table is global.
        VolToPart[0] = {0, 0};
        test_disk_attach(&disk);
        BYTE work[4096];
        const MKFS_PARM opt = {(BYTE)(GetParam().fmt | FM_SFD), 0, 0, 0, GetParam().cluster_bytes};
        ASSERT_EQ(f_mkfs("0:", &opt, work, sizeof work), FR_OK);
        ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
        ASSERT_EQ(volume.fs_type, GetParam().fs_type);
    }
    void TearDown() override {
        f_unmount("0:");
        VolToPart[0] = {0, 1};
        fs::remove_all(folder);
    }

    // The path in another letter case now and then: the volume ignores case.
    // A name being created keeps its spelling (new_name).
    std::string spelled(const std::string& path, bool new_name = false) {
        std::string p = path;
        // For a new name only the folder part may change case, so the entry is created with the
        // spelling the mirror uses: for "dir/e", keep is 3, and for a top-level "e", keep is 0 and
        // nothing changes.
        const size_t keep = new_name ? (p.rfind('/') == std::string::npos ? 0 : p.rfind('/')) : p.size();
        // One call in three alters case, each character in range then uppercased with chance one
        // half; either way rng advances, so the sequence depends on these calls.
        if(rng() % 3 == 0) {
            for(size_t i = 0; i < keep; i++) {
                if(rng() % 2) p[i] = (char)toupper((unsigned char)p[i]);
            }
        }
        return "0:/" + p;
    }

    std::string host_content(const std::string& path) {
        // A missing host file reads as an empty string.
        std::ifstream in(mirror + "/" + path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void host_write(const std::string& path, const std::string& content) {
        std::ofstream(mirror + "/" + path, std::ios::binary | std::ios::trunc) << content;
    }

    TestDisk disk{GetParam().sectors};
    FATFS volume;
    std::string folder;
    std::string mirror;
    // A fixed seed replays the same sequence on every run, so the step named by SCOPED_TRACE can
    // be reproduced.
    std::mt19937 rng{12345};
};

TEST_P(RandomOperations, MirrorOnAHostFolderStaysEqual) {
    const char* names[] = {"a", "b.txt", "Long name number one.data", "x y z", "dir", "N\xc3\xa4me", "data.bin",
                           "very long file name that needs several long entries.bin", "c.TXT", "e"};
    // The empty string stands for the root; join turns it into a bare name. Both lists keep paths
    // in the mirror's spelling.
    std::vector<std::string> dirs = {""};
    std::vector<std::string> files;
    auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
    auto join = [](const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; };
    // Exact comparison is enough because no two of the ten names are equal when case is ignored.
    auto exists = [&](const std::string& path) {
        return std::find(files.begin(), files.end(), path) != files.end() ||
               std::find(dirs.begin(), dirs.end(), path) != dirs.end();
    };
    for(int step = 0; step < 2000; step++) {
        // Ranges: 0-29 write a whole file, 30-44 write at an offset, 45-54 append, 55-63 truncate,
        // 64-69 remove, 70-81 mkdir, 82-87 rmdir, 88-97 remount, 98-99 compare; a branch whose
        // list is empty falls through, so op 40 with no files makes a folder.
        const int op = (int)(rng() % 100);
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
        if(op < 30) { // a new file or a rewrite
            const std::string path = files.empty() || rng() % 2 ? join(pick(dirs), names[rng() % 10]) : pick(files);
            // A name that is already a folder cannot take a file; the step is skipped.
            if(std::find(dirs.begin(), dirs.end(), path) != dirs.end()) continue;
            // Three sizes in four stay below 5000 bytes, the rest reach up to 150000.
            const size_t size = rng() % 4 ? rng() % 5000 : rng() % 150000;
            const std::string content = pattern(size, (uint32_t)step);
            ASSERT_EQ(write_file(spelled(path, !exists(path)), content, 1 + rng() % 9000), FR_OK) << path;
            host_write(path, content);
            if(!exists(path)) files.push_back(path);
        } else if(op < 45 && !files.empty()) { // writes inside, at the end or past it
            const std::string path = pick(files);
            std::string content = host_content(path);
            FIL f;
            ASSERT_EQ(f_open(&f, spelled(path).c_str(), FA_READ | FA_WRITE), FR_OK);
            // The offset may lie up to 2999 bytes past the end; the mirror fills that gap with
            // zero bytes, so later comparisons require the volume to read the gap back as zeros.
            const size_t at = rng() % (content.size() + 3000);
            const std::string piece = pattern(rng() % 20000, (uint32_t)step + 7);
            ASSERT_EQ(f_lseek(&f, at), FR_OK);
            UINT done = 0;
            ASSERT_EQ(f_write(&f, piece.data(), (UINT)piece.size(), &done), FR_OK);
            ASSERT_EQ(done, piece.size());
            ASSERT_EQ(f_close(&f), FR_OK);
            // Example: content 100 bytes, at 150, piece 20: resize to 150 zeros, then to 170, then
            // bytes 150 to 169 take the piece.
            if(at > content.size()) content.resize(at, '\0');
            if(at + piece.size() > content.size()) content.resize(at + piece.size());
            content.replace(at, piece.size(), piece);
            host_write(path, content);
        } else if(op < 55 && !files.empty()) { // append
            const std::string path = pick(files);
            const std::string piece = pattern(rng() % 7000, (uint32_t)step + 3);
            FIL f;
            ASSERT_EQ(f_open(&f, spelled(path).c_str(), FA_WRITE | FA_OPEN_APPEND), FR_OK);
            UINT done = 0;
            ASSERT_EQ(f_write(&f, piece.data(), (UINT)piece.size(), &done), FR_OK);
            ASSERT_EQ(f_close(&f), FR_OK);
            host_write(path, host_content(path) + piece);
        } else if(op < 64 && !files.empty()) { // truncate
            const std::string path = pick(files);
            std::string content = host_content(path);
            // The cut point is strictly below the size, or 0 for an empty file.
            const size_t at = content.empty() ? 0 : rng() % content.size();
            FIL f;
            ASSERT_EQ(f_open(&f, spelled(path).c_str(), FA_WRITE), FR_OK);
            ASSERT_EQ(f_lseek(&f, at), FR_OK);
            ASSERT_EQ(f_truncate(&f), FR_OK);
            ASSERT_EQ(f_close(&f), FR_OK);
            content.resize(at);
            host_write(path, content);
        } else if(op < 70 && !files.empty()) { // remove a file
            const std::string path = pick(files);
            ASSERT_EQ(f_unlink(spelled(path).c_str()), FR_OK);
            fs::remove(mirror + "/" + path);
            files.erase(std::find(files.begin(), files.end(), path));
        } else if(op < 82) { // a folder
            const std::string parent = pick(dirs);
            // Parents with more than four slashes are not used, which bounds the depth of the
            // tree.
            if(std::count(parent.begin(), parent.end(), '/') > 4) continue;
            const std::string path = join(parent, names[rng() % 10]);
            const FRESULT res = f_mkdir(spelled(path, !exists(path)).c_str());
            // An existing path of either kind, file or folder, must give FR_EXIST.
            if(exists(path)) {
                ASSERT_EQ(res, FR_EXIST);
            } else {
                ASSERT_EQ(res, FR_OK);
                fs::create_directory(mirror + "/" + path);
                dirs.push_back(path);
            }
        } else if(op < 88 && dirs.size() > 1) { // remove a folder, refused when not empty
            // Index 0, the root, is never picked.
            const std::string path = dirs[1 + rng() % (dirs.size() - 1)];
            // Emptiness is taken from the mirror, so it holds only while the mirror matches the
            // volume.
            const bool empty = fs::is_empty(mirror + "/" + path);
            ASSERT_EQ(f_unlink(spelled(path).c_str()), empty ? FR_OK : FR_DENIED);
            if(empty) {
                fs::remove(mirror + "/" + path);
                dirs.erase(std::find(dirs.begin(), dirs.end(), path));
            }
        } else if(op < 98) { // a remount
            // Remounting drops the layer's cached state, so later steps read what actually reached
            // the disk.
            ASSERT_EQ(f_unmount("0:"), FR_OK);
            ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
        } else {
            // About one step in fifty compares the whole trees.
            Tree ours;
            ASSERT_EQ(list_tree("0:", &ours), FR_OK);
            ASSERT_EQ(tree_diff(ours, host_tree(mirror)), "");
        }
    }
    Tree ours;
    ASSERT_EQ(list_tree("0:", &ours), FR_OK);
    EXPECT_EQ(tree_diff(ours, host_tree(mirror)), "");
    // Guards against a sequence that ends with almost no files and so tests little.
    EXPECT_GT(files.size(), 5U);
    // Unmounting first writes out any pending state before the image is saved.
    ASSERT_EQ(f_unmount("0:"), FR_OK);
    const std::string image = folder + "/volume.img";
    disk.save(image);
    std::string log;
    // With -n the checker only reports; a nonzero exit fails the test and prints its log.
    EXPECT_EQ(run_command(std::string(GetParam().fsck) + " '" + image + "'", &log), 0) << log;
}

// The FAT12 case forces 4096-byte clusters on 30000 sectors; the lambda names each test after its
// case.
INSTANTIATE_TEST_SUITE_P(Formats, RandomOperations,
    ::testing::Values(RandomCase{"fat12", FM_FAT, 30000, 4096, FS_FAT12, "fsck.fat -n"},
        RandomCase{"fat16", FM_FAT, 60000, 0, FS_FAT16, "fsck.fat -n"},
        RandomCase{"fat32", FM_FAT32, 140000, 0, FS_FAT32, "fsck.fat -n"},
        RandomCase{"exfat", FM_EXFAT, 60000, 0, FS_EXFAT, "fsck.exfat -n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace fatfs_test
