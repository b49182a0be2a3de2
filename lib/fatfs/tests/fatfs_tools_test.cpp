// Our volumes checked and read by the independent tools, and volumes the
// tools made and filled read by our layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_disk.h"
#include "test_tree.h"

namespace fatfs_test {
namespace {

namespace fs = std::filesystem;

struct FormatCase {
    const char* name;
    BYTE fmt;
    uint64_t sectors;
    BYTE fs_type;
};

class OurVolume : public ::testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override {
        folder = make_temp_folder(GetParam().name);
        VolToPart[0] = {0, 1};
        test_disk_attach(&disk);
    }
    void TearDown() override {
        f_unmount("0:");
        fs::remove_all(folder);
    }
    // The partition alone, as an image file for the tools.
    std::string partition_image() {
        uint8_t mbr[512];
        disk.read(0, mbr);
        const uint32_t start = mbr[454] | mbr[455] << 8 | mbr[456] << 16 | (uint32_t)mbr[457] << 24;
        const uint32_t size = mbr[458] | mbr[459] << 8 | mbr[460] << 16 | (uint32_t)mbr[461] << 24;
        const std::string path = folder + "/part.img";
        disk.save(path, start, size);
        return path;
    }
    TestDisk disk{GetParam().sectors};
    std::string folder;
    FATFS volume;
};

// What a user puts on a card: long and short names in every letter case,
// names beyond code page 437, deep folders, a folder bigger than a cluster,
// files split over the volume, empty and large files.
Tree sample_tree() {
    Tree t;
    t["readme.txt"] = "hello\n";
    t["UPPER.TXT"] = pattern(700, 1);
    t["MiXeD.TxT"] = pattern(5000, 2);
    t["Long File Name With Spaces.data"] = pattern(70000, 3);
    t["Ünïcödé имя.txt"] = "unicode";
    t["empty"] = "";
    t["a/"] = "";
    t["a/b/"] = "";
    t["a/b/c/"] = "";
    t["a/b/c/d/"] = "";
    t["a/b/c/d/e/"] = "";
    t["a/b/c/d/e/deep file.bin"] = pattern(12345, 4);
    t["many/"] = "";
    for(int i = 0; i < 150; i++) t["many/entry number " + std::to_string(i) + ".txt"] = std::to_string(i);
    t["big.bin"] = pattern(1 << 20, 5);
    t["frag1.bin"] = pattern(40000, 6);
    t["frag2.bin"] = pattern(40000, 7);
    return t;
}

void write_tree(const std::string& root, const Tree& tree) {
    for(const auto& [path, content] : tree) {
        if(path.back() == '/') {
            ASSERT_EQ(f_mkdir((root + "/" + path.substr(0, path.size() - 1)).c_str()), FR_OK) << path;
        } else if(path.rfind("frag", 0) != 0) {
            ASSERT_EQ(write_file(root + "/" + path, content), FR_OK) << path;
        }
    }
    // Two files written in turns, so their clusters interleave.
    FIL a;
    FIL b;
    ASSERT_EQ(f_open(&a, (root + "/frag1.bin").c_str(), FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_open(&b, (root + "/frag2.bin").c_str(), FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    const std::string& ca = tree.at("frag1.bin");
    const std::string& cb = tree.at("frag2.bin");
    for(size_t at = 0; at < ca.size(); at += 1000) {
        UINT done;
        ASSERT_EQ(f_write(&a, ca.data() + at, (UINT)std::min<size_t>(1000, ca.size() - at), &done), FR_OK);
        ASSERT_EQ(f_write(&b, cb.data() + at, (UINT)std::min<size_t>(1000, cb.size() - at), &done), FR_OK);
    }
    ASSERT_EQ(f_close(&a), FR_OK);
    ASSERT_EQ(f_close(&b), FR_OK);
}

// The files of a FAT image through mtools.
Tree mtools_tree(const std::string& image, const std::string& out) {
    fs::create_directories(out);
    std::string log;
    const int rc = run_command("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 mcopy -s -n -i '" + image + "' '::/*' '" + out + "/'", &log);
    EXPECT_EQ(rc, 0) << log;
    return host_tree(out);
}

// The files of an image through sleuthkit, without the volume's own
// objects ($...); it recovers no empty files.
Tree sleuthkit_tree(const std::string& image, const std::string& out) {
    std::string log;
    EXPECT_EQ(run_command("tsk_recover -e '" + image + "' '" + out + "'", &log), 0) << log;
    Tree tree = host_tree(out);
    std::erase_if(tree, [](const auto& entry) { return entry.first[0] == '$'; });
    return tree;
}

Tree without_empty_files(Tree tree) {
    std::erase_if(tree, [](const auto& entry) { return entry.first.back() != '/' && entry.second.empty(); });
    return tree;
}

// Paths that differ between two trees, for the failure message.
std::string tree_diff(const Tree& got, const Tree& want) {
    std::string diff;
    for(const auto& [path, content] : want) {
        const auto it = got.find(path);
        if(it == got.end()) diff += "missing " + path + "\n";
        else if(it->second != content) diff += "differs " + path + "\n";
    }
    for(const auto& [path, content] : got) {
        if(!want.count(path)) diff += "extra " + path + "\n";
    }
    return diff;
}

TEST_P(OurVolume, PassesTheCheckerAndReadsBackThroughTheTools) {
    BYTE work[512];
    const LBA_t whole[4] = {100, 0, 0, 0};
    ASSERT_EQ(f_fdisk(0, whole, work), FR_OK);
    const MKFS_PARM opt = {GetParam().fmt, 0, 0, 0, 0};
    ASSERT_EQ(f_mkfs("0:", &opt, work, sizeof work), FR_OK);
    ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
    EXPECT_EQ(volume.fs_type, GetParam().fs_type);
    const Tree tree = sample_tree();
    write_tree("0:", tree);
    ASSERT_EQ(f_setlabel("0:Card Data"), FR_OK);

    Tree ours;
    ASSERT_EQ(list_tree("0:", &ours), FR_OK);
    EXPECT_EQ(tree_diff(ours, tree), "");

    const std::string image = partition_image();
    std::string log;
    if(GetParam().fs_type == FS_EXFAT) {
        EXPECT_EQ(run_command("fsck.exfat -n '" + image + "'", &log), 0) << log;
        EXPECT_NE(run_command("exfatlabel '" + image + "'", &log), -1);
        EXPECT_NE(log.find("Card Data"), std::string::npos) << log;
    } else {
        EXPECT_EQ(run_command("fsck.fat -n -v '" + image + "'", &log), 0) << log;
        EXPECT_EQ(log.find("differ"), std::string::npos) << log;
        EXPECT_EQ(run_command("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 mlabel -s -i '" + image + "' ::", &log), 0);
        EXPECT_NE(log.find("CARD DATA"), std::string::npos) << log;
        EXPECT_EQ(tree_diff(mtools_tree(image, folder + "/mtools"), tree), "");
    }
    EXPECT_EQ(tree_diff(sleuthkit_tree(image, folder + "/tsk"), without_empty_files(tree)), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, OurVolume,
    ::testing::Values(FormatCase{"fat12", FM_FAT, 5000, FS_FAT12}, FormatCase{"fat16", FM_FAT, 80000, FS_FAT16},
        FormatCase{"fat32", FM_FAT32, 300000, FS_FAT32}, FormatCase{"exfat", FM_EXFAT, 200000, FS_EXFAT}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace fatfs_test
