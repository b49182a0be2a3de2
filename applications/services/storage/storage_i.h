#pragma once
// The storage service instance and the pieces of its request processing.
#include <cstdint>

#include "services/storage/storage.h"
#include "services/storage/storage_message.h"
#include "services/storage/storages/storage_glue.h"
#include "vora/core/event_flag.h"
#include "vora/core/message_queue.h"
#include "vora/core/pubsub.h"
#include "vora/core/vora_string.h"

#define STORAGE_MESSAGE_QUEUE_SIZE 8
#define STORAGE_PATH_RESERVE 256
// Bit 0 of the shutdown gate: requests are served.
#define STORAGE_GATE_OPEN (1U << 0)

typedef enum : uint8_t {
    ST_BKP = 0,
    ST_EXT = 1,
    ST_MAX = 2,
} StorageType;

struct Storage {
    VoraMessageQueue* message_queue;
    VoraEventFlag* shutdown_gate;
    StorageData storage[ST_MAX];
    VoraPubSub* pubsub;
    VoraString* path_aliased;
    VoraString* path_storage;
    uint32_t last_file_id;
};

// Client side: sends one request and waits until it has been served.
void storage_send_request(Storage* storage, StorageCommand command, SAData* data, SAReturn* result);

// Thread entry of the service "StorageSrv": start-up, then serves requests.
int32_t storage_srv(void* context);
// Serves one request and signals its lock.
void storage_process_message(Storage* app, StorageMessage* message);

// Request processing, on the storage thread.
void storage_process_common_command(Storage* app, StorageMessage* message);
void storage_stamp(StorageData* storage);
// Routes a system path: FSE_INVALID_NAME outside "/ext" and "/bkp",
// FSE_NOT_READY when its storage is not mounted.
FS_Error storage_get_data(Storage* app, const VoraString* path, StorageData** storage);
// Copies path into path_aliased, resolves aliases and routes it; on success
// path_storage holds the filesystem path.
FS_Error storage_prepare_path(
    Storage* app,
    const char* path,
    VoraThreadId thread_id,
    bool create_folders,
    StorageData** storage);

// Rewrites "/data" and "/assets" at the start of path into the requesting
// application's folders under "/ext"; with create_folders the data folder is
// made when it is missing.
void storage_process_alias(Storage* app, VoraString* path, VoraThreadId thread_id, bool create_folders);
StorageType storage_get_type_by_path(const VoraString* path);
// The filesystem path of a system path on the storage of `type`: the
// storage's prefix followed by the path without "/ext" or "/bkp".
void cstr_storage_path(Storage* app, StorageType type, const char* system_path, VoraString* fs_path);
// Whether the path has a "." or ".." component.
bool storage_path_has_dot_component(const VoraString* path);
