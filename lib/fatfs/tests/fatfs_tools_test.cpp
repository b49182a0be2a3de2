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


void write_host_tree(const std::string& folder, const Tree& tree) {
    fs::create_directories(folder);
    for(const auto& [path, content] : tree) {
        if(path.back() == '/') {
            fs::create_directories(folder + "/" + path);
        } else {
            std::ofstream(folder + "/" + path, std::ios::binary) << content;
        }
    }
}

struct ForeignCase {
    const char* name;
    const char* mkfs; // the mkfs.fat options
    uint64_t kib;
    BYTE fs_type;
    int root_entries; // 0: the root grows
};

class ForeignVolume : public ::testing::TestWithParam<ForeignCase> {
protected:
    void SetUp() override {
        folder = make_temp_folder(std::string("foreign_") + GetParam().name);
        image = folder + "/card.img";
        VolToPart[0] = {0, 0};
    }
    void TearDown() override {
        f_unmount("0:");
        VolToPart[0] = {0, 1};
        fs::remove_all(folder);
    }
    std::string mtools(const std::string& args) {
        std::string log;
        EXPECT_EQ(run_command("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 " + args, &log), 0) << args << "\n" << log;
        return log;
    }
    std::string folder;
    std::string image;
    FATFS volume;
};

// mkfs.fat makes the volume and mtools fills it: a full root directory
// where the root is fixed, the sample tree under "data", and a file that
// fills the holes left by removed files.
TEST_P(ForeignVolume, FilledByMtoolsReadsBackThroughOurLayer) {
    const ForeignCase& c = GetParam();
    std::string log;
    ASSERT_EQ(run_command(std::string("mkfs.fat ") + c.mkfs + " -C '" + image + "' " + std::to_string(c.kib), &log), 0) << log;
    Tree data = sample_tree();
    const std::string src = folder + "/src";
    write_host_tree(src + "/data", data);
    // Folders first, then the files of each folder in one call.
    mtools("mmd -i '" + image + "' ::/data");
    std::map<std::string, std::string> files_of;
    for(const auto& [path, content] : data) {
        if(path.back() == '/') {
            mtools("mmd -i '" + image + "' '::/data/" + path.substr(0, path.size() - 1) + "'");
        } else {
            const size_t slash = path.rfind('/');
            files_of[slash == std::string::npos ? "" : path.substr(0, slash)] += " '" + src + "/data/" + path + "'";
        }
    }
    for(const auto& [dir, files] : files_of) mtools("mcopy -i '" + image + "'" + files + " '::/data/" + dir + "'");
    for(int i = 0; i < 20; i++) {
        const std::string name = "hole" + std::to_string(i) + ".bin";
        std::ofstream(src + "/" + name, std::ios::binary) << pattern(9000, 100 + i);
        mtools("mcopy -i '" + image + "' '" + src + "/" + name + "' ::/data/");
    }
    for(int i = 0; i < 20; i += 2) mtools("mdel -i '" + image + "' ::/data/hole" + std::to_string(i) + ".bin");
    for(int i = 1; i < 20; i += 2) data["hole" + std::to_string(i) + ".bin"] = pattern(9000, 100 + i);
    data["scattered.bin"] = pattern(200000, 99);
    std::ofstream(src + "/scattered.bin", std::ios::binary) << data["scattered.bin"];
    mtools("mcopy -i '" + image + "' '" + src + "/scattered.bin' ::/data/");
    Tree root = {{"data/", ""}};
    for(int i = 1; i < c.root_entries; i++) {
        const std::string name = "R" + std::to_string(i) + ".TXT";
        std::ofstream(src + "/" + name) << name;
        mtools("mcopy -i '" + image + "' '" + src + "/" + name + "' ::/");
        root[name] = name;
    }

    TestDisk disk(0);
    disk.load(image);
    test_disk_attach(&disk);
    ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
    EXPECT_EQ(volume.fs_type, c.fs_type);
    Tree ours;
    ASSERT_EQ(list_tree("0:/data", &ours), FR_OK);
    EXPECT_EQ(tree_diff(ours, data), "");
    if(c.root_entries) {
        Tree top;
        DIR dir;
        ASSERT_EQ(f_opendir(&dir, "0:/"), FR_OK);
        FILINFO info;
        while(f_readdir(&dir, &info) == FR_OK && info.fname[0]) top[std::string(info.fname) + ((info.fattrib & AM_DIR) ? "/" : "")] = "";
        f_closedir(&dir);
        EXPECT_EQ(top.size(), root.size());
        EXPECT_EQ(write_file("0:/one more.txt", "x"), FR_DENIED);
    }
    // Our changes on the same volume keep it sound for dosfstools.
    ASSERT_EQ(write_file("0:/data/a/b/added by us.txt", pattern(3000, 7)), FR_OK);
    ASSERT_EQ(f_unlink("0:/data/big.bin"), FR_OK);
    ASSERT_EQ(f_unmount("0:"), FR_OK);
    disk.save(image);
    EXPECT_EQ(run_command("fsck.fat -n '" + image + "'", &log), 0) << log;
    EXPECT_EQ(mtools("mtype -i '" + image + "' '::/data/a/b/added by us.txt'"), pattern(3000, 7));
}

