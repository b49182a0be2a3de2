// exFAT names are hashed and compared upper-cased by the volume's own
// up-case table: on our volumes, on those of mkfs.exfat and on one whose
// table folds ASCII letters only, names beyond Latin-1 written by us pass
// fsck.exfat and are found by the letter case the table gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "test_disk.h"
#include "test_tree.h"

namespace fatfs_test {
namespace {

uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}
void put_le32(uint8_t* p, uint32_t v) {
    for(int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// Replaces the volume's up-case table by one that folds 'a'..'z' only (the
// new table fits in the old one's first cluster).
void fold_ascii_only(TestDisk& disk) {
    uint8_t boot[512];
    disk.read(0, boot);
    const uint32_t heap = le32(boot + 88);
    const uint32_t spc = 1U << boot[109];
    const auto cluster_sector = [&](uint32_t c) { return heap + (uint64_t)(c - 2) * spc; };
    std::vector<uint16_t> words = {0xFFFF, 0x61};
    for(uint16_t c = 'a'; c <= 'z'; c++) words.push_back((uint16_t)(c - 0x20));
    words.push_back(0xFFFF);
    words.push_back((uint16_t)(0x10000 - 0x7B));
    uint8_t table[512] = {};
    uint32_t sum = 0;
    for(size_t i = 0; i < words.size() * 2; i++) {
        table[i] = (uint8_t)(words[i / 2] >> (8 * (i % 2)));
        sum = ((sum & 1) ? 0x80000000U : 0U) + (sum >> 1) + table[i];
    }
    const uint64_t root = cluster_sector(le32(boot + 96));
    for(uint32_t s = 0; s < spc; s++) {
        uint8_t dir[512];
        disk.read(root + s, dir);
        for(int e = 0; e < 512; e += 32) {
            if(dir[e] != 0x82) continue;
            disk.write(cluster_sector(le32(dir + e + 20)), table);
            put_le32(dir + e + 4, sum);
            put_le32(dir + e + 24, (uint32_t)(words.size() * 2));
            put_le32(dir + e + 28, 0);
            disk.write(root + s, dir);
            return;
        }
    }
    FAIL() << "no up-case table";
}

struct VolumeCase {
    const char* name;
    bool ours; // made by f_mkfs, else by mkfs.exfat
    bool ascii_only; // its table folds ASCII letters only
};

class UpcaseTable : public ::testing::TestWithParam<VolumeCase> {
protected:
    void SetUp() override {
        folder = make_temp_folder(std::string("upcase_") + GetParam().name);
        image = folder + "/volume.img";
        VolToPart[0] = {0, 0};
        if(GetParam().ours) {
            test_disk_attach(&disk);
            BYTE work[512];
            const MKFS_PARM opt = {FM_EXFAT | FM_SFD, 0, 0, 0, 0};
            ASSERT_EQ(f_mkfs("0:", &opt, work, sizeof work), FR_OK);
        } else {
            std::string log;
            ASSERT_EQ(run_command("truncate -s 16M '" + image + "' && mkfs.exfat '" + image + "'", &log), 0) << log;
            disk.load(image);
            test_disk_attach(&disk);
        }
        if(GetParam().ascii_only) {
            ASSERT_NO_FATAL_FAILURE(fold_ascii_only(disk));
        }
    }
    void TearDown() override {
        f_unmount("0:");
        VolToPart[0] = {0, 1};
        std::filesystem::remove_all(folder);
    }
    TestDisk disk{32768};
    std::string folder;
    std::string image;
};

TEST_P(UpcaseTable, NamesHashAndCompareByTheVolumesTable) {
    struct Name {
        const char* written;
        const char* other_case; // the same name in capitals by the standard table
    };
    const Name names[] = {
        {"ά.txt", "Ά.TXT"},
        {"ґ.txt", "Ґ.TXT"},
        {"Tiếng Việt.txt", "TIẾNG VIỆT.TXT"},
        {"ǆemal.txt", "ǄEMAL.TXT"},
        {"plain.txt", "PLAIN.TXT"},
    };
    FATFS volume;
    ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
    for(const Name& name : names) ASSERT_EQ(write_file(std::string("0:/") + name.written, name.written), FR_OK) << name.written;
    for(const Name& name : names) {
        SCOPED_TRACE(name.written);
        std::string content;
        EXPECT_EQ(read_file(std::string("0:/") + name.written, &content), FR_OK);
        EXPECT_EQ(content, name.written);
        // Beyond ASCII the capitals are the same name only where the table says so.
        const bool ascii = std::string(name.written) == "plain.txt";
        const FRESULT found = read_file(std::string("0:/") + name.other_case, &content);
        EXPECT_EQ(found, GetParam().ascii_only && !ascii ? FR_NO_FILE : FR_OK);
    }
    f_unmount("0:");
    disk.save(image);
    std::string log;
    EXPECT_EQ(run_command("fsck.exfat -n '" + image + "'", &log), 0) << log;
}

INSTANTIATE_TEST_SUITE_P(Volumes, UpcaseTable,
    ::testing::Values(VolumeCase{"ours", true, false}, VolumeCase{"mkfs_exfat", false, false},
        VolumeCase{"ascii_table", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace fatfs_test
