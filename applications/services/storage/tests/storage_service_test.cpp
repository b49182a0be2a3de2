// The storage service: start-up and its failures, routing and aliases, the
// read-only backup partition, close events, bad paths and shutdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage_fixture.h"
#include "vora/core/kernel.h"
#include "vora/core/pubsub.h"
#include "vora/core/thread.h"
#include "vora/core/vora_string.h"

using namespace storage_test;
namespace fs = std::filesystem;

// Each case sets up a card, checks that both partitions answer mkdir with the expected code, and
// checks that the start-up log says why. The no-card case points the card at a missing folder, the
// blank card has no partition folders, and the 600 MiB backup partition is rejected as too big.
// The largest accepted backup partition starts cleanly, with only ext writable because the backup
// partition is read-only.
TEST(StorageService, StartUpFailuresLeaveStoragesNotReadyAndSayWhy) {
    const struct {
        const char* name;
        bool card_folder;
        bool partitions;
        uint64_t bkp_size;
        const char* log_line;
        FS_Error bkp;
        FS_Error ext;
    } cases[] = {
        {"no card", false, false, host::kCardBackupPartitionSize, "[Storage] \x1b[0mStorage bsp init failed: 1\r\n", FSE_NOT_READY, FSE_NOT_READY},
        {"blank card", true, false, host::kCardBackupPartitionSize, "[Storage] \x1b[0mBackup mount failed: not ready\r\n", FSE_NOT_READY,
         FSE_NOT_READY},
        {"old partition table", true, true, 600ULL << 20,
         "[Storage] \x1b[0mBackup partition is too big, probably old partition table, size: 600MiB\r\n",
         FSE_NOT_READY, FSE_NOT_READY},
        {"largest backup partition", true, true, 0x200FFFFFULL, nullptr, FSE_DENIED, FSE_OK},
    };
    for(const auto& c : cases) {
        // The CardFolder constructor already inserts the card; the lines below replace that
        // configuration.
        CardFolder card(c.partitions);
        if(!c.card_folder) {
            host::CardConfig config;
            config.folder = (card.root() / "missing").string();
            host::card_configure(config);
        } else {
            card.insert(c.bkp_size, 0);
        }
        auto run = run_with_storage([&](Storage* storage) {
            EXPECT_EQ(storage_common_mkdir(storage, "/bkp/d"), c.bkp) << c.name;
            EXPECT_EQ(storage_common_mkdir(storage, "/ext/d"), c.ext) << c.name;
            File* file = storage_file_alloc(storage);
            // Opening a file on ext succeeds only in the cases where the ext mkdir succeeds.
            EXPECT_EQ(storage_file_open(file, "/ext/f", FSAM_WRITE, FSOM_CREATE_ALWAYS), c.ext == FSE_OK);
            storage_file_free(file);
        });
        if(c.log_line) {
            EXPECT_NE(run.console.find(c.log_line), std::string::npos) << c.name << "\n" << run.console;
        } else {
            // A clean start-up writes nothing under the storage tag.
            EXPECT_EQ(run.console.find("[Storage]"), std::string::npos) << run.console;
        }
    }
}

// Only the exact top-level names /ext and /bkp route. A longer name, another case, a shorter name,
// the root, an empty path and a relative path all give FSE_INVALID_NAME. stat accepts a null info
// pointer.
TEST(StorageService, RoutingTakesOnlyTheTwoPartitions) {
    CardFolder card;
    write_host_file(card.ext() / "x", "ext");
    write_host_file(card.bkp() / "x", "bkp");
    run_with_storage([&](Storage* storage) {
        EXPECT_EQ(read_file(storage, "/ext/x"), "ext");
        EXPECT_EQ(read_file(storage, "/bkp/x"), "bkp");
        File* dir = storage_file_alloc(storage);
        EXPECT_TRUE(storage_dir_open(dir, "/ext"));
        storage_file_free(dir);
        for(const char* path : {"/extra", "/EXT/x", "/bk", "/", "", "ext/x"}) {
            EXPECT_EQ(storage_common_stat(storage, path, nullptr), FSE_INVALID_NAME) << path;
        }
    });
}

