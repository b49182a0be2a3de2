// Power cuts between any two sector writes of everyday changes (a removal,
// a new file with a long name, a new folder, a truncation, a file written
// over): the drive then starts again, the layer mounts what the cut left
// and writes a new file, which takes any cluster the volume calls free.
// The standard checker must find the volume sound: no entry over free or
// shared clusters, no half-written entry, a right free count.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_disk.h"
#include "test_tree.h"

namespace fatfs_test {
namespace {

struct CutCase {
    const char* name;
    BYTE fmt;
    uint64_t sectors;
    const char* check; // the checker, given the image's path
};

// The changes a cut interrupts; their results do not matter once the
// power is gone.
void changes() {
    f_unlink("0:/old.bin");
    write_file("0:/a new file with a rather long name.bin", pattern(20000, 2), 3000);
    f_mkdir("0:/dir/sub");
    write_file("0:/dir/sub/x.txt", pattern(700, 3));
    FIL f;
    if(f_open(&f, "0:/keep.bin", FA_WRITE) == FR_OK) {
        f_lseek(&f, 1000);
        f_truncate(&f);
        f_close(&f);
    }
    write_file("0:/over.bin", pattern(6000, 4));
}

class PowerCut : public ::testing::TestWithParam<CutCase> {
protected:
    void SetUp() override {
        folder = make_temp_folder(std::string("cut_") + GetParam().name);
        VolToPart[0] = {0, 0};
        test_disk_attach(&disk);
        BYTE work[512];
        const MKFS_PARM opt = {(BYTE)(GetParam().fmt | FM_SFD), 0, 0, 0, 0};
        ASSERT_EQ(f_mkfs("0:", &opt, work, sizeof work), FR_OK);
        ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
        ASSERT_EQ(write_file("0:/keep.bin", pattern(9000, 5)), FR_OK);
        ASSERT_EQ(write_file("0:/old.bin", pattern(12000, 6)), FR_OK);
        ASSERT_EQ(write_file("0:/over.bin", pattern(15000, 7)), FR_OK);
        ASSERT_EQ(f_mkdir("0:/dir"), FR_OK);
        for(int i = 0; i < 30; i++) ASSERT_EQ(write_file("0:/dir/entry " + std::to_string(i), "x"), FR_OK);
        f_unmount("0:");
        before = disk.data;
    }
    void TearDown() override {
        f_unmount("0:");
        VolToPart[0] = {0, 1};
        std::filesystem::remove_all(folder);
    }

    TestDisk disk{GetParam().sectors};
    FATFS volume;
    std::string folder;
    decltype(TestDisk::data) before;
};

TEST_P(PowerCut, BetweenAnyTwoWritesLeavesASoundVolume) {
    ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
    const uint64_t start = disk.writes;
    changes();
    const uint64_t total = disk.writes - start;
    ASSERT_GT(total, 20u);
    for(uint64_t cut = 0; cut <= total; cut++) {
        SCOPED_TRACE("power cut after " + std::to_string(cut) + " of " + std::to_string(total) + " writes");
        disk.data = before;
        disk.alive = true;
        ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
        disk.writes_before_cut = (int64_t)cut;
        changes();
        // The next start.
        disk.writes_before_cut = -1;
        disk.alive = true;
        ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
        ASSERT_EQ(write_file("0:/after.bin", pattern(40000, 8)), FR_OK);
        std::string back;
        ASSERT_EQ(read_file("0:/after.bin", &back), FR_OK);
        EXPECT_EQ(back, pattern(40000, 8));
        f_unmount("0:");
        const std::string image = folder + "/volume.img";
        disk.save(image);
        std::string log;
        EXPECT_EQ(run_command(std::string(GetParam().check) + " '" + image + "'", &log), 0) << log;
        if(HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PowerCut,
    ::testing::Values(CutCase{"fat32", FM_FAT32, 140000, "fsck.fat -n"}, CutCase{"exfat", FM_EXFAT, 30000, "fsck.exfat -n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace fatfs_test
