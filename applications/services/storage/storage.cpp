// Client side of the storage service: handles and the request round trip.
#include "services/storage/storage.h"

#include "services/storage/storage_i.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"

#define TAG "StorageApi"

// Handles are logged as offsets from the start of RAM.
#define STORAGE_RAM_BASE 0x20000000U
// Subtracts the RAM base and keeps 32 bits. For example, 0x20001A40 is logged as 0x1A40.
#define RAM_OFFSET(pointer) ((void*)(uintptr_t)(uint32_t)((uintptr_t)(pointer)-STORAGE_RAM_BASE))
// Passes file_id as a pointer so that it prints with %p like the handle.
#define FILE_ID(file) ((void*)(uintptr_t)(file)->file_id)

#define STORAGE_CHUNK_MAX UINT16_MAX
#define STORAGE_CLOSE_EVENT (1U << 0)

// Caps each request at 65535 bytes, the most a uint16_t field holds. With 70000 bytes left, the
// first chunk is 65535 and the next is 4465.
static uint16_t storage_chunk(size_t remaining) {
    return (uint16_t)(remaining < STORAGE_CHUNK_MAX ? remaining : STORAGE_CHUNK_MAX);
}

static void storage_check_file(const File* file) {
    vora_check(file);
    vora_check(file->storage);
}

// A fresh locked flag is made for each request. The caller blocks until the storage thread unlocks
// it, so data and result may live on the caller's stack. The flag is freed here.
void storage_send_request(Storage* storage, StorageCommand command, SAData* data, SAReturn* result) {
    vora_check(storage);
    StorageMessage message = {
        .lock = api_lock_alloc_locked(),
        .command = command,
        .data = data,
        .return_data = result,
    };
    vora_check(vora_message_queue_put(storage->message_queue, &message, VoraWaitForever) == VoraStatusOk);
    api_lock_wait_unlock_and_free(message.lock);
}

// The handle starts closed; file_id and error_id are filled in by the storage thread on later
// requests.
File* storage_file_alloc(Storage* storage) {
    vora_check(storage);
    File* file = (File*)vora_malloc(sizeof(File));
    file->type = FileTypeClosed;
    file->storage = storage;
    VORA_LOG_T(TAG, "File/Dir %p alloc", RAM_OFFSET(file));
    return file;
}

// Closes by the handle's type and ignores the close result before freeing.
void storage_file_free(File* file) {
    storage_check_file(file);
    if(storage_file_is_open(file)) {
        if(storage_file_is_dir(file)) {
            storage_dir_close(file);
        } else {
            storage_file_close(file);
        }
    }
    VORA_LOG_T(TAG, "File/Dir %p free", RAM_OFFSET(file));
    vora_free(file);
}

bool storage_file_is_open(File* file) {
    storage_check_file(file);
    return file->type != FileTypeClosed;
}

bool storage_file_is_dir(File* file) {
    storage_check_file(file);
    return file->type == FileTypeOpenDir;
}

FS_Error storage_file_get_error(File* file) {
    storage_check_file(file);
    return file->error_id;
}

// Values not listed fall through to "unknown error".
const char* storage_error_get_desc(FS_Error error_id) {
    switch(error_id) {
    case FSE_OK:
        return "OK";
    case FSE_NOT_READY:
        return "filesystem not ready";
    case FSE_EXIST:
        return "file/dir already exist";
    case FSE_NOT_EXIST:
        return "file/dir not exist";
    case FSE_INVALID_PARAMETER:
        return "invalid parameter";
    case FSE_DENIED:
        return "access denied";
    case FSE_INVALID_NAME:
        return "invalid name/path";
    case FSE_INTERNAL:
        return "internal error";
    case FSE_NOT_IMPLEMENTED:
        return "function not implemented";
    case FSE_ALREADY_OPEN:
        return "file is already open";
    }
    return "unknown error";
}

bool file_info_is_dir(const FileInfo* file_info) {
    vora_check(file_info);
    return file_info->flags & FSF_DIRECTORY;
}

VoraPubSub* storage_get_pubsub(Storage* storage) {
    vora_check(storage);
    return storage->pubsub;
}

// Any close of any handle wakes a waiting opener, which then tries again.
static void storage_close_event_callback(const void* message, void* context) {
    const StorageEvent* event = (const StorageEvent*)message;
    // Card mount and unmount events are ignored.
    if(event->type != StorageEventTypeFileClose && event->type != StorageEventTypeDirClose) return;
    // The opener frees the flag as soon as it runs: finish with it first.
    VORA_CRITICAL_ENTER();
    vora_event_flag_set((VoraEventFlag*)context, STORAGE_CLOSE_EVENT);
    VORA_CRITICAL_EXIT();
}

// The type is set before the request, so the handle counts as open even when the open fails.
// Subscribing before the first attempt means a close that lands between a failed attempt and the
// wait leaves the flag set, and the wait returns at once.
static bool storage_open_request(File* file, StorageCommand command, SAData* data, bool wait_for_close) {
    file->type = command == StorageCommandDirOpen ? FileTypeOpenDir : FileTypeOpenFile;
    SAReturn result = {};
    if(!wait_for_close) {
        storage_send_request(file->storage, command, data, &result);
        return result.bool_value;
    }
    VoraEventFlag* closed = vora_event_flag_alloc_signal();
    VoraPubSub* pubsub = storage_get_pubsub(file->storage);
    VoraPubSubSubscription* subscription = vora_pubsub_subscribe(pubsub, storage_close_event_callback, closed);
    while(true) {
        storage_send_request(file->storage, command, data, &result);
        // Only FSE_ALREADY_OPEN, written by the storage thread during the request, leads to
        // another attempt; any other failure returns false at once.
        if(result.bool_value || file->error_id != FSE_ALREADY_OPEN) break;
        // A close of an unrelated path also wakes this wait; the open then fails again and waits
        // once more.
        vora_event_flag_wait(closed, STORAGE_CLOSE_EVENT, VoraFlagWaitAny, VoraWaitForever);
    }
    vora_pubsub_unsubscribe(pubsub, subscription);
    vora_event_flag_free(closed);
    return result.bool_value;
}

