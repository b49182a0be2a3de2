// The SD card backend on the desktop board: our FAT layer over the card
// driver and the card model, partitioned, formatted and used through the
// backend's operations, checked against sfdisk and fsck.exfat.
#include <gtest/gtest.h>

#include <cstring>

#include "board/tests/sdmmc_test_support.h"
#include "services/storage/storages/storage_ext.h"
#include "vora/core/memmgr.h"
#include "vora/core/vora_string.h"

namespace {

using sdmmc_test::CardSlot;

constexpr uint64_t kSector = 512;

// Card model options with only the capacity set, in bytes: sectors times 512, so 2 * 524288
// sectors gives a 512 MiB card.
host::SdmmcCardOptions card_of(uint64_t sectors) {
    host::SdmmcCardOptions options;
    options.capacity = sectors * kSector;
    return options;
}

// Runs the command through the shell with stderr merged into stdout and returns everything it
// printed, read in 4096-byte chunks. The exit status is dropped, so callers that need it echo
// rc=$? themselves. If popen fails, the result is empty.
std::string command_output(const std::string& command) {
    std::string text;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char chunk[4096];
    size_t n;
    while(pipe && (n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    if(pipe) pclose(pipe);
    return text;
}

// Both storages of the card, as the service keeps them.
struct Storages {
    StorageData bkp = {};
    StorageData ext = {};
    // Drive 0 is the backup partition and drive 1 the user partition, and their prefixes are
    // checked as 0:/ and 1:/. Initialising does not mount: each test partitions and mounts
    // explicitly afterwards.
    Storages() {
        storage_ext_init(&bkp, 0);
        storage_ext_init(&ext, 1);
    }
};

// A handle with its registry entry, as the service makes it before an open.
struct Handle {
    File file = {};
    StorageData* storage;
    // Registers the file under its service path, with the given id and read-write access, before
    // the backend open. The temporary path string is freed straight after registering.
    Handle(StorageData* s, const char* path, uint32_t id) : storage(s) {
        VoraString* p = vora_string_alloc_set_str(path);
        storage_file_registry_add(storage, &file, id, p, FSAM_READ_WRITE);
        vora_string_free(p);
    }
    // Each test block makes its own Handle, so the entry is removed when the block ends, before
    // the next id is used.
    ~Handle() { storage_file_registry_remove(storage, &file); }
};

// The card size is chosen so the user partition fills the rest of the card exactly. The backup
// partition starts at sector 2048 and takes 524288 sectors, so the user partition starts at 526336
// and gets 15523840 - 526336 = 14997504 sectors.
TEST(StorageExt, PartitionsTheCardIntoBackupAndUserPartitionEndingWithTheCard) {
    const uint64_t card_sectors = 15523840;
    CardSlot slot(card_of(card_sectors));
    ASSERT_TRUE(slot.inserted);
    uint64_t ext_total = 0;
    sdmmc_test::run([&] {
        Storages s;
        EXPECT_STREQ(s.bkp.fs_api->storage.prefix(&s.bkp), "0:/");
        EXPECT_STREQ(s.ext.fs_api->storage.prefix(&s.ext), "1:/");
        ASSERT_EQ(storage_ext_mk_partititons(), FSE_OK);
        ASSERT_EQ(storage_ext_mount(&s.bkp), FSE_OK);
        ASSERT_EQ(storage_ext_mount(&s.ext), FSE_OK);
        EXPECT_EQ(s.bkp.status, StorageStatusOK);
        uint64_t free_space = 0;
        EXPECT_EQ(s.ext.fs_api->common.fs_info(&s.ext, "/ext", &ext_total, &free_space), FSE_OK);
        EXPECT_LE(free_space, ext_total);
        SDInfo info;
        EXPECT_EQ(sd_card_info(&s.ext, &info), FSE_OK);
        EXPECT_EQ(info.fs_type, FST_EXFAT);
        EXPECT_EQ(info.cluster_size, 64);
        // kb_total is expected in whole units of 512 KiB: ext_total is turned into sectors,
        // divided by 1024 and scaled back by 512, so any remainder under 1024 sectors is dropped.
        EXPECT_EQ(info.kb_total, (uint32_t)(ext_total / kSector / 1024 * 512));
        EXPECT_STREQ(info.product_name, "VCARD");
        EXPECT_EQ(info.manufacturing_year, 2024);
    });
    // More than 4 GiB: the sizes are computed in 64 bits.
    EXPECT_GT(ext_total, 7000ULL << 20);
    // The partition spans 14997504 * 512 bytes, exactly 7323 MiB, so the bound above leaves room
    // for filesystem overhead. sfdisk --dump prints one line per partition with start and size in
    // sectors, and the expected lines pin both partitions, including sfdisk's padding.
    const std::string dump = command_output("sfdisk --dump '" + slot.image.string() + "'");
    EXPECT_NE(dump.find("start=        2048, size=      524288, type=7"), std::string::npos) << dump;
    EXPECT_NE(dump.find("start=      526336, size=    14997504, type=7"), std::string::npos) << dump;
    EXPECT_EQ(526336ULL + 14997504ULL, card_sectors);
}

TEST(StorageExt, RefusesACardTooSmallForBothPartitions) {
    // Room for the 2048 leading sectors and the backup partition, with only 1024 sectors to spare,
    // so partitioning must refuse.
    CardSlot slot(card_of(524288 + 2048 + 1024));
    const auto run = sdmmc_test::run([&] {
        Storages s;
        EXPECT_EQ(storage_ext_mk_partititons(), FSE_INVALID_PARAMETER);
    });
    // The refusal is also logged on the board console that run returns.
    EXPECT_NE(run.console.find("card too small for partitions"), std::string::npos);
    EXPECT_EQ(slot.image_bytes(510, 2), std::vector<uint8_t>({0, 0})); // no partition table written
}

// Each test in this fixture gets a fresh card of 2 * 524288 sectors; SetUp stops the test if the
// slot reports no card.
class StorageExtFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(slot.inserted); }
    CardSlot slot{card_of(2 * 524288)};
};

TEST_F(StorageExtFiles, BehavesAsTheServiceExpects) {
    sdmmc_test::run([&] {
        Storages s;
        ASSERT_EQ(storage_ext_mk_partititons(), FSE_OK);
        ASSERT_EQ(storage_ext_mount(&s.ext), FSE_OK);
        const FS_Api* api = s.ext.fs_api;
        void* ctx = &s.ext;
        {
            Handle h(&s.ext, "/ext/log.txt", 1);
            ASSERT_TRUE(api->file.open(ctx, &h.file, "1://log.txt", FSAM_WRITE, FSOM_CREATE_ALWAYS));
            EXPECT_EQ(api->file.write(ctx, &h.file, "hello", 5), 5U);
            EXPECT_TRUE(api->file.close(ctx, &h.file));
        }
        {
            Handle h(&s.ext, "/ext/log.txt", 2);
            // After the append open the position is at the end (5). Writing gives hello world (11
            // bytes). A seek to 2 from the start and then 4 forward lands on 6, so the read
            // returns the last 5 bytes. Seeking to 5 and truncating leaves hello.
            ASSERT_TRUE(api->file.open(ctx, &h.file, "1://log.txt", FSAM_READ_WRITE, FSOM_OPEN_APPEND));
            EXPECT_EQ(api->file.tell(ctx, &h.file), 5U);
            EXPECT_TRUE(api->file.eof(ctx, &h.file));
            EXPECT_EQ(api->file.write(ctx, &h.file, " world", 6), 6U);
            EXPECT_TRUE(api->file.seek(ctx, &h.file, 2, true));
            EXPECT_TRUE(api->file.seek(ctx, &h.file, 4, false));
            char buf[16] = {};
            EXPECT_EQ(api->file.read(ctx, &h.file, buf, sizeof buf), 5U);
            EXPECT_STREQ(buf, "world");
            EXPECT_TRUE(api->file.seek(ctx, &h.file, 5, true));
            EXPECT_TRUE(api->file.truncate(ctx, &h.file));
            EXPECT_EQ(api->file.size(ctx, &h.file), 5U);
            EXPECT_TRUE(api->file.close(ctx, &h.file));
        }
        {
            Handle h(&s.ext, "/ext/log.txt", 3);
            // Names match without regard to case, so LOG.TXT finds log.txt and CREATE_NEW fails
            // with the mapped error, while internal_error_id keeps the FAT layer's own code.
            EXPECT_FALSE(api->file.open(ctx, &h.file, "1://LOG.TXT", FSAM_WRITE, FSOM_CREATE_NEW));
            EXPECT_EQ(h.file.error_id, FSE_EXIST);
            EXPECT_EQ(h.file.internal_error_id, FR_EXIST);
            EXPECT_FALSE(api->file.close(ctx, &h.file)); // the open failed: nothing to close
            EXPECT_EQ(h.file.error_id, FSE_INVALID_PARAMETER);
        }
        FileInfo info;
        // Stat also ignores case. A missing name and a missing folder on the way both give
        // FSE_NOT_EXIST, and a ? in the name gives FSE_INVALID_NAME.
        EXPECT_EQ(api->common.stat(ctx, "1://Log.Txt", &info), FSE_OK);
        EXPECT_EQ(info.size, 5U);
        EXPECT_EQ(info.flags, 0);
        EXPECT_EQ(api->common.stat(ctx, "1://missing", &info), FSE_NOT_EXIST);
        EXPECT_EQ(api->common.stat(ctx, "1://no/such/file", &info), FSE_NOT_EXIST);
        EXPECT_EQ(api->common.stat(ctx, "1://bad?name", &info), FSE_INVALID_NAME);
        EXPECT_EQ(api->common.mkdir(ctx, "1://dir"), FSE_OK);
        EXPECT_EQ(api->common.mkdir(ctx, "1://DIR"), FSE_EXIST);
        EXPECT_EQ(api->common.stat(ctx, "1://dir", &info), FSE_OK);
        EXPECT_EQ(info.flags, FSF_DIRECTORY);
        {
            // The directory lists log.txt before dir. The first read, with no room for the name,
            // still moves past log.txt; the second yields dir and the third runs off the end.
            Handle h(&s.ext, "/ext", 4);
            ASSERT_TRUE(api->dir.open(ctx, &h.file, "1:/"));
            char name[4] = "xyz";
            EXPECT_TRUE(api->dir.read(ctx, &h.file, &info, name, 0));
            EXPECT_STREQ(name, "xyz"); // no room: nothing copied
            EXPECT_TRUE(api->dir.read(ctx, &h.file, &info, name, sizeof name));
            EXPECT_STREQ(name, "dir");
            EXPECT_FALSE(api->dir.read(ctx, &h.file, &info, nullptr, 0));
            EXPECT_EQ(h.file.error_id, FSE_NOT_EXIST);
            EXPECT_TRUE(api->dir.rewind(ctx, &h.file));
            // After rewind the first entry comes again. info may be null, and a 3-byte buffer
            // holds two characters and the terminator.
            EXPECT_TRUE(api->dir.read(ctx, &h.file, nullptr, name, 3));
            EXPECT_STREQ(name, "lo"); // cut to the room given
            EXPECT_TRUE(api->dir.close(ctx, &h.file));
        }
        EXPECT_EQ(api->common.remove(ctx, "1://log.txt"), FSE_OK);
        EXPECT_EQ(api->common.remove(ctx, "1://log.txt"), FSE_NOT_EXIST);
        // Paths are compared without regard to case, and a longer name is not taken as equal to
        // its prefix.
        EXPECT_TRUE(api->common.equivalent_path("/ext/Update", "/ext/UPDATE"));
        EXPECT_FALSE(api->common.equivalent_path("/ext/Update", "/ext/Updates"));
        ASSERT_EQ(storage_ext_unmount(&s.ext), FSE_OK);
        EXPECT_EQ(s.ext.status, StorageStatusNotReady);
    });
    // The 512 MiB card leaves 1048576 - 526336 = 522240 sectors for the user partition.
    const std::string dump = command_output("sfdisk --dump '" + slot.image.string() + "'");
    EXPECT_NE(dump.find("start=      526336, size=      522240, type=7"), std::string::npos) << dump;
    const std::string part = slot.folder.string() + "/ext.img";
    // Copies the user partition out of the card image by its sector start and count, so fsck.exfat
    // can check it alone. -n keeps the check read-only, and rc=0 is its exit status.
    command_output("dd if='" + slot.image.string() + "' of='" + part + "' bs=512 skip=526336 count=522240 conv=sparse");
    const std::string fsck = command_output("fsck.exfat -n '" + part + "'; echo rc=$?");
    EXPECT_NE(fsck.find("rc=0"), std::string::npos) << fsck;
}

// Formatting the backup partition leaves the storage ready, as status OK shows; at 524288 sectors
// it comes out as FAT16 with 512-byte sectors.
TEST_F(StorageExtFiles, FormatsAVolumeWithTheCardLabel) {
    sdmmc_test::run([&] {
        Storages s;
        ASSERT_EQ(storage_ext_mk_partititons(), FSE_OK);
        // The unary plus compares and prints the codes as plain integers.
        EXPECT_EQ(+sd_format_card(&s.bkp), +FSE_OK);
        EXPECT_EQ(s.bkp.status, StorageStatusOK);
        SDInfo info;
        EXPECT_EQ(sd_card_info(&s.bkp, &info), FSE_OK);
        EXPECT_STREQ(info.label, "TAVRINE SD"); // a FAT label is upper case
        EXPECT_EQ(info.fs_type, FST_FAT16);
        EXPECT_EQ(info.sector_size, 512);
        // The identification fields come from the card model, since card_of sets only the
        // capacity.
        EXPECT_EQ(info.manufacturer_id, 0x1B);
        EXPECT_STREQ(info.oem_id, "VO");
    });
}

// Unlike the other tests, run gets false here, and the body calls storage_ext_init_bsp itself
// after checking the mount before it.
TEST(StorageExtDeadCard, MountIsNotReadyAndAFailingTransferIsInternal) {
    CardSlot slot(card_of(2 * 524288));
    const auto run = sdmmc_test::run(
        [&] {
            Storages s;
            // The card was never brought up.
            EXPECT_EQ(storage_ext_mount(&s.bkp), FSE_NOT_READY);
            ASSERT_EQ(storage_ext_init_bsp(), 0);
            ASSERT_EQ(storage_ext_mk_partititons(), FSE_OK);
            ASSERT_EQ(storage_ext_mount(&s.ext), FSE_OK);
            const FS_Api* api = s.ext.fs_api;
            Handle h(&s.ext, "/ext/data.bin", 1);
            ASSERT_TRUE(api->file.open(&s.ext, &h.file, "1://data.bin", FSAM_READ_WRITE, FSOM_CREATE_ALWAYS));
            // Transfers move by DMA: the data lives in the device's memory.
            uint8_t* data = (uint8_t*)vora_malloc(300);
            memset(data, 0x5A, 300);
            // The 300 bytes are written, synced and closed so the data is on the card before the
            // fault is set.
            EXPECT_EQ(api->file.write(&s.ext, &h.file, data, 300), 300U);
            EXPECT_TRUE(api->file.sync(&s.ext, &h.file));
            EXPECT_TRUE(api->file.close(&s.ext, &h.file));
            ASSERT_TRUE(api->file.open(&s.ext, &h.file, "1://data.bin", FSAM_READ, FSOM_OPEN_EXISTING));
            EXPECT_TRUE(api->file.seek(&s.ext, &h.file, 0, true));
            // From here the card model times out the data phase. The read returns 0 bytes, the
            // service error is FSE_INTERNAL and the FAT layer reports FR_DISK_ERR.
            host::sdmmc_card()->faults().data_timeout = true;
            EXPECT_EQ(api->file.read(&s.ext, &h.file, data, 300), 0U);
            EXPECT_EQ(h.file.error_id, FSE_INTERNAL);
            EXPECT_EQ(h.file.internal_error_id, FR_DISK_ERR);
            api->file.close(&s.ext, &h.file);
            vora_free(data);
            // The card is dead from then on.
            EXPECT_EQ(storage_ext_mount(&s.ext), FSE_NOT_READY);
        },
        false);
    // The console of the run holds a message mentioning the DMA operation.
    EXPECT_NE(run.console.find("DMA operation"), std::string::npos) << run.console;
}

} // namespace
