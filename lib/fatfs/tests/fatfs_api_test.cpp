// The interface's semantics on one volume of each kind: open modes, result
// codes, names, directory reading, seeking and truncating, a full volume,
// a full fixed root, labels and free space, and a failing disk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_disk.h"
#include "test_tree.h"

namespace fatfs_test {
namespace {

class Api : public ::testing::TestWithParam<BYTE> {
protected:
    void SetUp() override {
        VolToPart[0] = {0, 0};
        test_disk_attach(&disk);
        BYTE work[512];
        const MKFS_PARM opt = {(BYTE)(GetParam() | FM_SFD), 0, 0, 0, 0};
        ASSERT_EQ(f_mkfs("0:", &opt, work, sizeof work), FR_OK);
        ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
    }
    void TearDown() override {
        f_unmount("0:");
        VolToPart[0] = {0, 1};
    }
    TestDisk disk{GetParam() == FM_FAT32 ? 140000U : 30000U};
    FATFS volume;
};

TEST_P(Api, OpenModesAndTheirResults) {
    FIL f;
    EXPECT_EQ(f_open(&f, "0:/none.txt", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(&f, "0:/no/none.txt", FA_READ), FR_NO_PATH);
    EXPECT_EQ(f_open(&f, "0:/no/none.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_NO_PATH);
    ASSERT_EQ(write_file("0:/file.txt", "0123456789"), FR_OK);
    EXPECT_EQ(f_open(&f, "0:/FILE.TXT", FA_WRITE | FA_CREATE_NEW), FR_EXIST);
    // Append positions at the end.
    ASSERT_EQ(f_open(&f, "0:/File.txt", FA_READ | FA_WRITE | FA_OPEN_APPEND), FR_OK);
    EXPECT_EQ(f_tell(&f), 10U);
    UINT done = 0;
    ASSERT_EQ(f_write(&f, "ab", 2, &done), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    std::string content;
    ASSERT_EQ(read_file("0:/file.txt", &content), FR_OK);
    EXPECT_EQ(content, "0123456789ab");
    // Open-always keeps the content, create-always empties it.
    ASSERT_EQ(f_open(&f, "0:/file.txt", FA_WRITE | FA_OPEN_ALWAYS), FR_OK);
    EXPECT_EQ(f_size(&f), 12U);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_open(&f, "0:/file.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    EXPECT_EQ(f_size(&f), 0U);
    // A file open for writing only refuses reads, and the other way round.
    char buf[4];
    EXPECT_EQ(f_read(&f, buf, 4, &done), FR_DENIED);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_open(&f, "0:/file.txt", FA_READ), FR_OK);
    EXPECT_EQ(f_write(&f, "x", 1, &done), FR_DENIED);
    ASSERT_EQ(f_close(&f), FR_OK);
    // A closed file is no longer an object.
    EXPECT_EQ(f_read(&f, buf, 4, &done), FR_INVALID_OBJECT);
    // Folders are not files.
    ASSERT_EQ(f_mkdir("0:/dir"), FR_OK);
    EXPECT_EQ(f_open(&f, "0:/dir", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(&f, "0:/dir", FA_WRITE | FA_OPEN_ALWAYS), FR_DENIED);
}

TEST_P(Api, NamesAndPaths) {
    struct Case {
        const char* path;
        FRESULT stat;
    };
    ASSERT_EQ(f_mkdir("0:/Folder"), FR_OK);
    ASSERT_EQ(write_file("0:/Folder/Mixed Case Name.Txt", "x"), FR_OK);
    const Case cases[] = {
        {"0:/folder/mixed case name.txt", FR_OK}, // letter case is ignored
        {"0://FOLDER//MIXED CASE NAME.TXT", FR_OK}, // repeated separators are one
        {"/Folder/Mixed Case Name.Txt", FR_OK}, // no volume: volume 0
        {"0:/Folder/Mixed Case Name.Txt/", FR_OK},
        {"0:/Folder/missing", FR_NO_FILE},
        {"0:/missing/file", FR_NO_PATH},
        {"0:/Folder/Mixed Case Name.Txt/below", FR_NO_PATH},
        {"0:/", FR_INVALID_NAME}, // the root has no entry
        {"0:/a*b", FR_INVALID_NAME},
        {"0:/a?b", FR_INVALID_NAME},
        {"0:/a\x01" "b", FR_INVALID_NAME},
        {"0:/.", FR_INVALID_NAME},
        {"0:/Folder/..", FR_INVALID_NAME},
        {"0:/\xff\xfe", FR_INVALID_NAME}, // not UTF-8
        {"9:/x", FR_INVALID_DRIVE},
        {"1:/x", FR_NOT_ENABLED},
    };
    for(const Case& c : cases) {
        FILINFO info;
        EXPECT_EQ(f_stat(c.path, &info), c.stat) << c.path;
    }
    FILINFO info;
    ASSERT_EQ(f_stat("0:/FOLDER/mixed case name.TXT", &info), FR_OK);
    EXPECT_STREQ(info.fname, "Mixed Case Name.Txt"); // the spelling it was made with
    EXPECT_EQ(info.fsize, 1U);
    EXPECT_EQ(info.fdate, (WORD)(get_fattime() >> 16));
    std::string long_name(255, 'n');
    EXPECT_EQ(write_file("0:/" + long_name, "x"), FR_OK);
    EXPECT_EQ(write_file("0:/" + long_name + "n", "x"), FR_INVALID_NAME);
    // Short names keep their letter case through the lower-case flags.
    ASSERT_EQ(write_file("0:/lower.txt", ""), FR_OK);
    ASSERT_EQ(f_stat("0:/LOWER.TXT", &info), FR_OK);
    EXPECT_STREQ(info.fname, "lower.txt");
}

TEST_P(Api, DirectoriesReadToTheirEndAndRewind) {
    ASSERT_EQ(f_mkdir("0:/d"), FR_OK);
    for(int i = 0; i < 40; i++) ASSERT_EQ(write_file("0:/d/entry " + std::to_string(i), ""), FR_OK);
    ASSERT_EQ(f_mkdir("0:/d/sub"), FR_OK);
    EXPECT_EQ(f_mkdir("0:/d/sub"), FR_EXIST);
    DIR dir;
    EXPECT_EQ(f_opendir(&dir, "0:/d/entry 1"), FR_NO_PATH);
    EXPECT_EQ(f_opendir(&dir, "0:/e"), FR_NO_PATH);
    ASSERT_EQ(f_opendir(&dir, "0:/d"), FR_OK);
    FILINFO info;
    int n = 0;
    int dirs = 0;
    while(f_readdir(&dir, &info) == FR_OK && info.fname[0]) {
        n++;
        if(info.fattrib & AM_DIR) dirs++;
    }
    EXPECT_EQ(n, 41); // no "." and ".."
    EXPECT_EQ(dirs, 1);
    EXPECT_EQ(f_readdir(&dir, &info), FR_OK); // past the end: still the end
    EXPECT_EQ(info.fname[0], '\0');
    ASSERT_EQ(f_readdir(&dir, nullptr), FR_OK);
    ASSERT_EQ(f_readdir(&dir, &info), FR_OK);
    EXPECT_NE(info.fname[0], '\0');
    ASSERT_EQ(f_closedir(&dir), FR_OK);
    EXPECT_EQ(f_readdir(&dir, &info), FR_INVALID_OBJECT);
    EXPECT_EQ(f_unlink("0:/d"), FR_DENIED); // not empty
    EXPECT_EQ(f_unlink("0:/"), FR_INVALID_NAME);
}

// A transfer over clusters that follow each other on the disk is one disk
// transfer; over a fragmented file it follows the chain and keeps the data.
TEST_P(Api, LargeTransfersSpanClustersThatFollowEachOther) {
    const UINT cluster = volume.csize * 512U;
    std::string pieces[2];
    FIL a, b;
    ASSERT_EQ(f_open(&a, "0:/a.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_open(&b, "0:/b.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    // Written a cluster at a time in turns, a and b lie in every other cluster.
    for(int i = 0; i < 6; i++) {
        for(int k = 0; k < 2; k++) {
            std::string piece(cluster, (char)('a' + k + 2 * i));
            UINT done = 0;
            ASSERT_EQ(f_write(k ? &b : &a, piece.data(), cluster, &done), FR_OK);
            pieces[k] += piece;
        }
    }
    ASSERT_EQ(f_close(&a), FR_OK);
    ASSERT_EQ(f_close(&b), FR_OK);
    // A new file of eight clusters in one call: one disk write.
    std::string whole(8 * cluster, '\0');
    for(size_t i = 0; i < whole.size(); i++) whole[i] = (char)(i * 7 + i / 512);
    FIL c;
    ASSERT_EQ(f_open(&c, "0:/c.bin", FA_WRITE | FA_READ | FA_CREATE_ALWAYS), FR_OK);
    UINT done = 0;
    const uint64_t writes = disk.write_calls;
    ASSERT_EQ(f_write(&c, whole.data(), (UINT)whole.size(), &done), FR_OK);
    EXPECT_EQ(done, whole.size());
    EXPECT_EQ(disk.write_calls - writes, 1U);
    ASSERT_EQ(f_lseek(&c, 0), FR_OK);
    std::string back(whole.size(), '\0');
    const uint64_t reads = disk.read_calls;
    ASSERT_EQ(f_read(&c, back.data(), (UINT)back.size(), &done), FR_OK);
    EXPECT_EQ(disk.read_calls - reads, 1U);
    EXPECT_EQ(back, whole);
    ASSERT_EQ(f_close(&c), FR_OK);
    // Over the fragmented file, from the middle of a cluster across four.
    ASSERT_EQ(f_open(&a, "0:/a.bin", FA_WRITE | FA_READ), FR_OK);
    ASSERT_EQ(f_lseek(&a, cluster / 2), FR_OK);
    ASSERT_EQ(f_write(&a, whole.data(), 4 * cluster, &done), FR_OK);
    pieces[0].replace(cluster / 2, 4 * cluster, whole, 0, 4 * cluster);
    ASSERT_EQ(f_close(&a), FR_OK);
    for(int k = 0; k < 2; k++) {
        std::string content;
        ASSERT_EQ(read_file(k ? "0:/b.bin" : "0:/a.bin", &content), FR_OK);
        EXPECT_TRUE(content == pieces[k]) << "file " << k;
    }
}

TEST_P(Api, SeekingPastTheEndGrowsWithZerosAndTruncateCuts) {
    FIL f;
    ASSERT_EQ(f_open(&f, "0:/grow.bin", FA_READ | FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    UINT done = 0;
    ASSERT_EQ(f_write(&f, "abc", 3, &done), FR_OK);
    ASSERT_EQ(f_lseek(&f, 70000), FR_OK);
    EXPECT_EQ(f_size(&f), 70000U);
    ASSERT_EQ(f_write(&f, "z", 1, &done), FR_OK);
    ASSERT_EQ(f_lseek(&f, 40000), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    EXPECT_EQ(f_size(&f), 40000U);
    ASSERT_EQ(f_close(&f), FR_OK);
    std::string content;
    ASSERT_EQ(read_file("0:/grow.bin", &content), FR_OK);
    EXPECT_EQ(content, std::string("abc") + std::string(40000 - 3, '\0'));
    // Read-only: a seek past the end stops at the end.
    ASSERT_EQ(f_open(&f, "0:/grow.bin", FA_READ), FR_OK);
    ASSERT_EQ(f_lseek(&f, 90000), FR_OK);
    EXPECT_EQ(f_tell(&f), 40000U);
    EXPECT_TRUE(f_eof(&f));
    ASSERT_EQ(f_close(&f), FR_OK);
}

TEST_P(Api, AFullVolumeStoresWhatFitsAndFreesItAgain) {
    DWORD free_before = 0;
    FATFS* fs = nullptr;
    ASSERT_EQ(f_getfree("0:", &free_before, &fs), FR_OK);
    EXPECT_EQ(fs, &volume);
    FIL f;
    ASSERT_EQ(f_open(&f, "0:/fill", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    const std::string chunk = pattern(65536, 1);
    UINT done = 0;
    uint64_t total = 0;
    do {
        ASSERT_EQ(f_write(&f, chunk.data(), (UINT)chunk.size(), &done), FR_OK);
        total += done;
    } while(done == chunk.size());
    ASSERT_EQ(f_close(&f), FR_OK);
    const uint64_t cluster = (uint64_t)volume.csize * 512;
    EXPECT_EQ(total, (uint64_t)free_before * cluster);
    DWORD free_now = 1;
    ASSERT_EQ(f_getfree("0:", &free_now, &fs), FR_OK);
    EXPECT_EQ(free_now, 0U);
    EXPECT_EQ(f_mkdir("0:/more"), FR_DENIED);
    ASSERT_EQ(f_unlink("0:/fill"), FR_OK);
    ASSERT_EQ(f_getfree("0:", &free_now, &fs), FR_OK);
    EXPECT_EQ(free_now, free_before);
    // Counted again from the volume after a remount.
    ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
    ASSERT_EQ(f_getfree("0:", &free_now, &fs), FR_OK);
    EXPECT_EQ(free_now, free_before);
}

TEST_P(Api, LabelsAreSetReadAndRemoved) {
    char label[34];
    DWORD serial = 0;
    ASSERT_EQ(f_getlabel("0:", label, &serial), FR_OK);
    EXPECT_STREQ(label, "");
    EXPECT_EQ(serial, get_fattime());
    ASSERT_EQ(f_setlabel("0:Card One"), FR_OK);
    ASSERT_EQ(f_getlabel("0:", label, nullptr), FR_OK);
    EXPECT_STREQ(label, GetParam() == FM_EXFAT ? "Card One" : "CARD ONE");
    EXPECT_EQ(f_setlabel("0:twelve chars"), FR_INVALID_NAME);
    EXPECT_EQ(f_setlabel("0:a*b"), FR_INVALID_NAME);
    ASSERT_EQ(f_setlabel("0:"), FR_OK);
    ASSERT_EQ(f_getlabel("0:", label, nullptr), FR_OK);
    EXPECT_STREQ(label, "");
    // The label is not an entry of the root.
    ASSERT_EQ(f_setlabel("0:Again"), FR_OK);
    DIR dir;
    FILINFO info;
    ASSERT_EQ(f_opendir(&dir, "0:/"), FR_OK);
    ASSERT_EQ(f_readdir(&dir, &info), FR_OK);
    EXPECT_EQ(info.fname[0], '\0');
    f_closedir(&dir);
}

// Long names with a common start get numbered short names; the number is
// found in one pass over the folder, so a new name costs reads in
// proportion to the folder, not to the names already numbered; a number
// set free is taken again.
TEST_P(Api, NumberedShortNamesComeFromOnePassOverTheFolder) {
    if(GetParam() == FM_EXFAT) GTEST_SKIP() << "exFAT has no short names";
    ASSERT_EQ(f_mkdir("0:/d"), FR_OK);
    const auto name = [](int i) { return "0:/d/a long common start " + std::to_string(i) + ".txt"; };
    constexpr int kFiles = 400;
    for(int i = 1; i <= kFiles; i++) ASSERT_EQ(write_file(name(i), ""), FR_OK) << i;
    FILINFO info;
    ASSERT_EQ(f_stat(name(kFiles).c_str(), &info), FR_OK);
    EXPECT_STREQ(info.altname, "ALON~400.TXT");
    // The folder's sectors: three entries a name.
    const uint64_t folder_sectors = (uint64_t)(kFiles * 3 + 2) * 32 / 512 + 1;
    const uint64_t reads = disk.reads;
    ASSERT_EQ(write_file(name(kFiles + 1), ""), FR_OK);
    EXPECT_LE(disk.reads - reads, 4 * folder_sectors);
    ASSERT_EQ(f_unlink(name(7).c_str()), FR_OK);
    ASSERT_EQ(write_file("0:/d/a long common start again.txt", ""), FR_OK);
    ASSERT_EQ(f_stat("0:/d/a long common start again.txt", &info), FR_OK);
    EXPECT_STREQ(info.altname, "ALONGC~7.TXT");
}

// A new entry in a large folder is looked for from the folder's first free
// entry, not from its start: creating costs one pass over the folder (the
// look for the name), and an entry removed before that point is taken
// again first.
TEST_P(Api, NewEntriesInALargeFolderStartAtItsFirstFreeOne) {
    ASSERT_EQ(f_mkdir("0:/d"), FR_OK);
    const auto name = [](int i) { return "0:/d/f" + std::to_string(i) + ".txt"; };
    constexpr int kFiles = 600;
    for(int i = 0; i < kFiles; i++) ASSERT_EQ(write_file(name(i), ""), FR_OK) << i;
    const uint64_t entries = GetParam() == FM_EXFAT ? 3 : 1;
    const uint64_t folder_sectors = kFiles * entries * 32 / 512 + 1;
    const uint64_t reads = disk.reads;
    ASSERT_EQ(write_file(name(kFiles), ""), FR_OK);
    EXPECT_LE(disk.reads - reads, folder_sectors + folder_sectors / 4);
    // The place of a removed file is the next new one's.
    ASSERT_EQ(f_unlink(name(250).c_str()), FR_OK);
    ASSERT_EQ(write_file("0:/d/late.txt", ""), FR_OK);
    DIR dir;
    FILINFO info;
    ASSERT_EQ(f_opendir(&dir, "0:/d"), FR_OK);
    std::vector<std::string> order;
    while(f_readdir(&dir, &info) == FR_OK && info.fname[0]) order.push_back(info.fname);
    f_closedir(&dir);
    ASSERT_EQ(order.size(), (size_t)kFiles + 1);
    EXPECT_EQ(order[250], "late.txt");
    EXPECT_EQ(order.back(), "f600.txt");
}

INSTANTIATE_TEST_SUITE_P(Formats, Api, ::testing::Values(FM_FAT, FM_FAT32, FM_EXFAT), [](const auto& info) {
    return std::string(info.param == FM_FAT ? "fat" : info.param == FM_FAT32 ? "fat32" : "exfat");
});

TEST(ApiRoot, AFullFixedRootRefusesNewEntries) {
    TestDisk disk(8000);
    VolToPart[0] = {0, 0};
    test_disk_attach(&disk);
    BYTE work[512];
    const MKFS_PARM opt = {FM_FAT | FM_SFD, 0, 0, 16, 0};
    ASSERT_EQ(f_mkfs("0:", &opt, work, sizeof work), FR_OK);
    FATFS volume;
    ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
    for(int i = 0; i < 16; i++) ASSERT_EQ(write_file("0:/F" + std::to_string(i), ""), FR_OK);
    EXPECT_EQ(write_file("0:/F16", ""), FR_DENIED);
    EXPECT_EQ(f_mkdir("0:/D"), FR_DENIED);
    ASSERT_EQ(f_mkdir("0:/F0/D"), FR_NO_PATH);
    ASSERT_EQ(f_unlink("0:/F3"), FR_OK);
    EXPECT_EQ(write_file("0:/F16", ""), FR_OK);
    f_unmount("0:");
    VolToPart[0] = {0, 1};
}

TEST(ApiDisk, ADeadOrFailingDiskIsReported) {
    TestDisk disk(30000);
    VolToPart[0] = {0, 0};
    test_disk_attach(&disk);
    BYTE work[512];
    FATFS volume;
    // No filesystem yet.
    ASSERT_EQ(f_mount(&volume, "0:", 0), FR_OK); // registered only
    FILINFO info;
    EXPECT_EQ(f_stat("0:/x", &info), FR_NO_FILESYSTEM);
    const MKFS_PARM opt = {FM_FAT | FM_SFD, 0, 0, 0, 0};
    ASSERT_EQ(f_mkfs("0:", &opt, work, sizeof work), FR_OK);
    ASSERT_EQ(write_file("0:/data", pattern(20000, 3)), FR_OK);
    // A drive that does not work.
    disk.alive = false;
    EXPECT_EQ(f_mount(&volume, "0:", 1), FR_NOT_READY);
    EXPECT_EQ(f_mkfs("0:", &opt, work, sizeof work), FR_NOT_READY);
    disk.alive = true;
    ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
    // A drive that fails in the middle of a transfer.
    FIL f;
    ASSERT_EQ(f_open(&f, "0:/data", FA_READ), FR_OK);
    disk.fail_after = 0;
    char buf[4096];
    UINT done = 1;
    EXPECT_EQ(f_read(&f, buf, sizeof buf, &done), FR_DISK_ERR);
    EXPECT_EQ(done, 0U);
    disk.fail_after = -1;
    EXPECT_EQ(f_read(&f, buf, sizeof buf, &done), FR_DISK_ERR); // the file stays stopped
    f_close(&f);
    f_unmount("0:");
    VolToPart[0] = {0, 1};
}

TEST(ApiPartitions, TwoVolumesOnTwoPartitions) {
    TestDisk disk(200000);
    test_disk_attach(&disk);
    VolToPart[0] = {0, 1};
    VolToPart[1] = {0, 2};
    BYTE work[512];
    const LBA_t sizes[4] = {60000, 200000, 0, 0}; // the second is cut at the end of the drive
    ASSERT_EQ(f_fdisk(0, sizes, work), FR_OK);
    const MKFS_PARM fat = {FM_FAT, 0, 0, 0, 0};
    const MKFS_PARM exfat = {FM_EXFAT, 0, 0, 0, 0};
    ASSERT_EQ(f_mkfs("0:", &fat, work, sizeof work), FR_OK);
    ASSERT_EQ(f_mkfs("1:", &exfat, work, sizeof work), FR_OK);
    FATFS v0;
    FATFS v1;
    ASSERT_EQ(f_mount(&v0, "0:", 1), FR_OK);
    ASSERT_EQ(f_mount(&v1, "1:", 1), FR_OK);
    EXPECT_EQ(v0.fs_type, FS_FAT16);
    EXPECT_EQ(v1.fs_type, FS_EXFAT);
    ASSERT_EQ(write_file("0:/same name", "zero"), FR_OK);
    ASSERT_EQ(write_file("1:/same name", "one"), FR_OK);
    std::string a;
    std::string b;
    ASSERT_EQ(read_file("0:/same name", &a), FR_OK);
    ASSERT_EQ(read_file("1:/same name", &b), FR_OK);
    EXPECT_EQ(a, "zero");
    EXPECT_EQ(b, "one");
    uint8_t mbr[512];
    disk.read(0, mbr);
    EXPECT_EQ(mbr[446 + 4], 0x04); // the type follows the filesystem: FAT16 below 32 MiB
    EXPECT_EQ(mbr[462 + 4], 0x07);
    const uint32_t start2 = mbr[462 + 8] | mbr[462 + 9] << 8 | mbr[462 + 10] << 16 | (uint32_t)mbr[462 + 11] << 24;
    const uint32_t size2 = mbr[462 + 12] | mbr[462 + 13] << 8 | mbr[462 + 14] << 16 | (uint32_t)mbr[462 + 15] << 24;
    EXPECT_EQ(start2, FF_PART_START + 60000);
    EXPECT_EQ(start2 + size2, 200000U);
    f_unmount("0:");
    f_unmount("1:");
}

} // namespace
} // namespace fatfs_test