// FSOM_NONBLOCKING only chooses waiting here and is stripped before the request is sent.
bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    storage_check_file(file);
    vora_check(path);
    const bool wait_for_close = !(open_mode & FSOM_NONBLOCKING);
    SAData data = {};
    data.fopen = {
        .file = file,
        .path = path,
        .access_mode = access_mode,
        .open_mode = (FS_OpenMode)(open_mode & ~FSOM_NONBLOCKING),
        .thread_id = vora_thread_get_current_id(),
    };
    const bool result = storage_open_request(file, StorageCommandFileOpen, &data, wait_for_close);
    VORA_LOG_T(TAG, "File %p - %p open (%s)", RAM_OFFSET(file), FILE_ID(file), path);
    return result;
}

// Shared by the requests that need only the handle. It returns the whole SAReturn so that callers
// pick bool_value or uint64_value.
static SAReturn storage_file_request(File* file, StorageCommand command) {
    storage_check_file(file);
    SAData data = {};
    data.file.file = file;
    SAReturn result = {};
    storage_send_request(file->storage, command, &data, &result);
    return result;
}

bool storage_file_close(File* file) {
    const bool result = storage_file_request(file, StorageCommandFileClose).bool_value;
    VORA_LOG_T(TAG, "File %p - %p closed", RAM_OFFSET(file), FILE_ID(file));
    return result;
}

// The total sums what each request actually moved. The loop stops on an error or a short chunk:
// with 100000 bytes asked and 500 returned by the first request, the answer is 500.
size_t storage_file_read(File* file, void* buffer, size_t bytes_to_read) {
    storage_check_file(file);
    size_t total = 0;
    while(total < bytes_to_read) {
        const uint16_t chunk = storage_chunk(bytes_to_read - total);
        SAData data = {};
        data.fread = {.file = file, .buff = (uint8_t*)buffer + total, .bytes_to_read = chunk};
        SAReturn result = {};
        storage_send_request(file->storage, StorageCommandFileRead, &data, &result);
        total += result.uint16_value;
        if(file->error_id != FSE_OK || result.uint16_value < chunk) break;
    }
    return total;
}

// Same chunking as storage_file_read; a short or failed write ends the loop with the bytes written
// so far.
size_t storage_file_write(File* file, const void* buffer, size_t bytes_to_write) {
    storage_check_file(file);
    size_t total = 0;
    while(total < bytes_to_write) {
        const uint16_t chunk = storage_chunk(bytes_to_write - total);
        SAData data = {};
        data.fwrite = {.file = file, .buff = (const uint8_t*)buffer + total, .bytes_to_write = chunk};
        SAReturn result = {};
        storage_send_request(file->storage, StorageCommandFileWrite, &data, &result);
        total += result.uint16_value;
        if(file->error_id != FSE_OK || result.uint16_value < chunk) break;
    }
    return total;
}

bool storage_file_seek(File* file, uint32_t offset, bool from_start) {
    storage_check_file(file);
    SAData data = {};
    data.fseek = {.file = file, .offset = offset, .from_start = from_start};
    SAReturn result = {};
    storage_send_request(file->storage, StorageCommandFileSeek, &data, &result);
    return result.bool_value;
}

uint64_t storage_file_tell(File* file) {
    return storage_file_request(file, StorageCommandFileTell).uint64_value;
}

bool storage_file_truncate(File* file) {
    return storage_file_request(file, StorageCommandFileTruncate).bool_value;
}

uint64_t storage_file_size(File* file) {
    return storage_file_request(file, StorageCommandFileSize).uint64_value;
}

bool storage_file_sync(File* file) {
    return storage_file_request(file, StorageCommandFileSync).bool_value;
}

bool storage_file_eof(File* file) {
    return storage_file_request(file, StorageCommandFileEof).bool_value;
}

// A directory open always waits for conflicting opens, since there is no non-blocking mode.
bool storage_dir_open(File* file, const char* path) {
    storage_check_file(file);
    vora_check(path);
    SAData data = {};
    data.dopen = {.file = file, .path = path, .thread_id = vora_thread_get_current_id()};
    const bool result = storage_open_request(file, StorageCommandDirOpen, &data, true);
    VORA_LOG_T(TAG, "Dir %p - %p open (%s)", RAM_OFFSET(file), FILE_ID(file), path);
    return result;
}

bool storage_dir_close(File* file) {
    const bool result = storage_file_request(file, StorageCommandDirClose).bool_value;
    VORA_LOG_T(TAG, "Dir %p - %p closed", RAM_OFFSET(file), FILE_ID(file));
    return result;
}

// fileinfo and name go straight to the storage thread, which fills them while this call blocks.
bool storage_dir_read(File* file, FileInfo* fileinfo, char* name, uint16_t name_length) {
    storage_check_file(file);
    SAData data = {};
    data.dread = {.file = file, .fileinfo = fileinfo, .name = name, .name_length = name_length};
    SAReturn result = {};
    storage_send_request(file->storage, StorageCommandDirRead, &data, &result);
    return result.bool_value;
}

bool storage_dir_rewind(File* file) {
    return storage_file_request(file, StorageCommandDirRewind).bool_value;
}
