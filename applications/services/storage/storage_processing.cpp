// Serving one request on the storage thread.
#include <cstring>

#include "services/storage/storage_i.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora_hal/rtc.h"

#define TAG "StorageProcessing"

// The request handlers call this just before a modifying backend call, so the stamp marks the
// attempt even when the call fails; the timestamp command reads it back.
void storage_stamp(StorageData* storage) {
    storage->timestamp = vora_hal_rtc_get_timestamp();
}

FS_Error storage_get_data(Storage* app, const VoraString* path, StorageData** storage) {
    const StorageType type = storage_get_type_by_path(path);
    if(type == ST_MAX) return FSE_INVALID_NAME;
    if(app->storage[type].status != StorageStatusOK) return FSE_NOT_READY;
    *storage = &app->storage[type];
    return FSE_OK;
}

// Aliases, routing and readiness. On success path_aliased holds the system
// path and path_storage the filesystem path. A "." or ".." component would
// let a path leave the folder it names (an alias folder, or a partition for
// the read-only rule), so such paths are refused before anything is made.
FS_Error storage_prepare_path(
    Storage* app,
    const char* path,
    VoraThreadId thread_id,
    bool create_folders,
    StorageData** storage) {
    vora_check(path);
    // path_aliased and path_storage are scratch strings shared by every request on the storage
    // thread; storage_process_message empties both once a request is served.
    vora_string_set_str(app->path_aliased, path);
    if(storage_path_has_dot_component(app->path_aliased)) return FSE_INVALID_NAME;
    storage_process_alias(app, app->path_aliased, thread_id, create_folders);
    const FS_Error error = storage_get_data(app, app->path_aliased, storage);
    if(error != FSE_OK) return error;
    // Routing is taken from the aliased path, so "/data/x" lands on the "/ext" storage.
    cstr_storage_path(app, storage_get_type_by_path(app->path_aliased), vora_string_get_cstr(app->path_aliased), app->path_storage);
    return FSE_OK;
}

// The storage whose registry knows the handle; null (and FSE_INVALID_PARAMETER
// in the handle) when none does.
static StorageData* storage_get_storage_by_file(Storage* app, File* file) {
    // Scans both storages' registries, so a handle is found only if an open registered it and no
    // close has removed it since.
    vora_check(file);
    StorageData* found = nullptr;
    for(uint8_t type = 0; type < ST_MAX; type++) {
        if(storage_file_registry_find(&app->storage[type], file)) found = &app->storage[type];
    }
    if(!found) file->error_id = FSE_INVALID_PARAMETER;
    return found;
}

static bool storage_read_only_denied(StorageData* storage, File* file) {
    if(!storage->read_only) return false;
    file->error_id = FSE_DENIED;
    return true;
}

static uint32_t storage_next_file_id(Storage* app) {
    // Ids start at 1 and 0 is skipped on wrap: after 0xFFFFFFFF the next id is 1.
    if(++app->last_file_id == 0) app->last_file_id = 1;
    return app->last_file_id;
}

// Path preparation, readiness and the conflict rule of an open; null, with
// the reason in the handle, when the open is refused.
static StorageData* storage_open_prepare(
    Storage* app,
    File* file,
    const char* path,
    VoraThreadId thread_id,
    FS_AccessMode access_mode) {
    StorageData* storage = nullptr;
    // create_folders is true, so opening under "/data" makes the app's data folder first.
    const FS_Error error = storage_prepare_path(app, path, thread_id, true, &storage);
    if(error != FSE_OK) {
        file->error_id = error;
        return nullptr;
    }
    // The conflict check uses the aliased path, so "/data/x" and its "/ext/apps_data/..." form
    // count as the same file.
    if(storage_path_already_open(storage, app->path_aliased, access_mode)) {
        file->error_id = FSE_ALREADY_OPEN;
        return nullptr;
    }
    return storage;
}

static bool storage_process_file_open(Storage* app, SADataFOpen* data) {
    File* file = data->file;
    StorageData* storage = storage_open_prepare(app, file, data->path, data->thread_id, data->access_mode);
    if(!storage) return false;
    // Only write access is checked against read-only and stamped; a read-only open goes ahead on a
    // read-only storage.
    if(data->access_mode & FSAM_WRITE) {
        if(storage_read_only_denied(storage, file)) return false;
        storage_stamp(storage);
    }
    // The handle is registered before the backend open is tried, and the reply is the backend's
    // result.
    storage_file_registry_add(storage, file, storage_next_file_id(app), app->path_aliased, data->access_mode);
    return storage->fs_api->file.open(
        storage, file, vora_string_get_cstr(app->path_storage), data->access_mode, data->open_mode);
}

// Directories are registered with access mode 0: they conflict with every
// other open of their path.
static bool storage_process_dir_open(Storage* app, SADataDOpen* data) {
    File* file = data->file;
    StorageData* storage = storage_open_prepare(app, file, data->path, data->thread_id, (FS_AccessMode)0);
    if(!storage) return false;
    storage_file_registry_add(storage, file, storage_next_file_id(app), app->path_aliased, (FS_AccessMode)0);
    return storage->fs_api->dir.open(storage, file, vora_string_get_cstr(app->path_storage));
}

