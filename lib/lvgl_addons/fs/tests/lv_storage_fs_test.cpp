// The toolkit's file-system driver over the storage service on a desktop card.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lvgl.h"
#include "lvgl_addons/fs/lv_storage_fs.h"
#include "storage_fixture.h"

namespace {

using storage_test::CardFolder;
using storage_test::run_with_storage;

// Runs body inside the storage fixture with the toolkit started and the driver registered. It
// checks that the driver holds the same Storage the fixture handed out, and that the run stopped
// as requested, printing the console output otherwise.
void run(const std::function<void(Storage*)>& body) {
    auto result = run_with_storage([&](Storage* storage) {
        lv_init();
        lv_storage_driver_init();
        EXPECT_EQ(lv_storage_fs_driver.user_data, storage);
        body(storage);
        lv_deinit();
    });
    EXPECT_EQ(result.reason, host::StopReason::Requested) << result.console;
}

TEST(LvStorageFs, PathsReachStorageWithoutTheDriveLetterAndReadsGoThroughTheCache) {
    CardFolder card;
    card.insert();
    storage_test::write_host_file(card.ext() / "a.bin", "0123456789");
    run([](Storage*) {
        // The test expects a lettered and an unlettered path to open the same file through the
        // toolkit.
        for(const char* path : {"C:/ext/a.bin", "/ext/a.bin"}) {
            lv_fs_file_t f;
            ASSERT_EQ(lv_fs_open(&f, path, LV_FS_MODE_RD), LV_FS_RES_OK) << path;
            char buf[16] = {};
            uint32_t br = 0;
            EXPECT_EQ(lv_fs_read(&f, buf, 4, &br), LV_FS_RES_OK);
            EXPECT_EQ(std::string(buf, br), "0123");
            // After the 4-byte read the position is 4. Moving 2 from there gives 6, so the next
            // read returns "6789".
            EXPECT_EQ(lv_fs_seek(&f, 2, LV_FS_SEEK_CUR), LV_FS_RES_OK);
            // A short read at the end of the file is a success.
            EXPECT_EQ(lv_fs_read(&f, buf, 16, &br), LV_FS_RES_OK);
            EXPECT_EQ(std::string(buf, br), "6789");
            uint32_t pos = 0;
            EXPECT_EQ(lv_fs_tell(&f, &pos), LV_FS_RES_OK);
            // The short read leaves the position at the end of the 10-byte file.
            EXPECT_EQ(pos, 10u);
            EXPECT_EQ(lv_fs_close(&f), LV_FS_RES_OK);
        }
        lv_fs_file_t f;
        EXPECT_NE(lv_fs_open(&f, "C:/ext/missing.bin", LV_FS_MODE_RD), LV_FS_RES_OK);
        EXPECT_NE(lv_fs_open(&f, "D:/ext/a.bin", LV_FS_MODE_RD), LV_FS_RES_OK); // no driver
    });
}

TEST(LvStorageFs, SeekFromTheEndClampsAtTheStart) {
    CardFolder card;
    card.insert();
    storage_test::write_host_file(card.ext() / "a.bin", "0123456789");
    run([](Storage*) {
        // Calls the callbacks directly, past the toolkit's cache and whence handling, to test the
        // clamping arithmetic in lv_storage_fs_seek.
        File* file = (File*)lv_storage_fs_open(&lv_storage_fs_driver, "/ext/a.bin", LV_FS_MODE_RD);
        ASSERT_NE(file, nullptr);
        uint32_t pos = 99;
        EXPECT_EQ(lv_storage_fs_seek(&lv_storage_fs_driver, file, 0, LV_FS_SEEK_END), LV_FS_RES_OK);
        lv_storage_fs_tell(&lv_storage_fs_driver, file, &pos);
        EXPECT_EQ(pos, 10u);
        EXPECT_EQ(lv_storage_fs_seek(&lv_storage_fs_driver, file, 3, LV_FS_SEEK_END), LV_FS_RES_OK);
        lv_storage_fs_tell(&lv_storage_fs_driver, file, &pos);
        EXPECT_EQ(pos, 7u);
        EXPECT_EQ(lv_storage_fs_seek(&lv_storage_fs_driver, file, 11, LV_FS_SEEK_END), LV_FS_RES_OK);
        lv_storage_fs_tell(&lv_storage_fs_driver, file, &pos);
        EXPECT_EQ(pos, 0u);
        // Whence 3 is outside the toolkit's enum and takes the default case, so the position goes
        // to 0 despite pos 4.
        EXPECT_EQ(lv_storage_fs_seek(&lv_storage_fs_driver, file, 4, (lv_fs_whence_t)3), LV_FS_RES_OK);
        lv_storage_fs_tell(&lv_storage_fs_driver, file, &pos);
        EXPECT_EQ(pos, 0u);
        EXPECT_EQ(lv_storage_fs_close(&lv_storage_fs_driver, file), LV_FS_RES_OK);
    });
}

TEST(LvStorageFs, WritingOpensExistingFilesOnlyAndStorageErrorsAreHardwareErrors) {
    CardFolder card;
    card.insert();
    storage_test::write_host_file(card.ext() / "w.bin", "abc");
    run([&](Storage* storage) {
        // Write mode still opens existing files only: the missing file gives nullptr and is not
        // created.
        EXPECT_EQ(lv_storage_fs_open(&lv_storage_fs_driver, "/ext/new.bin", LV_FS_MODE_WR), nullptr);
        EXPECT_FALSE(storage_file_exists(storage, "/ext/new.bin"));
        void* f = lv_storage_fs_open(&lv_storage_fs_driver, "/ext/w.bin", (lv_fs_mode_t)(LV_FS_MODE_WR | LV_FS_MODE_RD));
        ASSERT_NE(f, nullptr);
        uint32_t bw = 0;
        EXPECT_EQ(lv_storage_fs_write(&lv_storage_fs_driver, f, "XY", 2, &bw), LV_FS_RES_OK);
        EXPECT_EQ(bw, 2u);
        lv_storage_fs_close(&lv_storage_fs_driver, f);
        // Writing "XY" at position 0 overwrites the first two bytes of "abc" without truncating
        // it.
        EXPECT_EQ(storage_test::read_file(storage, "/ext/w.bin"), "XYc");
        // Writing through a read-only open fails in storage: no success with 0 bytes.
        f = lv_storage_fs_open(&lv_storage_fs_driver, "/ext/w.bin", LV_FS_MODE_RD);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(lv_storage_fs_write(&lv_storage_fs_driver, f, "Q", 1, &bw), LV_FS_RES_HW_ERR);
        EXPECT_EQ(bw, 0u);
        lv_storage_fs_close(&lv_storage_fs_driver, f);
    });
}

TEST(LvStorageFs, DirectoryEntriesWithAnEmptyOrLargeNameBuffer) {
    CardFolder card;
    card.insert();
    storage_test::write_host_file(card.ext() / "d" / "only.txt", "x");
    run([](Storage*) {
        lv_fs_dir_t dir;
        ASSERT_EQ(lv_fs_dir_open(&dir, "/ext/d"), LV_FS_RES_OK);
        char guard[4] = {'#', '#', '#', '#'};
        // A zero-length buffer gets no name and nothing written.
        EXPECT_EQ(lv_storage_fs_dir_read(&lv_storage_fs_driver, dir.dir_d, guard + 1, 0), LV_FS_RES_OK);
        EXPECT_EQ(std::string(guard, 4), "####");
        EXPECT_EQ(lv_fs_dir_close(&dir), LV_FS_RES_OK);
        ASSERT_EQ(lv_fs_dir_open(&dir, "/ext/d"), LV_FS_RES_OK);
        static char big[70000];
        std::memset(big, '#', sizeof(big));
        // 70000 is above UINT16_MAX, so the callback clamps the length to 65535; the name still
        // fits and is terminated.
        EXPECT_EQ(lv_fs_dir_read(&dir, big, sizeof(big)), LV_FS_RES_OK);
        EXPECT_STREQ(big, "only.txt");
        // With the only entry read, the next read finds none, which the driver reports as a
        // hardware error.
        EXPECT_EQ(lv_fs_dir_read(&dir, big, sizeof(big)), LV_FS_RES_HW_ERR); // the end
        EXPECT_EQ(lv_fs_dir_close(&dir), LV_FS_RES_OK);
    });
}

} // namespace