// Each bad path must get the same error from open, mkdir, remove and stat, and the host tree must
// be unchanged afterwards. Dot and dot-dot parts are refused even where they would stay on a
// partition, and a path through a regular file gives FSE_NOT_EXIST.
TEST(StorageService, BadPathsAreRefusedAndChangeNothing) {
    // 256 characters: one more than the 255-character name checked below as merely missing.
    const std::string long_name(256, 'n');
    const struct {
        std::string path;
        FS_Error expected;
    } cases[] = {
        {"", FSE_INVALID_NAME},
        {"/ext/" + long_name, FSE_INVALID_NAME},
        {"/ext/../bkp/f", FSE_INVALID_NAME},
        {"/ext/d/../../bkp/f", FSE_INVALID_NAME},
        {"/ext/./f", FSE_INVALID_NAME},
        {"/data/../../bkp/f", FSE_INVALID_NAME},
        {"/ext/file.txt/f", FSE_NOT_EXIST},
        {"/ext/a?b", FSE_INVALID_NAME},
        {"/ext/a*b", FSE_INVALID_NAME},
        {"/ext/a:b", FSE_INVALID_NAME},
        {"/ext/a\\b", FSE_INVALID_NAME},
        {"/ext/...", FSE_INVALID_NAME},
        {"/ext/tab\there", FSE_INVALID_NAME},
    };
    CardFolder card;
    write_host_file(card.ext() / "file.txt", "content");
    // Listing taken before the run, to compare with the one after it.
    const std::string before = list_host_tree(card.root());
    run_with_storage([&](Storage* storage) {
        for(const auto& c : cases) {
            const char* path = c.path.c_str();
            File* file = storage_file_alloc(storage);
            EXPECT_FALSE(storage_file_open(file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS)) << path;
            EXPECT_EQ(storage_file_get_error(file), c.expected) << path;
            storage_file_free(file);
            EXPECT_EQ(storage_common_mkdir(storage, path), c.expected) << path;
            EXPECT_EQ(storage_common_remove(storage, path), c.expected) << path;
            EXPECT_EQ(storage_common_stat(storage, path, nullptr), c.expected) << path;
        }
        // The name is refused whole, not cut to what fits.
        EXPECT_EQ(storage_common_stat(storage, ("/ext/" + std::string(255, 'n')).c_str(), nullptr), FSE_NOT_EXIST);
    });
    EXPECT_EQ(list_host_tree(card.root()), before);
    EXPECT_EQ(read_host_file(card.ext() / "file.txt"), "content");
}

// /data and /assets resolve into per-application folders under /ext/apps_data and
// /ext/apps_assets, named by the calling thread's application id.
TEST(StorageService, AliasesLeadToTheRequestingApplicationsFolders) {
    CardFolder card;
    write_host_file(card.ext() / "apps_assets" / "gui" / "icon.image", "pixels");
    run_with_storage([&](Storage* storage) {
        run_as_app("update_executor", [&] {
            EXPECT_TRUE(write_file(storage, "/data/cfg.json", "{}"));
            VoraString* path = vora_string_alloc_set_str("/data/x");
            // The path string is rewritten in place to the resolved location, and the
            // application's data folder is made if needed.
            storage_common_resolve_path_and_ensure_app_directory(storage, path);
            EXPECT_STREQ(vora_string_get_cstr(path), "/ext/apps_data/update_executor/x");
            vora_string_free(path);
            // With the last argument true, the call holds although the second path is longer and
            // differs in case: /data matches a file inside the folder it resolves to.
            EXPECT_TRUE(storage_common_equivalent_path(storage, "/data", "/ext/apps_data/UPDATE_EXECUTOR/cfg.json", true));
            // Assets are not made on the way.
            EXPECT_EQ(read_file(storage, "/assets/icon.image"), "<error>");
        });
        run_as_app("gui", [&] {
            // Another application sees its own assets folder and not update_executor's data.
            EXPECT_EQ(read_file(storage, "/assets/icon.image"), "pixels");
            EXPECT_EQ(read_file(storage, "/data/cfg.json"), "<error>");
        });
        // The test thread belongs to "driver"; a stat makes no folder.
        EXPECT_EQ(storage_common_stat(storage, "/data/none", nullptr), FSE_NOT_EXIST);
        // The write below does make apps_data/driver, as the host check after the run shows.
        EXPECT_FALSE(fs::exists(card.ext() / "apps_data" / "driver"));
        EXPECT_TRUE(write_file(storage, "/data/s", "s"));
    });
    EXPECT_EQ(read_host_file(card.ext() / "apps_data" / "update_executor" / "cfg.json"), "{}");
    EXPECT_EQ(read_host_file(card.ext() / "apps_data" / "driver" / "s"), "s");
    EXPECT_FALSE(fs::exists(card.ext() / "apps_assets" / "update_executor"));
}