// A second close of the same handle finds no registry entry and fails with FSE_INVALID_PARAMETER.
static bool storage_process_close(Storage* app, File* file) {
    StorageData* storage = storage_get_storage_by_file(app, file);
    if(!storage) return false;
    bool result;
    StorageEvent event;
    if(file->type == FileTypeOpenDir) {
        result = storage->fs_api->dir.close(storage, file);
        event.type = StorageEventTypeDirClose;
    } else if(file->type == FileTypeOpenFile) {
        result = storage->fs_api->file.close(storage, file);
        event.type = StorageEventTypeFileClose;
    } else {
        file->error_id = FSE_INVALID_PARAMETER;
        return false;
    }
    // Registry removal, the event and the closed state follow whatever the backend returned, so a
    // failed close still frees the path for new opens.
    storage_file_registry_remove(storage, file);
    vora_pubsub_publish(app->pubsub, &event);
    file->type = FileTypeClosed;
    return result;
}

// Commands on an open handle.
static void storage_process_file_command(Storage* app, StorageMessage* message) {
    SAData* data = message->data;
    SAReturn* ret = message->return_data;
    File* file = data->file.file; // every handle record starts with the handle
    StorageData* storage = storage_get_storage_by_file(app, file);
    // A directory command on a file handle, or the other way round, would
    // hand the backend an object of the wrong kind.
    const bool dir_command = message->command == StorageCommandDirRead || message->command == StorageCommandDirRewind;
    if(storage && file->type != (dir_command ? FileTypeOpenDir : FileTypeOpenFile)) {
        file->error_id = FSE_INVALID_PARAMETER;
        storage = nullptr;
    }
    if(!storage) {
        // Zeroing the widest member makes the reply read as zero or false, whichever member the
        // caller reads.
        ret->uint64_value = 0;
        return;
    }
    const FS_File_Api* api = &storage->fs_api->file;
    switch(message->command) {
    case StorageCommandFileRead:
        ret->uint16_value = (uint16_t)api->read(storage, file, data->fread.buff, data->fread.bytes_to_read);
        break;
    case StorageCommandFileWrite:
        // A refused write reports 0 bytes written, with FSE_DENIED in the handle.
        if(storage_read_only_denied(storage, file)) {
            ret->uint16_value = 0;
            break;
        }
        storage_stamp(storage);
        ret->uint16_value = (uint16_t)api->write(storage, file, data->fwrite.buff, data->fwrite.bytes_to_write);
        break;
    case StorageCommandFileSeek:
        ret->bool_value = api->seek(storage, file, data->fseek.offset, data->fseek.from_start);
        break;
    case StorageCommandFileTell:
        ret->uint64_value = api->tell(storage, file);
        break;
    case StorageCommandFileSize:
        ret->uint64_value = api->size(storage, file);
        break;
    case StorageCommandFileEof:
        ret->bool_value = api->eof(storage, file);
        break;
    case StorageCommandFileTruncate:
    case StorageCommandFileSync:
        // Sync is refused on a read-only storage just as truncate is.
        if(storage_read_only_denied(storage, file)) {
            ret->bool_value = false;
            break;
        }
        storage_stamp(storage);
        ret->bool_value = message->command == StorageCommandFileTruncate ? api->truncate(storage, file) :
                                                                           api->sync(storage, file);
        break;
    case StorageCommandDirRead:
        ret->bool_value = storage->fs_api->dir.read(
            storage, file, data->dread.fileinfo, data->dread.name, data->dread.name_length);
        break;
    case StorageCommandDirRewind:
        ret->bool_value = storage->fs_api->dir.rewind(storage, file);
        break;
    default:
        // storage_process_message routes exactly the ten handle commands here, so this is reached
        // only if that routing changes.
        vora_crash("Not a handle command");
    }
}

void storage_process_message(Storage* app, StorageMessage* message) {
    vora_check(app);
    vora_check(message);
    SAData* data = message->data;
    SAReturn* ret = message->return_data;
    // Opens, closes and handle commands are served in this file; every other command goes to
    // storage_process_common_command.
    switch(message->command) {
    case StorageCommandFileOpen:
        ret->bool_value = storage_process_file_open(app, &data->fopen);
        break;
    case StorageCommandDirOpen:
        ret->bool_value = storage_process_dir_open(app, &data->dopen);
        break;
    case StorageCommandFileClose:
    case StorageCommandDirClose:
        ret->bool_value = storage_process_close(app, data->file.file);
        break;
    case StorageCommandFileRead:
    case StorageCommandFileWrite:
    case StorageCommandFileSeek:
    case StorageCommandFileTell:
    case StorageCommandFileTruncate:
    case StorageCommandFileSize:
    case StorageCommandFileSync:
    case StorageCommandFileEof:
    case StorageCommandDirRead:
    case StorageCommandDirRewind:
        storage_process_file_command(app, message);
        break;
    default:
        storage_process_common_command(app, message);
        break;
    }
    // Emptying the scratch paths keeps one request's paths from leaking into the next.
    vora_string_left(app->path_aliased, 0);
    vora_string_left(app->path_storage, 0);
    // Unlocking must come last: after it the requester may return, and its stack record behind
    // data and ret is gone.
    api_lock_unlock(message->lock);
}
