// The client API against the real storage thread over a card folder.
#include <gtest/gtest.h>

#include <string>

#include "storage_fixture.h"
#include "vora/core/kernel.h"
#include "vora/core/vora_string.h"

using namespace storage_test;

// Each named FS_Error code maps to its own text. The values 10 and 255, which are past the named
// codes, both map to the fallback "unknown error".
TEST(StorageApi, ErrorTextsCoverEveryCodeAndUnknownValues) {
    const struct {
        FS_Error error;
        const char* text;
    } cases[] = {
        {FSE_OK, "OK"},
        {FSE_NOT_READY, "filesystem not ready"},
        {FSE_EXIST, "file/dir already exist"},
        {FSE_NOT_EXIST, "file/dir not exist"},
        {FSE_INVALID_PARAMETER, "invalid parameter"},
        {FSE_DENIED, "access denied"},
        {FSE_INVALID_NAME, "invalid name/path"},
        {FSE_INTERNAL, "internal error"},
        {FSE_NOT_IMPLEMENTED, "function not implemented"},
        {FSE_ALREADY_OPEN, "file is already open"},
        {(FS_Error)10, "unknown error"},
        {(FS_Error)255, "unknown error"},
    };
    // Streaming the code as an int shows which case failed in the assertion message.
    for(const auto& c : cases) EXPECT_STREQ(storage_error_get_desc(c.error), c.text) << (int)c.error;
}

// One handle goes through every file command. After 12 bytes are written, the position and the
// size are both 12 and eof is true. A seek then moves the position back into the data, and eof
// turns false.
TEST(StorageApi, FileCommandsWriteReadSeekTruncateAndReportEof) {
    CardFolder card;
    run_with_storage([&](Storage* storage) {
        File* file = storage_file_alloc(storage);
        EXPECT_FALSE(storage_file_is_open(file));
        ASSERT_TRUE(storage_file_open(file, "/ext/notes.txt", FSAM_READ_WRITE, FSOM_CREATE_NEW));
        EXPECT_TRUE(storage_file_is_open(file));
        EXPECT_FALSE(storage_file_is_dir(file));
        EXPECT_EQ(storage_file_write(file, "hello, world", 12), 12u);
        EXPECT_EQ(storage_file_tell(file), 12u);
        EXPECT_EQ(storage_file_size(file), 12u);
        EXPECT_TRUE(storage_file_eof(file));

        // Here from_start is true, so 7 is an absolute offset. The read asks for 16 bytes and gets
        // only bytes 7 to 11, which is 5 bytes.
        EXPECT_TRUE(storage_file_seek(file, 7, true));
        EXPECT_FALSE(storage_file_eof(file));
        // The buffer starts zeroed, so the 5 bytes read stay a terminated string for EXPECT_STREQ.
        char buffer[16] = {};
        EXPECT_EQ(storage_file_read(file, buffer, sizeof(buffer)), 5u);
        EXPECT_STREQ(buffer, "world");
        EXPECT_EQ(storage_file_get_error(file), FSE_OK);

        // Forward from the current position, then cut there.
        EXPECT_TRUE(storage_file_seek(file, 2, true));
        // Worked example: seek(2, from start) and then seek(3, relative) ends at 5. The truncate
        // then cuts "hello, world" down to "hello".
        EXPECT_TRUE(storage_file_seek(file, 3, false));
        EXPECT_EQ(storage_file_tell(file), 5u);
        EXPECT_TRUE(storage_file_truncate(file));
        EXPECT_TRUE(storage_file_sync(file));
        // The size is read again after the sync and shows the truncated length.
        EXPECT_EQ(storage_file_size(file), 5u);
        // A read of 0 bytes sends nothing.
        EXPECT_EQ(storage_file_read(file, buffer, 0), 0u);
        EXPECT_TRUE(storage_file_close(file));
        EXPECT_FALSE(storage_file_is_open(file));
        storage_file_free(file);
    });
    // The check runs on the host after run_with_storage returns, so it sees what actually reached
    // the card folder.
    EXPECT_EQ(read_host_file(card.ext() / "notes.txt"), "hello");
}

