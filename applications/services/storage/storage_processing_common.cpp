// Serving path and card requests on the storage thread.
#include <cstring>

#include "services/storage/storage_i.h"
#include "services/storage/storages/storage_backend.h"
#include "vora/core/check.h"
#include "vora/core/log.h"

#define TAG "StorageProcessing"

// Meaningful only after storage_prepare_path has succeeded in the same request; between requests
// it is empty.
static const char* storage_path_fs(Storage* app) {
    return vora_string_get_cstr(app->path_storage);
}

static FS_Error storage_process_remove(Storage* app, const SADataPath* data) {
    StorageData* storage = nullptr;
    // create_folders is false, so a remove under "/data" never makes folders.
    FS_Error error = storage_prepare_path(app, data->path, data->thread_id, false, &storage);
    if(error != FSE_OK) return error;
    // Access mode 0 makes any open handle on the path block the remove, and this check comes
    // before the read-only one.
    if(storage_path_already_open(storage, app->path_aliased, (FS_AccessMode)0)) return FSE_ALREADY_OPEN;
    if(storage->read_only) return FSE_DENIED;
    storage_stamp(storage);
    return storage->fs_api->common.remove(storage, storage_path_fs(app));
}

static FS_Error storage_process_mkdir(Storage* app, const SADataPath* data) {
    StorageData* storage = nullptr;
    // With create_folders true, "/data/sub" first gets the app data folder made, then sub inside
    // it.
    FS_Error error = storage_prepare_path(app, data->path, data->thread_id, true, &storage);
    if(error != FSE_OK) return error;
    if(storage->read_only) return FSE_DENIED;
    storage_stamp(storage);
    return storage->fs_api->common.mkdir(storage, storage_path_fs(app));
}

static FS_Error storage_process_card(Storage* app, StorageCommand command, const SAData* data) {
    StorageData* storage = nullptr;
    // Info reads path and thread id from the SAInfo member, the other card commands from the path
    // member, since the two records differ in layout.
    const char* path = command == StorageCommandSDInfo ? data->sdinfo.path : data->path.path;
    const VoraThreadId thread_id = command == StorageCommandSDInfo ? data->sdinfo.thread_id : data->path.thread_id;
    FS_Error error = storage_prepare_path(app, path, thread_id, false, &storage);
    if(error != FSE_OK) return error;
    const FS_Storage_Api* api = &storage->fs_api->storage;
    switch(command) {
    // Status only confirms routing and readiness and is not stamped; info, format, mount and
    // unmount stamp the storage after the backend call.
    case StorageCommandSDStatus:
        return FSE_OK;
    case StorageCommandSDInfo:
        error = api->info(storage, data->sdinfo.info);
        break;
    default:
        if(storage->read_only) return FSE_DENIED;
        // Reached by format, mount and unmount; any command that is neither format nor mount is
        // served as unmount.
        error = command == StorageCommandSDFormat ? api->format(storage) :
                command == StorageCommandSDMount  ? api->mount(storage) :
                                                    api->unmount(storage);
        break;
    }
    storage_stamp(storage);
    return error;
}

static FS_Error storage_process_make_partitions(Storage* app, const SADataPath* data) {
    vora_check(data->path);
    // Takes no per-storage path: "/" is the only name accepted, routing and readiness are not
    // checked, and both storages are stamped whatever the backend returns.
    if(strcmp(data->path, "/") != 0) return FSE_INVALID_NAME;
    if(app->storage[ST_BKP].read_only || app->storage[ST_EXT].read_only) return FSE_DENIED;
    const FS_Error error = storage_backend_make_partitions();
    storage_stamp(&app->storage[ST_BKP]);
    storage_stamp(&app->storage[ST_EXT]);
    return error;
}

// "/ext/a//" becomes "/ext/a", and "/" becomes empty.
static void storage_path_trim_slashes(VoraString* path) {
    while(vora_string_end_with_str(path, "/")) vora_string_left(path, vora_string_size(path) - 1);
}

