// The card folder as a storage backend (card/card.h): for tests that want
// the storages on a plain host folder. The board picks it only when a test
// configures a card folder (board/storage_backend.cpp).
#include <cstring>
#include <sys/stat.h>

#include "services/storage/storages/storage_backend.h"
#include "models/card/card.h"
#include "models/card/card_volume.h"

namespace {

using host::CardDir;
using host::CardDirEntry;
using host::CardFile;
using host::CardResult;
using host::CardVolume;

// One volume per logical unit, indexed by lun; card_folder_backend_init points each StorageData's
// data field at one of these, so every callback reaches its volume through ctx.
CardVolume volumes[2];

StorageData* data_of(void* ctx) {
    return (StorageData*)ctx;
}

// ctx is always the StorageData, and its data field holds the CardVolume set at init.
CardVolume* volume_of(void* ctx) {
    return (CardVolume*)data_of(ctx)->data;
}

// Copies the volume's error and host errno into the file and tells whether the call succeeded; the
// calls that return a count ignore this and leave the caller to read error_id.
bool report(File* file, CardResult result) {
    file->error_id = result.error;
    file->internal_error_id = result.host_errno;
    return result.error == FSE_OK;
}

CardFile* file_of(void* ctx, File* file) {
    return (CardFile*)storage_get_storage_file_data(file, data_of(ctx));
}

// The CardFile is made and attached to the File before the open is tried, so even a failed open
// leaves a handle that file_close must free.
bool file_open(void* ctx, File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    CardFile* card_file = volume_of(ctx)->file_new();
    storage_set_storage_file_data(file, card_file, data_of(ctx));
    return report(file, volume_of(ctx)->file_open(card_file, path, access_mode, open_mode));
}

// The result tells whether the open had succeeded (fd is set only then), but the handle is freed
// and detached in both cases.
bool file_close(void* ctx, File* file) {
    CardFile* card_file = file_of(ctx, file);
    const CardResult result = card_file->fd >= 0 ? host::card_ok() : host::card_fail(FSE_INVALID_PARAMETER);
    volume_of(ctx)->file_delete(card_file);
    storage_set_storage_file_data(file, nullptr, data_of(ctx));
    return report(file, result);
}

// Returns the bytes read: a short count with FSE_OK means end of file, and after an error the
// count holds what was read before it (0 for a stale handle).
uint32_t file_read(void* ctx, File* file, void* buff, uint32_t bytes_to_read) {
    uint32_t done = 0;
    report(file, volume_of(ctx)->file_read(file_of(ctx, file), buff, bytes_to_read, &done));
    return done;
}

uint32_t file_write(void* ctx, File* file, const void* buff, uint32_t bytes_to_write) {
    uint32_t done = 0;
    report(file, volume_of(ctx)->file_write(file_of(ctx, file), buff, bytes_to_write, &done));
    return done;
}

// A relative seek adds offset to the current position, so it can only move forward: position 100
// with offset 20 gives 120. A failed tell stops the seek before any move.
bool file_seek(void* ctx, File* file, uint32_t offset, bool from_start) {
    uint64_t position = 0;
    if(!from_start && !report(file, volume_of(ctx)->file_tell(file_of(ctx, file), &position))) return false;
    return report(file, volume_of(ctx)->file_seek(file_of(ctx, file), position + offset));
}

uint64_t file_tell(void* ctx, File* file) {
    uint64_t position = 0;
    report(file, volume_of(ctx)->file_tell(file_of(ctx, file), &position));
    return position;
}

bool file_truncate(void* ctx, File* file) {
    return report(file, volume_of(ctx)->file_truncate(file_of(ctx, file)));
}

uint64_t file_size(void* ctx, File* file) {
    uint64_t size = 0;
    report(file, volume_of(ctx)->file_size(file_of(ctx, file), &size));
    return size;
}

bool file_sync(void* ctx, File* file) {
    return report(file, volume_of(ctx)->file_sync(file_of(ctx, file)));
}

// True only when both queries succeed and the position equals the size; a failed query gives false
// with the error set in the file.
bool file_eof(void* ctx, File* file) {
    uint64_t position = 0;
    uint64_t size = 0;
    if(!report(file, volume_of(ctx)->file_tell(file_of(ctx, file), &position))) return false;
    if(!report(file, volume_of(ctx)->file_size(file_of(ctx, file), &size))) return false;
    return position == size;
}

CardDir* dir_of(void* ctx, File* file) {
    return (CardDir*)storage_get_storage_file_data(file, data_of(ctx));
}

bool dir_open(void* ctx, File* file, const char* path) {
    CardDir* dir = volume_of(ctx)->dir_new();
    storage_set_storage_file_data(file, dir, data_of(ctx));
    return report(file, volume_of(ctx)->dir_open(dir, path));
}

bool dir_close(void* ctx, File* file) {
    CardDir* dir = dir_of(ctx, file);
    const CardResult result = dir->open ? host::card_ok() : host::card_fail(FSE_INVALID_PARAMETER);
    volume_of(ctx)->dir_delete(dir);
    storage_set_storage_file_data(file, nullptr, data_of(ctx));
    return report(file, result);
}

// Past the last entry the volume answers FSE_NOT_EXIST, so this returns false.
bool dir_read(void* ctx, File* file, FileInfo* fileinfo, char* name, uint16_t name_length) {
    CardDirEntry entry;
    if(!report(file, volume_of(ctx)->dir_read(dir_of(ctx, file), &entry))) return false;
    if(fileinfo) *fileinfo = entry.info;
    if(name && name_length) {
        // The name is cut to fit with its terminator: "notes.txt" into 5 bytes gives "note"; a
        // name shorter than name_length is copied whole.
        const size_t length = entry.name.size() < name_length ? entry.name.size() : name_length - 1U;
        memcpy(name, entry.name.data(), length);
        name[length] = '\0';
    }
    return true;
}

bool dir_rewind(void* ctx, File* file) {
    return report(file, volume_of(ctx)->dir_rewind(dir_of(ctx, file)));
}

FS_Error common_stat(void* ctx, const char* path, FileInfo* fileinfo) {
    return volume_of(ctx)->stat(path, fileinfo).error;
}

FS_Error common_remove(void* ctx, const char* path) {
    return volume_of(ctx)->remove(path).error;
}

FS_Error common_mkdir(void* ctx, const char* path) {
    return volume_of(ctx)->mkdir(path).error;
}

// fs_path is not used: the volume answers for its whole partition.
FS_Error common_fs_info(void* ctx, const char* fs_path, uint64_t* total_space, uint64_t* free_space) {
    (void)fs_path;
    return volume_of(ctx)->fs_info(total_space, free_space).error;
}

// Only a successful mount changes the status; a failed one leaves it as it was, and the same holds
// for unmount below.
FS_Error storage_mount(void* ctx) {
    const FS_Error error = volume_of(ctx)->mount().error;
    if(error == FSE_OK) data_of(ctx)->status = StorageStatusOK;
    return error;
}

FS_Error storage_unmount(void* ctx) {
    const FS_Error error = volume_of(ctx)->unmount().error;
    if(error == FSE_OK) data_of(ctx)->status = StorageStatusNotReady;
    return error;
}

// The status is NotAccessible while the contents go, NotMounted once they are gone, and OK only
// when the remount afterwards succeeds; a failed format leaves it NotAccessible.
FS_Error storage_format(void* ctx) {
    StorageData* storage = data_of(ctx);
    const FS_Error error = volume_of(ctx)->format().error;
    storage->status = StorageStatusNotAccessible;
    if(error != FSE_OK) return error;
    storage->status = StorageStatusNotMounted;
    const FS_Error mounted = volume_of(ctx)->mount().error;
    if(mounted == FSE_OK) storage->status = StorageStatusOK;
    return mounted;
}

// The info is zeroed first, so on failure the caller gets zeros rather than old values.
FS_Error storage_info(void* ctx, SDInfo* info) {
    memset(info, 0, sizeof(SDInfo));
    uint64_t total = 0;
    uint64_t free_bytes = 0;
    const FS_Error error = volume_of(ctx)->fs_info(&total, &free_bytes).error;
    if(error != FSE_OK) return error;
    // exFAT with 512-byte sectors is reported whatever host filesystem holds the folder.
    info->fs_type = FST_EXFAT;
    info->sector_size = 512;
    info->cluster_size = 1;
    // KiB rounded down to whole 512 KiB units: a 256 MiB partition of 268435456 bytes gives
    // 268435456 / 512 / 1024 * 512 = 262144.
    info->kb_total = (uint32_t)((total / 512 / 1024) * 512);
    info->kb_free = (uint32_t)((free_bytes / 512 / 1024) * 512);
    return FSE_OK;
}

const char* storage_prefix(void* ctx) {
    return volume_of(ctx)->prefix();
}

// The designated initializers must follow FS_Api's member order; paths are compared by the same
// case-blind rule the volume uses for names.
const FS_Api card_api = {
    .file = {file_open, file_close, file_read, file_write, file_seek, file_tell, file_truncate, file_size, file_sync,
             file_eof},
    .dir = {dir_open, dir_close, dir_read, dir_rewind},
    .common = {common_stat, common_remove, common_mkdir, common_fs_info, host::card_path_equivalent},
    .storage = {storage_mount, storage_unmount, storage_format, storage_info, storage_prefix},
};

} // namespace

namespace host {

// lun must be 0 or 1; init frees every handle the volume still holds and leaves it unmounted until
// the storage mounts it.
void card_folder_backend_init(StorageData* storage, uint8_t lun) {
    vora_check(lun < 2);
    volumes[lun].init(lun);
    storage->fs_api = &card_api;
    storage->data = &volumes[lun];
}

// 0 only when a card folder is configured and is a real directory (lstat: a link to one does not
// count); 1 in every other case.
int card_folder_backend_init_bsp() {
    const std::string folder = card_folder();
    struct stat st;
    return !folder.empty() && lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : 1;
}

// Formats the volumes in lun order and stops at the first error; a volume not mounted since its
// init has no folder yet and fails with FSE_NOT_READY.
FS_Error card_folder_backend_make_partitions() {
    for(CardVolume& volume : volumes) {
        const FS_Error error = volume.format().error;
        if(error != FSE_OK) return error;
    }
    return FSE_OK;
}

} // namespace host