// The host file starts as "abc". Between refused opens the handle is closed before it is reused,
// because a refused open leaves it marked open.
TEST(StorageApi, OpenModesCreateTruncateAppendAndRefuseAsTheVolumeDoes) {
    CardFolder card;
    write_host_file(card.ext() / "log.txt", "abc");
    run_with_storage([&](Storage* storage) {
        File* file = storage_file_alloc(storage);
        // Appending starts at the end of what is there.
        ASSERT_TRUE(storage_file_open(file, "/ext/log.txt", FSAM_READ_WRITE, FSOM_OPEN_APPEND));
        // An append open starts at 3, the length of "abc". The write puts "def" after it, so the
        // file holds "abcdef".
        EXPECT_EQ(storage_file_tell(file), 3u);
        EXPECT_EQ(storage_file_write(file, "def", 3), 3u);
        storage_file_close(file);

        // CREATE_NEW on a path that exists is refused with FSE_EXIST. OPEN_EXISTING on a missing
        // path is refused with FSE_NOT_EXIST.
        EXPECT_FALSE(storage_file_open(file, "/ext/log.txt", FSAM_WRITE, FSOM_CREATE_NEW));
        EXPECT_EQ(storage_file_get_error(file), FSE_EXIST);
        storage_file_close(file);

        EXPECT_FALSE(storage_file_open(file, "/ext/missing.txt", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_file_get_error(file), FSE_NOT_EXIST);
        storage_file_close(file);

        // OPEN_ALWAYS creates a missing file even with read-only access. The file is empty, and it
        // exists on the host afterwards.
        ASSERT_TRUE(storage_file_open(file, "/ext/new.txt", FSAM_READ, FSOM_OPEN_ALWAYS));
        EXPECT_EQ(storage_file_size(file), 0u);
        // Opened for reading only: writing is refused.
        EXPECT_EQ(storage_file_write(file, "x", 1), 0u);
        EXPECT_EQ(storage_file_get_error(file), FSE_DENIED);
        storage_file_close(file);

        // CREATE_ALWAYS cuts "abcdef" to zero bytes. The free closes the handle, and the host file
        // is then empty.
        ASSERT_TRUE(storage_file_open(file, "/ext/log.txt", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        EXPECT_EQ(storage_file_size(file), 0u);
        storage_file_free(file);
    });
    EXPECT_EQ(read_host_file(card.ext() / "log.txt"), "");
    EXPECT_TRUE(std::filesystem::exists(card.ext() / "new.txt"));
}

TEST(StorageApi, LargeTransfersGoInPiecesAndStopAtTheEnd) {
    CardFolder card;
    // At 70000 bytes, the content is larger than a single transfer. Adding i / 251 to the pattern
    // keeps it from repeating with a short period, so a piece placed at the wrong offset would
    // show up.
    std::string content(70000, '\0');
    for(size_t i = 0; i < content.size(); i++) content[i] = (char)(i * 7 + i / 251);
    write_host_file(card.ext() / "big.bin", content);
    run_with_storage([&](Storage* storage) {
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/big.bin", FSAM_READ, FSOM_OPEN_EXISTING));
        std::string buffer(100000, 'x');
        // The read asks for 100000 bytes and returns exactly 70000. Byte 70000 keeps its 'x', so
        // nothing is written past the end. The error stays FSE_OK, so a short read at end of file
        // is not an error.
        EXPECT_EQ(storage_file_read(file, buffer.data(), buffer.size()), 70000u);
        EXPECT_EQ(buffer.substr(0, 70000), content);
        EXPECT_EQ(buffer[70000], 'x');
        EXPECT_EQ(storage_file_get_error(file), FSE_OK);
        storage_file_free(file);

        // 140000 bytes written in three pieces come back whole.
        std::string twice = content + content;
        EXPECT_TRUE(write_file(storage, "/ext/twice.bin", twice));
    });
    // Both halves must come back in order, 140000 bytes in all.
    EXPECT_EQ(read_host_file(card.ext() / "twice.bin"), content + content);
}

// The 8-byte name buffer holds 7 characters plus the terminator. Files are listed with ":size" and
// folders with "/".
TEST(StorageApi, DirectoriesListEveryEntryOnceThenReportTheEnd) {
    CardFolder card;
    write_host_file(card.ext() / "d" / "a.txt", "12345");
    write_host_file(card.ext() / "d" / "long_name_of_a_file.bin", "");
    std::filesystem::create_directory(card.ext() / "d" / "sub");
    run_with_storage([&](Storage* storage) {
        File* dir = storage_file_alloc(storage);
        ASSERT_TRUE(storage_dir_open(dir, "/ext/d"));
        EXPECT_TRUE(storage_file_is_dir(dir));
        std::string listing;
        FileInfo info;
        char name[8];
        while(storage_dir_read(dir, &info, name, sizeof(name))) {
            listing += std::string(name) + (file_info_is_dir(&info) ? "/" : ":" + std::to_string(info.size)) + " ";
        }
        // Names are cut to fit the buffer, terminator included.
        EXPECT_EQ(listing, "a.txt:5 long_na:0 sub/ ");
        // The end of the listing is reported as FSE_NOT_EXIST, not FSE_OK. Every read after that
        // also returns false.
        EXPECT_EQ(storage_file_get_error(dir), FSE_NOT_EXIST);
        // A null info, a null name and a length of 0 are accepted, so a read can just step over an
        // entry.
        EXPECT_FALSE(storage_dir_read(dir, nullptr, nullptr, 0));

        // Rewind starts the listing again, so the next read finds the first entry.
        EXPECT_TRUE(storage_dir_rewind(dir));
        EXPECT_TRUE(storage_dir_read(dir, nullptr, nullptr, 0));
        EXPECT_TRUE(storage_dir_close(dir));

        // Opening a plain file as a directory is refused with FSE_NOT_EXIST.
        EXPECT_FALSE(storage_dir_open(dir, "/ext/d/a.txt"));
        EXPECT_EQ(storage_file_get_error(dir), FSE_NOT_EXIST);
        storage_file_free(dir);
    });
}

TEST(StorageApi, CommonCommandsStatMakeAndRemove) {
    CardFolder card;
    write_host_file(card.ext() / "d" / "f.txt", "12345");
    run_with_storage([&](Storage* storage) {
        FileInfo info = {};
        // stat fills in size and type. A null info pointer is allowed, and a missing parent folder
        // also gives FSE_NOT_EXIST.
        EXPECT_EQ(storage_common_stat(storage, "/ext/d/f.txt", &info), FSE_OK);
        EXPECT_EQ(info.size, 5u);
        EXPECT_FALSE(file_info_is_dir(&info));
        EXPECT_EQ(storage_common_stat(storage, "/ext/d", &info), FSE_OK);
        EXPECT_TRUE(file_info_is_dir(&info));
        EXPECT_EQ(storage_common_stat(storage, "/ext/nothing", nullptr), FSE_NOT_EXIST);
        EXPECT_EQ(storage_common_stat(storage, "/ext/nothing/f.txt", nullptr), FSE_NOT_EXIST);

        EXPECT_TRUE(storage_file_exists(storage, "/ext/d/f.txt"));
        // storage_file_exists is false for a directory, while storage_dir_exists is true for it.
        EXPECT_FALSE(storage_file_exists(storage, "/ext/d"));
        EXPECT_TRUE(storage_dir_exists(storage, "/ext/d"));

        // storage_common_mkdir reports FSE_EXIST for an existing folder, yet storage_simply_mkdir
        // returns true for the same path. A missing parent gives FSE_NOT_EXIST, so mkdir makes
        // only one level.
        EXPECT_EQ(storage_common_mkdir(storage, "/ext/d"), FSE_EXIST);
        EXPECT_TRUE(storage_simply_mkdir(storage, "/ext/d"));
        EXPECT_EQ(storage_common_mkdir(storage, "/ext/x/y"), FSE_NOT_EXIST);
        EXPECT_TRUE(storage_simply_mkdir(storage, "/ext/e"));

        // A folder goes only when it is empty.
        EXPECT_EQ(storage_common_remove(storage, "/ext/d"), FSE_DENIED);
        EXPECT_EQ(storage_common_remove(storage, "/ext/d/f.txt"), FSE_OK);
        // A second removal reports FSE_NOT_EXIST, while storage_simply_remove still returns true
        // for the missing file.
        EXPECT_EQ(storage_common_remove(storage, "/ext/d/f.txt"), FSE_NOT_EXIST);
        EXPECT_TRUE(storage_simply_remove(storage, "/ext/d/f.txt"));
        EXPECT_EQ(storage_common_remove(storage, "/ext/d"), FSE_OK);
    });
    // Only the new empty folder "e" is left under ext.
    EXPECT_EQ(list_host_tree(card.ext()), "e/ ");
}

TEST(StorageApi, NamesCompareWithoutLetterCaseAsOnTheCard) {
    CardFolder card;
    write_host_file(card.ext() / "Update" / "Manifest", "v1");
    run_with_storage([&](Storage* storage) {
        // A read in upper case and a write in lower case both reach the "Update/Manifest" entry
        // that exists on the host.
        EXPECT_EQ(read_file(storage, "/ext/UPDATE/MANIFEST"), "v1");
        EXPECT_TRUE(write_file(storage, "/ext/update/manifest", "v2"));
        EXPECT_EQ(storage_common_mkdir(storage, "/ext/UPDATE"), FSE_EXIST);
        // A trailing slash and letter case do not matter. With the last argument true, the second
        // path may lie under the first. "/ext/Updates/x" shares only a text prefix with
        // "/ext/Update", so it is not under it. Paths on different mounts never match.
        EXPECT_TRUE(storage_common_equivalent_path(storage, "/ext/Update", "/ext/UPDATE/", false));
        EXPECT_TRUE(storage_common_equivalent_path(storage, "/ext/Update", "/ext/update/Manifest", true));
        EXPECT_FALSE(storage_common_equivalent_path(storage, "/ext/Update", "/ext/Updates/x", true));
        EXPECT_FALSE(storage_common_equivalent_path(storage, "/ext/a", "/bkp/a", false));
    });
    // The entries keep the spelling they were made with.
    EXPECT_EQ(list_host_tree(card.ext()), "Update/ Update/Manifest ");
    // The write in lower case replaced the content but not the name.
    EXPECT_EQ(read_host_file(card.ext() / "Update" / "Manifest"), "v2");
}

TEST(StorageApi, NextFilenameSkipsTakenNames) {
    CardFolder card;
    write_host_file(card.ext() / "logs" / "a.txt", "");
    write_host_file(card.ext() / "logs" / "a1.txt", "");
    run_with_storage([&](Storage* storage) {
        VoraString* name = vora_string_alloc();
        // With a.txt and a1.txt taken, the next free name is "a2". The returned name has no
        // extension. Since "b" is free, the plain name comes back.
        storage_get_next_filename(storage, "/ext/logs", "a", ".txt", name, 255);
        EXPECT_STREQ(vora_string_get_cstr(name), "a2");
        storage_get_next_filename(storage, "/ext/logs", "b", ".txt", name, 255);
        EXPECT_STREQ(vora_string_get_cstr(name), "b");
        // No room for a number: the plain name, taken or not.
        storage_get_next_filename(storage, "/ext/logs", "a", ".txt", name, 1);
        EXPECT_STREQ(vora_string_get_cstr(name), "a");
        vora_string_free(name);
    });
}

TEST(StorageApi, HandlesTheServiceDoesNotKnowAnswerInvalidParameter) {
    CardFolder card;
    run_with_storage([&](Storage* storage) {
        File* file = storage_file_alloc(storage);
        char byte;
        // The handle has never been opened, so each command is refused with FSE_INVALID_PARAMETER.
        // The size reads as 0.
        EXPECT_EQ(storage_file_read(file, &byte, 1), 0u);
        EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_PARAMETER);
        EXPECT_EQ(storage_file_size(file), 0u);
        EXPECT_FALSE(storage_file_close(file));
        EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_PARAMETER);

        // A refused open leaves the handle marked open; closing it (inside
        // the free) answers invalid parameter and the handle goes anyway.
        EXPECT_FALSE(storage_file_open(file, "/nowhere/x", FSAM_READ, FSOM_OPEN_EXISTING));
        // "/nowhere" is not a known mount, so the path is refused as FSE_INVALID_NAME before any
        // volume is asked.
        EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_NAME);
        EXPECT_TRUE(storage_file_is_open(file));
        EXPECT_FALSE(storage_file_close(file));
        EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_PARAMETER);
        EXPECT_TRUE(storage_file_is_open(file));
        storage_file_free(file);

        // A handle answers only the commands of its own kind.
        File* dir = storage_file_alloc(storage);
        File* plain = storage_file_alloc(storage);
        ASSERT_TRUE(storage_dir_open(dir, "/ext"));
        ASSERT_TRUE(storage_file_open(plain, "/ext/plain", FSAM_READ_WRITE, FSOM_CREATE_NEW));
        // A directory handle is refused a file write, and a file handle is refused a directory
        // read and rewind.
        EXPECT_EQ(storage_file_write(dir, "x", 1), 0u);
        EXPECT_EQ(storage_file_get_error(dir), FSE_INVALID_PARAMETER);
        EXPECT_FALSE(storage_dir_read(plain, nullptr, nullptr, 0));
        EXPECT_EQ(storage_file_get_error(plain), FSE_INVALID_PARAMETER);
        EXPECT_FALSE(storage_dir_rewind(plain));
        storage_file_free(plain);
        storage_file_free(dir);

        // An open refused by the volume made an entry: the close releases it.
        File* other = storage_file_alloc(storage);
        EXPECT_FALSE(storage_file_open(other, "/ext/missing", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_file_get_error(other), FSE_NOT_EXIST);
        storage_file_close(other);
        EXPECT_FALSE(storage_file_is_open(other));
        // The refused OPEN_EXISTING created nothing on the card.
        EXPECT_EQ(storage_common_remove(storage, "/ext/missing"), FSE_NOT_EXIST);
        storage_file_free(other);
    });
}

