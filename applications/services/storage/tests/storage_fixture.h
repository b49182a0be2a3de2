#pragma once
// Runs the storage service on a desktop board over a fresh card folder, with
// a stand-in "power" record whose channel the test owns.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "models/card/card.h"
#include "services/power/power.h"
#include "services/storage/storage.h"
#include "testing/board_fixture.h"

namespace storage_test {

// A card folder in the host's temporary folder, removed again at the end.
class CardFolder {
public:
    explicit CardFolder(bool with_partitions = true);
    ~CardFolder();
    CardFolder(const CardFolder&) = delete;
    CardFolder& operator=(const CardFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path ext() const { return root_ / "ext"; }
    std::filesystem::path bkp() const { return root_ / "bkp"; }
    // Inserts this card with these partition sizes (0: the host's).
    void insert(uint64_t bkp_size = host::kCardBackupPartitionSize, uint64_t ext_size = 0) const;

private:
    std::filesystem::path root_;
};

std::string read_host_file(const std::filesystem::path& path);
void write_host_file(const std::filesystem::path& path, const std::string& content);
// Every file and folder under root, relative, sorted ("a/", "a/b").
std::string list_host_tree(const std::filesystem::path& root);

// Publishes the stand-in power record, starts "StorageSrv" and opens the
// "storage" record, then runs body on the test thread.
host::testing::RunResult run_with_storage(const std::function<void(Storage*)>& body,
                                          host::testing::RunOptions options = {});
// The stand-in power service's channel (valid inside run_with_storage).
void publish_power_event(PowerEventType type);

// Runs fn on a new thread with the given application id and waits for it.
void run_as_app(const char* appid, const std::function<void()>& fn);

// Opens, writes and closes a file through the client API.
bool write_file(Storage* storage, const char* path, const std::string& content);
// Reads a whole file through the client API ("<error>" when it cannot).
std::string read_file(Storage* storage, const char* path);

} // namespace storage_test

// Readable error codes in test failures.
void PrintTo(FS_Error error, std::ostream* out);