// The backup partition refuses opens for writing, mkdir, remove, format and repartitioning until
// storage_backup_set_read_only(false). Setting it back to true restores the refusals.
TEST(StorageService, TheBackupPartitionIsReadOnlyUntilReleased) {
    CardFolder card;
    write_host_file(card.bkp() / "recovery" / "factory.bat_cal", "cal");
    run_with_storage([&](Storage* storage) {
        EXPECT_EQ(read_file(storage, "/bkp/recovery/factory.bat_cal"), "cal");
        File* file = storage_file_alloc(storage);
        EXPECT_FALSE(storage_file_open(file, "/bkp/recovery/factory.bat_cal", FSAM_READ_WRITE, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_file_get_error(file), FSE_DENIED);
        // Refused before any entry was made: nothing to close.
        EXPECT_FALSE(storage_file_close(file));
        EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_PARAMETER);
        EXPECT_EQ(storage_common_mkdir(storage, "/bkp/new"), FSE_DENIED);
        EXPECT_EQ(storage_common_remove(storage, "/bkp/recovery/factory.bat_cal"), FSE_DENIED);
        EXPECT_EQ(storage_sd_format(storage, "/bkp"), FSE_DENIED);
        EXPECT_EQ(storage_sd_make_partitions(storage, "/"), FSE_DENIED);

        EXPECT_TRUE(storage_backup_set_read_only(storage, false));
        EXPECT_TRUE(write_file(storage, "/bkp/recovery/factory.bat_cal", "new"));
        EXPECT_TRUE(storage_backup_set_read_only(storage, true));
        EXPECT_EQ(storage_common_mkdir(storage, "/bkp/new"), FSE_DENIED);
        storage_file_free(file);
    });
    // Only the write made while released reached the host; the refused mkdir left no folder.
    EXPECT_EQ(read_host_file(card.bkp() / "recovery" / "factory.bat_cal"), "new");
    EXPECT_FALSE(fs::exists(card.bkp() / "new"));
}

namespace {
// Appends each storage event's type to the vector given as context.
void record_event(const void* message, void* context) {
    ((std::vector<int>*)context)->push_back(((const StorageEvent*)message)->type);
}
} // namespace

