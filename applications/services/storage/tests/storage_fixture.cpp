/*
 * Test helpers that run the storage service on the desktop board against a card folder on the
 * host. CardFolder makes a temporary folder (with ext and bkp subfolders when asked), points the
 * host card at it and undoes both when destroyed. run_with_storage publishes a minimal power
 * record, starts the storage service thread and hands the opened storage record to the body.
 * publish_power_event uses that record's channel, so it only works while the body runs. The
 * remaining functions read and list host files or drive the client API for whole-file reads and
 * writes.
 */
#include "storage_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "services/storage/storage_i.h"
#include "vora/core/memmgr.h"
#include "vora/core/record.h"
#include "vora/core/thread.h"

// Minimal power state for the power_get_pubsub defined here: only the pubsub channel.
struct Power {
    VoraPubSub* pubsub;
};

VoraPubSub* power_get_pubsub(Power* power) {
    return power->pubsub;
}

namespace storage_test {
namespace fs = std::filesystem;

namespace {
// Set for the duration of the body in run_with_storage and cleared afterwards.
Power* power_state;
}

CardFolder::CardFolder(bool with_partitions) {
    std::string pattern = (fs::temp_directory_path() / "vora_card_XXXXXX").string();
    // mkdtemp fills in the XXXXXX of pattern in place and returns the created folder.
    root_ = mkdtemp(pattern.data());
    if(with_partitions) {
        fs::create_directory(ext());
        fs::create_directory(bkp());
    }
    insert();
}

CardFolder::~CardFolder() {
    // The card config is cleared before the folder is removed; removal errors are ignored so the
    // destructor does not throw.
    host::card_configure({});
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void CardFolder::insert(uint64_t bkp_size, uint64_t ext_size) const {
    host::CardConfig config;
    config.folder = root_.string();
    config.partition_size[0] = bkp_size;
    config.partition_size[1] = ext_size;
    host::card_configure(config);
}

std::string read_host_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_host_file(const fs::path& path, const std::string& content) {
    // Parent folders are made first, so nested paths such as apps_assets/gui/icon.image can be
    // written.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Names are sorted so two listings compare equal whatever the iteration order, for example bkp/
// ext/ ext/file.txt with a trailing space.
std::string list_host_tree(const fs::path& root) {
    std::vector<std::string> names;
    for(const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(entry.path(), root).string();
        if(entry.is_directory()) name += "/";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for(const std::string& name : names) text += name + " ";
    return text;
}

host::testing::RunResult run_with_storage(const std::function<void(Storage*)>& body,
                                          host::testing::RunOptions options) {
    bool finished = false;
    host::testing::RunResult result = host::testing::run_on_board([&] {
        // The power record is created before the service thread starts.
        Power* power = (Power*)vora_malloc(sizeof(Power));
        power->pubsub = vora_pubsub_alloc();
        power_state = power;
        vora_record_create("power", power);
        VoraThread* thread = vora_thread_alloc_service("StorageSrv", 8192, storage_srv, nullptr);
        vora_thread_set_appid(thread, "storage");
        vora_thread_start(thread);
        Storage* storage = (Storage*)vora_record_open(RECORD_STORAGE);
        body(storage);
        vora_record_close(RECORD_STORAGE);
        power_state = nullptr;
        finished = true;
    }, options);
    // A body that blocked for good ends the run without having checked anything.
    EXPECT_TRUE(finished) << "the test body did not run to its end";
    return result;
}

void publish_power_event(PowerEventType type) {
    PowerEvent event = {.type = type};
    vora_pubsub_publish(power_state->pubsub, &event);
}

namespace {
int32_t run_function(void* context) {
    (*(const std::function<void()>*)context)();
    return 0;
}
} // namespace

void run_as_app(const char* appid, const std::function<void()>& fn) {
    // The thread is joined before returning, so fn stays alive while it runs.
    VoraThread* thread = vora_thread_alloc_ex("App", 4096, run_function, (void*)&fn);
    vora_thread_set_appid(thread, appid);
    vora_thread_start(thread);
    vora_thread_join(thread);
    vora_thread_free(thread);
}

bool write_file(Storage* storage, const char* path, const std::string& content) {
    File* file = storage_file_alloc(storage);
    bool done = storage_file_open(file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS) &&
                storage_file_write(file, content.data(), content.size()) == content.size();
    // close comes first in the && so it runs even when open or write failed; the result is true
    // only if all three succeeded.
    done = storage_file_close(file) && done;
    storage_file_free(file);
    return done;
}

std::string read_file(Storage* storage, const char* path) {
    File* file = storage_file_alloc(storage);
    std::string content = "<error>";
    if(storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        // The buffer is sized to the file and then cut to what was actually read.
        content.assign(storage_file_size(file), '\0');
        content.resize(storage_file_read(file, content.data(), content.size()));
    }
    storage_file_free(file);
    return content;
}

} // namespace storage_test

// Found by gtest for FS_Error values; prints the description and the numeric code.
void PrintTo(FS_Error error, std::ostream* out) {
    *out << storage_error_get_desc(error) << " (" << (int)error << ")";
}