TEST(StorageApi, FilesystemInfoTimestampStatusAndCardInfo) {
    CardFolder card;
    // The arguments here give the sizes checked below: 256 MiB for /bkp and 1 GiB for /ext.
    card.insert(256ULL << 20, 1ULL << 30);
    write_host_file(card.ext() / "f", std::string(1000, 'a'));
    run_with_storage([&](Storage* storage) {
        uint64_t total = 0, free_space = 0;
        bool read_only = true;
        EXPECT_EQ(storage_common_fs_info(storage, "/ext", &total, &free_space, &read_only), FSE_OK);
        EXPECT_EQ(total, 1ULL << 30);
        // The free space is the 1 GiB total less the 1000 bytes of "f". /ext is writable.
        EXPECT_EQ(free_space, (1ULL << 30) - 1000);
        EXPECT_FALSE(read_only);
        // A null free_space pointer is allowed. /bkp reports read-only.
        EXPECT_EQ(storage_common_fs_info(storage, "/bkp", &total, nullptr, &read_only), FSE_OK);
        EXPECT_EQ(total, 256ULL << 20);
        EXPECT_TRUE(read_only);

        uint32_t before = 0, after = 0;
        EXPECT_EQ(storage_common_timestamp(storage, "/ext", &before), FSE_OK);
        vora_delay_ms(5000);
        EXPECT_TRUE(write_file(storage, "/ext/g", "x"));
        EXPECT_EQ(storage_common_timestamp(storage, "/ext/anything", &after), FSE_OK);
        // Worked example: 5000 ms pass and then a write happens, so the timestamp is 5 seconds
        // later. Any path under /ext reads the same storage's timestamp.
        EXPECT_EQ(after, before + 5);

        EXPECT_EQ(storage_sd_status(storage, "/ext"), FSE_OK);
        SDInfo info;
        EXPECT_EQ(storage_sd_info(storage, "/ext", &info), FSE_OK);
        EXPECT_EQ(info.sector_size, 512);
        // 1 << 20 KB is the 1 GiB given to insert. Sectors are 512 bytes.
        EXPECT_EQ(info.kb_total, 1u << 20);
    });
}