// Three events are expected: the close after a successful open, the failed close after a failed
// open that still made an entry, and the directory close. The second close of the same handle
// publishes nothing.
TEST(StorageService, EveryCloseOfARegisteredHandleIsPublished) {
    CardFolder card;
    std::vector<int> events;
    run_with_storage([&](Storage* storage) {
        VoraPubSubSubscription* subscription =
            vora_pubsub_subscribe(storage_get_pubsub(storage), record_event, &events);
        File* file = storage_file_alloc(storage);
        storage_file_open(file, "/ext/f", FSAM_WRITE, FSOM_CREATE_ALWAYS);
        storage_file_close(file);
        // A failed open with an entry: its close fails and is published.
        storage_file_open(file, "/ext/missing", FSAM_READ, FSOM_OPEN_EXISTING);
        EXPECT_FALSE(storage_file_close(file));
        // No entry: nothing to publish.
        storage_file_close(file);
        storage_dir_open(file, "/ext");
        storage_dir_close(file);
        storage_file_free(file);
        // Unsubscribing inside the body stops the callback before events is read after the run.
        vora_pubsub_unsubscribe(storage_get_pubsub(storage), subscription);
    });
    EXPECT_EQ(events, (std::vector<int>{StorageEventTypeFileClose, StorageEventTypeFileClose, StorageEventTypeDirClose}));
}

namespace {
struct LateClient {
    Storage* storage;
    bool returned = false;
};

// Calls stat after shutdown; returned is set only if the call comes back.
int32_t stat_after_shutdown(void* context) {
    LateClient* client = (LateClient*)context;
    storage_common_stat(client->storage, "/ext/f", nullptr);
    client->returned = true;
    return 0;
}
} // namespace

// The file is written but never closed, so a host copy holding kept shows that the shutdown synced
// it. After shutdown a client's request is expected never to return: returned is checked after a
// 10 s wait and again after the run.
TEST(StorageService, PowerShutdownSyncsOpenFilesAndStopsServing) {
    CardFolder card;
    LateClient client{};
    auto run = run_with_storage([&](Storage* storage) {
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/journal", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        storage_file_write(file, "kept", 4);
        // Other power events change nothing.
        publish_power_event(PowerEventChargingStateUpdate);
        // The journal is still found after the charging event, so the service is still serving.
        EXPECT_TRUE(storage_file_exists(storage, "/ext/journal"));
        publish_power_event(PowerEventShutdown);

        client.storage = storage;
        VoraThread* thread = vora_thread_alloc_ex("Late", 4096, stat_after_shutdown, &client);
        vora_thread_start(thread);
        vora_delay_ms(10000);
        EXPECT_FALSE(client.returned);
    });
    EXPECT_FALSE(client.returned);
    EXPECT_NE(run.console.find("[StorageProcessing] \x1b[0mStorage shutdown done\r\n"), std::string::npos)
        << run.console;
    EXPECT_EQ(read_host_file(card.ext() / "journal"), "kept");
}

// The user partition holds 10000 bytes and old takes 4000, so 6000 fit. The 8000-byte write stores
// 6000 without an error code, a further byte stores none, and free space reads 0. Removing old
// frees 4000, exactly enough for more.
TEST(StorageService, AFullPartitionStoresWhatFits) {
    CardFolder card;
    card.insert(host::kCardBackupPartitionSize, 10000);
    write_host_file(card.ext() / "old", std::string(4000, 'o'));
    run_with_storage([&](Storage* storage) {
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/new", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        const std::string data(8000, 'n');
        EXPECT_EQ(storage_file_write(file, data.data(), data.size()), 6000u);
        EXPECT_EQ(storage_file_get_error(file), FSE_OK);
        EXPECT_EQ(storage_file_write(file, data.data(), 1), 0u);
        storage_file_close(file);
        // Starts at 1 so the check proves fs_info wrote 0.
        uint64_t free_space = 1;
        bool read_only;
        EXPECT_EQ(storage_common_fs_info(storage, "/ext", nullptr, &free_space, &read_only), FSE_OK);
        EXPECT_EQ(free_space, 0u);
        // Room comes back when a file goes.
        EXPECT_EQ(storage_common_remove(storage, "/ext/old"), FSE_OK);
        EXPECT_TRUE(write_file(storage, "/ext/more", std::string(4000, 'm')));
        storage_file_free(file);
    });
    // The partial write stays on the host at 6000 bytes.
    EXPECT_EQ(fs::file_size(card.ext() / "new"), 6000u);
}
