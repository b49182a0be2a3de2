// Client side of the storage service: path operations, card operations and
// the helpers built on them.
#include "services/storage/storage.h"

#include <cstring>

#include "services/storage/storage_i.h"
#include "vora/core/check.h"

// Packs the path and the calling thread's id into the path record, so "/data" and "/assets"
// resolve to the caller's own folders, then sends it and returns the error the storage thread
// wrote. The record and reply can live on this frame because the send returns only after the
// request has been served.
static FS_Error storage_path_request(Storage* storage, StorageCommand command, const char* path) {
    vora_check(storage);
    vora_check(path);
    SAData data = {};
    data.path = {.path = path, .thread_id = vora_thread_get_current_id()};
    SAReturn result = {};
    storage_send_request(storage, command, &data, &result);
    return result.error_value;
}

// The timestamp written back belongs to the whole storage the path routes to, not to a file: any
// path under "/ext", existing or not, gives the same value, and *timestamp is left untouched
// unless the reply is FSE_OK.
FS_Error storage_common_timestamp(Storage* storage, const char* path, uint32_t* timestamp) {
    vora_check(path);
    vora_check(timestamp);
    SAData data = {};
    data.ctimestamp = {.path = path, .timestamp = timestamp, .thread_id = vora_thread_get_current_id()};
    SAReturn result = {};
    storage_send_request(storage, StorageCommandCommonTimestamp, &data, &result);
    return result.error_value;
}

// fileinfo is not checked here; storage_get_next_filename passes null to learn only whether the
// path exists.
FS_Error storage_common_stat(Storage* storage, const char* path, FileInfo* fileinfo) {
    vora_check(path);
    SAData data = {};
    data.cstat = {.path = path, .fileinfo = fileinfo, .thread_id = vora_thread_get_current_id()};
    SAReturn result = {};
    storage_send_request(storage, StorageCommandCommonStat, &data, &result);
    return result.error_value;
}

// The storage thread refuses with FSE_ALREADY_OPEN while any handle is open on the path, and with
// FSE_DENIED on a read-only storage.
FS_Error storage_common_remove(Storage* storage, const char* path) {
    return storage_path_request(storage, StorageCommandCommonRemove, path);
}

FS_Error storage_common_mkdir(Storage* storage, const char* path) {
    return storage_path_request(storage, StorageCommandCommonMkDir, path);
}

// total_space and free_space go unchecked to the backend; *is_read_only is written only when the
// path routes to a mounted storage.
FS_Error storage_common_fs_info(
    Storage* storage,
    const char* fs_path,
    uint64_t* total_space,
    uint64_t* free_space,
    bool* is_read_only) {
    vora_check(fs_path);
    vora_check(is_read_only);
    SAData data = {};
    data.cfsinfo = {
        .fs_path = fs_path,
        .total_space = total_space,
        .free_space = free_space,
        .is_read_only = is_read_only,
        .thread_id = vora_thread_get_current_id(),
    };
    SAReturn result = {};
    storage_send_request(storage, StorageCommandCommonFSInfo, &data, &result);
    return result.error_value;
}

// Rewrites path in place on the storage thread: a "/data" path becomes the caller's folder under
// "/ext/apps_data", which is made if missing; no error is reported back.
void storage_common_resolve_path_and_ensure_app_directory(Storage* storage, VoraString* path) {
    vora_check(path);
    SAData data = {};
    data.cresolvepath = {.path = path, .thread_id = vora_thread_get_current_id()};
    SAReturn result = {};
    storage_send_request(storage, StorageCommandCommonResolvePath, &data, &result);
}

// False when the paths route to different storages or to an unmounted one. Otherwise the backend
// compares them after trailing slashes are dropped and aliases applied; with check_subdir, path2
// is first cut to path1's length, so a path inside path1 also matches.
bool storage_common_equivalent_path(Storage* storage, const char* path1, const char* path2, bool check_subdir) {
    vora_check(path1);
    vora_check(path2);
    SAData data = {};
    data.cequivpath = {
        .path1 = path1,
        .path2 = path2,
        .check_subdir = check_subdir,
        .thread_id = vora_thread_get_current_id(),
    };
    SAReturn result = {};
    storage_send_request(storage, StorageCommandCommonEquivalentPath, &data, &result);
    return result.bool_value;
}