TEST(StorageApi, CardCommandsFormatUnmountAndPartition) {
    CardFolder card;
    write_host_file(card.ext() / "d" / "f", "x");
    write_host_file(card.bkp() / "b", "y");
    run_with_storage([&](Storage* storage) {
        // Format empties /ext, so "d" is gone, and a write works right after it.
        EXPECT_EQ(storage_sd_format(storage, "/ext"), FSE_OK);
        EXPECT_EQ(storage_common_stat(storage, "/ext/d", nullptr), FSE_NOT_EXIST);
        EXPECT_TRUE(write_file(storage, "/ext/after", "z"));

        // A handle from before an unmount is of no use afterwards.
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/after", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_sd_unmount(storage, "/ext"), FSE_OK);
        // Once /ext is unmounted, stat and status both report FSE_NOT_READY.
        EXPECT_EQ(storage_common_stat(storage, "/ext/after", nullptr), FSE_NOT_READY);
        EXPECT_EQ(storage_sd_status(storage, "/ext"), FSE_NOT_READY);
        // Mounting goes through the readiness check like every card command.
        EXPECT_EQ(storage_sd_mount(storage, "/ext"), FSE_NOT_READY);
        char byte;
        // The read through the old handle is refused with FSE_INVALID_PARAMETER, as with a handle
        // the service never knew.
        EXPECT_EQ(storage_file_read(file, &byte, 1), 0u);
        EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_PARAMETER);
        storage_file_free(file);

        // Partitioning is accepted only for "/" and refused for a mount with FSE_INVALID_NAME. The
        // backup is made writable first.
        EXPECT_EQ(storage_sd_make_partitions(storage, "/ext"), FSE_INVALID_NAME);
        EXPECT_TRUE(storage_backup_set_read_only(storage, false));
        EXPECT_EQ(storage_sd_make_partitions(storage, "/"), FSE_OK);
    });
    // After partitioning, both bkp and ext exist and are empty: "d/f" and "b" are gone.
    EXPECT_EQ(list_host_tree(card.root()), "bkp/ ext/ ");
}