INSTANTIATE_TEST_SUITE_P(Formats, ForeignVolume,
    ::testing::Values(ForeignCase{"fat12", "-F 12 -r 64", 4000, FS_FAT12, 64},
        ForeignCase{"fat16", "-F 16 -r 64", 40000, FS_FAT16, 64},
        ForeignCase{"fat32", "-F 32 -s 1", 70000, FS_FAT32, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Volumes made by mkfs.exfat, mounted by our layer and checked by
// fsck.exfat after it wrote to them.
class ForeignExfat : public ::testing::Test {
protected:
    void TearDown() override {
        f_unmount("0:");
        VolToPart[0] = {0, 1};
        fs::remove_all(folder);
    }
    void make(const std::string& tag, const std::string& size, const std::string& options) {
        folder = make_temp_folder(tag);
        image = folder + "/card.img";
        std::string log;
        ASSERT_EQ(run_command("truncate -s " + size + " '" + image + "' && mkfs.exfat " + options + " '" + image + "'", &log), 0)
            << log;
        disk.load(image);
        test_disk_attach(&disk);
        VolToPart[0] = {0, 0};
        ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
        EXPECT_EQ(volume.fs_type, FS_EXFAT);
    }
    void expect_checked() {
        f_unmount("0:");
        disk.save(image);
        std::string log;
        EXPECT_EQ(run_command("fsck.exfat -n '" + image + "'", &log), 0) << log;
    }
    TestDisk disk{0};
    FATFS volume;
    std::string folder;
    std::string image;
};

// mkfs.exfat makes the volume and names it; our layer reads the name, fills
// the volume, and fsck.exfat and sleuthkit agree with what we wrote.
TEST_F(ForeignExfat, MadeByMkfsExfatTakesOurFiles) {
    ASSERT_NO_FATAL_FAILURE(make("foreign_exfat", "96M", "-c 4K -L 'Ext Label'"));
    char label[34];
    ASSERT_EQ(f_getlabel("0:", label, nullptr), FR_OK);
    EXPECT_STREQ(label, "Ext Label");
    const Tree tree = sample_tree();
    write_tree("0:", tree);
    Tree ours;
    ASSERT_EQ(list_tree("0:", &ours), FR_OK);
    EXPECT_EQ(tree_diff(ours, tree), "");
    expect_checked();
    EXPECT_EQ(tree_diff(sleuthkit_tree(image, folder + "/tsk"), without_empty_files(tree)), "");
}

// A volume of 32 MiB clusters (65536 sectors each, the largest a 512-byte
// sector allows) mounts and takes a file over two clusters and a folder.
TEST_F(ForeignExfat, LargestClustersMountAndTakeFiles) {
    ASSERT_NO_FATAL_FAILURE(make("exfat_32m", "320M", "-c 32M"));
    EXPECT_EQ(volume.csize, 65536u);
    const std::string data = pattern((33u << 20) + 1000, 9);
    ASSERT_EQ(write_file("0:/across two clusters.bin", data, 1 << 20), FR_OK);
    ASSERT_EQ(f_mkdir("0:/folder"), FR_OK);
    ASSERT_EQ(write_file("0:/folder/small.txt", "small"), FR_OK);
    std::string back;
    ASSERT_EQ(read_file("0:/across two clusters.bin", &back), FR_OK);
    EXPECT_TRUE(back == data);
    DWORD free_clusters = 0;
    FATFS* fs = nullptr;
    ASSERT_EQ(f_getfree("0:", &free_clusters, &fs), FR_OK);
    // Taken: the bitmap, the up-case table and the root; the file; the folder and its file.
    EXPECT_EQ(free_clusters, volume.n_fatent - 2 - 3 - 2 - 2);
    expect_checked();
}
} // namespace
} // namespace fatfs_test