// No record is sent, as the shutdown handler reads none and writes no reply.
void storage_common_shutdown(Storage* storage) {
    SAReturn result = {};
    storage_send_request(storage, StorageCommandCommonShutdown, nullptr, &result);
}

FS_Error storage_sd_format(Storage* storage, const char* path) {
    return storage_path_request(storage, StorageCommandSDFormat, path);
}

// Only the path "/" is accepted, and the request is refused when either storage is read-only.
FS_Error storage_sd_make_partitions(Storage* storage, const char* path) {
    return storage_path_request(storage, StorageCommandSDMakePartitions, path);
}

FS_Error storage_sd_mount(Storage* storage, const char* path) {
    return storage_path_request(storage, StorageCommandSDMount, path);
}

FS_Error storage_sd_unmount(Storage* storage, const char* path) {
    return storage_path_request(storage, StorageCommandSDUnmount, path);
}

// FSE_OK only says the path routes to a mounted storage; otherwise the routing error comes back,
// such as FSE_INVALID_NAME or FSE_NOT_READY.
FS_Error storage_sd_status(Storage* storage, const char* path) {
    return storage_path_request(storage, StorageCommandSDStatus, path);
}

FS_Error storage_sd_info(Storage* storage, const char* path, SDInfo* info) {
    vora_check(path);
    vora_check(info);
    SAData data = {};
    data.sdinfo = {.path = path, .info = info, .thread_id = vora_thread_get_current_id()};
    SAReturn result = {};
    storage_send_request(storage, StorageCommandSDInfo, &data, &result);
    return result.error_value;
}

// The storage thread sets the flag on the "/bkp" storage and replies true in every case; while it
// is set, writes, write opens, mkdir, remove and card commands there get FSE_DENIED.
bool storage_backup_set_read_only(Storage* storage, bool read_only) {
    SAData data = {};
    data.readonly.readonly = read_only;
    SAReturn result = {};
    storage_send_request(storage, StorageCommandBackupReadOnly, &data, &result);
    return result.bool_value;
}

// Any stat error, FSE_NOT_READY included, reads as "no such file".
bool storage_file_exists(Storage* storage, const char* path) {
    FileInfo fileinfo = {};
    return storage_common_stat(storage, path, &fileinfo) == FSE_OK && !file_info_is_dir(&fileinfo);
}

bool storage_dir_exists(Storage* storage, const char* path) {
    FileInfo fileinfo = {};
    return storage_common_stat(storage, path, &fileinfo) == FSE_OK && file_info_is_dir(&fileinfo);
}

// A path that already exists counts as success.
bool storage_simply_mkdir(Storage* storage, const char* path) {
    const FS_Error result = storage_common_mkdir(storage, path);
    return result == FSE_OK || result == FSE_EXIST;
}

// A path that is already gone counts as success.
bool storage_simply_remove(Storage* storage, const char* path) {
    const FS_Error result = storage_common_remove(storage, path);
    return result == FSE_OK || result == FSE_NOT_EXIST;
}

// Counts up from the bare name until stat fails, and any stat error, FSE_NOT_READY included, ends
// the search. With dirname "/ext/log", filename "log" and ".txt", if log.txt and log1.txt exist
// the result is "log2", without folder or extension.
void storage_get_next_filename(
    Storage* storage,
    const char* dirname,
    const char* filename,
    const char* fileextension,
    VoraString* nextfilename,
    uint8_t max_len) {
    vora_check(dirname);
    vora_check(filename);
    vora_check(fileextension);
    vora_check(nextfilename);
    VoraString* candidate = vora_string_alloc_printf("%s/%s%s", dirname, filename, fileextension);
    uint16_t num = 0;
    while(storage_common_stat(storage, vora_string_get_cstr(candidate), nullptr) == FSE_OK) {
        num++;
        vora_string_printf(candidate, "%s/%s%d%s", dirname, filename, num, fileextension);
    }
    // num is 0 when the bare name is free; a filename whose length is at least max_len gets no
    // number even when that name is taken.
    if(num && max_len > strlen(filename)) {
        vora_string_printf(nextfilename, "%s%d", filename, num);
    } else {
        vora_string_printf(nextfilename, "%s", filename);
    }
    vora_string_free(candidate);
}