static bool storage_process_equivalent_path(Storage* app, const SADataCEquivPath* data) {
    vora_check(data->path1);
    vora_check(data->path2);
    // Works on its own copies, leaving the shared scratch paths alone, and makes no folders.
    VoraString* path1 = vora_string_alloc_set_str(data->path1);
    VoraString* path2 = vora_string_alloc_set_str(data->path2);
    storage_path_trim_slashes(path1);
    storage_path_trim_slashes(path2);
    storage_process_alias(app, path1, data->thread_id, false);
    storage_process_alias(app, path2, data->thread_id, false);
    // With path1 "/ext/a": path2 "/ext/a/b" becomes "/ext/a/" after the slash and cut, so it
    // matches, while "/ext/ab" becomes "/ext/ab" and does not; the added slash keeps a mere name
    // prefix from matching.
    if(data->check_subdir) {
        vora_string_push_back(path1, '/');
        vora_string_push_back(path2, '/');
        vora_string_left(path2, vora_string_size(path1));
    }
    bool result = false;
    StorageData* storage = nullptr;
    // Routing uses path1 after checking that both paths route to the same storage; two paths
    // outside "/ext" and "/bkp" both give ST_MAX and then fail routing.
    if(storage_get_type_by_path(path1) == storage_get_type_by_path(path2) &&
       storage_get_data(app, path1, &storage) == FSE_OK) {
        result = storage->fs_api->common.equivalent_path(vora_string_get_cstr(path1), vora_string_get_cstr(path2));
    }
    vora_string_free(path1);
    vora_string_free(path2);
    return result;
}

// Syncs every file open for writing, then stops taking requests.
static void storage_process_shutdown(Storage* app) {
    for(uint8_t type = 0; type < ST_MAX; type++) {
        StorageData* storage = &app->storage[type];
        // Read-only storages are skipped, and only entries opened with write access are synced.
        if(storage->read_only) continue;
        for(StorageFile* entry = storage->files; entry; entry = entry->next) {
            if(!(entry->access_mode & FSAM_WRITE)) continue;
            storage_stamp(storage);
            storage->fs_api->file.sync(storage, entry->file);
        }
    }
    // The gate is closed only after the syncs have run.
    vora_event_flag_clear(app->shutdown_gate, STORAGE_GATE_OPEN);
    VORA_LOG_I(TAG, "Storage shutdown done");
}

void storage_process_common_command(Storage* app, StorageMessage* message) {
    SAData* data = message->data;
    SAReturn* ret = message->return_data;
    StorageData* storage = nullptr;
    switch(message->command) {
    case StorageCommandCommonTimestamp:
        ret->error_value = storage_prepare_path(app, data->ctimestamp.path, data->ctimestamp.thread_id, false, &storage);
        // *timestamp is written only when the path routes to a mounted storage.
        if(ret->error_value == FSE_OK) *data->ctimestamp.timestamp = storage->timestamp;
        break;
    case StorageCommandCommonStat:
        ret->error_value = storage_prepare_path(app, data->cstat.path, data->cstat.thread_id, false, &storage);
        if(ret->error_value == FSE_OK) {
            ret->error_value = storage->fs_api->common.stat(storage, storage_path_fs(app), data->cstat.fileinfo);
        }
        break;
    case StorageCommandCommonRemove:
        ret->error_value = storage_process_remove(app, &data->path);
        break;
    case StorageCommandCommonMkDir:
        ret->error_value = storage_process_mkdir(app, &data->path);
        break;
    case StorageCommandCommonFSInfo:
        // is_read_only is filled before fs_info runs, so it is set even when fs_info fails.
        ret->error_value = storage_prepare_path(app, data->cfsinfo.fs_path, data->cfsinfo.thread_id, false, &storage);
        if(ret->error_value == FSE_OK) {
            *data->cfsinfo.is_read_only = storage->read_only;
            ret->error_value = storage->fs_api->common.fs_info(
                storage, storage_path_fs(app), data->cfsinfo.total_space, data->cfsinfo.free_space);
        }
        break;
    case StorageCommandSDFormat:
    case StorageCommandSDUnmount:
    case StorageCommandSDMount:
    case StorageCommandSDInfo:
    case StorageCommandSDStatus:
        ret->error_value = storage_process_card(app, message->command, data);
        break;
    case StorageCommandSDMakePartitions:
        ret->error_value = storage_process_make_partitions(app, &data->path);
        break;
    case StorageCommandCommonResolvePath:
        // Resolve skips storage_prepare_path: there is no dot-component check or readiness test,
        // and the path is rewritten even when "/ext" is not mounted, in which case folder creation
        // is quietly skipped.
        vora_check(data->cresolvepath.path);
        storage_process_alias(app, data->cresolvepath.path, data->cresolvepath.thread_id, true);
        break;
    case StorageCommandCommonEquivalentPath:
        ret->bool_value = storage_process_equivalent_path(app, &data->cequivpath);
        break;
    case StorageCommandBackupReadOnly:
        // The flag is set without checking the backup storage's status.
        app->storage[ST_BKP].read_only = data->readonly.readonly;
        ret->bool_value = true;
        break;
    case StorageCommandCommonShutdown:
        storage_process_shutdown(app);
        break;
    default:
        // Not a command: only the lock is signalled.
        break;
    }
}
