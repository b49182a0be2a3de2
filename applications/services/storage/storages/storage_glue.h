#pragma once
// The backend-neutral side of a storage: its state, its registry of open
// files and directories, and the table of filesystem operations every
// backend provides. Only the storage thread touches any of it.
#include <cstdint>

#include "services/storage/storage.h"
#include "vora/core/check.h"

typedef enum : uint8_t {
    StorageStatusOK = 0,
    StorageStatusNotReady = 1,
    StorageStatusNotMounted = 2,
    StorageStatusNoFS = 3,
    StorageStatusNotAccessible = 4,
    StorageStatusErrorInternal = 5,
} StorageStatus;

typedef struct StorageData StorageData;

// One open file or directory. The entry's file_id is written into the
// client's handle when the entry is made and finds the entry again.
typedef struct StorageFile StorageFile;
struct StorageFile {
    StorageFile* next;
    File* file;
    uint32_t file_id;
    void* file_data; // the backend's object, owned by the backend
    VoraString* path; // the system path as it was opened (aliases resolved)
    FS_AccessMode access_mode; // 0 for directories
};

typedef struct {
    bool (*const open)(void* ctx, File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);
    bool (*const close)(void* ctx, File* file);
    uint32_t (*const read)(void* ctx, File* file, void* buff, uint32_t bytes_to_read);
    uint32_t (*const write)(void* ctx, File* file, const void* buff, uint32_t bytes_to_write);
    bool (*const seek)(void* ctx, File* file, uint32_t offset, bool from_start);
    uint64_t (*const tell)(void* ctx, File* file);
    bool (*const truncate)(void* ctx, File* file);
    uint64_t (*const size)(void* ctx, File* file);
    bool (*const sync)(void* ctx, File* file);
    bool (*const eof)(void* ctx, File* file);
} FS_File_Api;

typedef struct {
    bool (*const open)(void* ctx, File* file, const char* path);
    bool (*const close)(void* ctx, File* file);
    bool (*const read)(void* ctx, File* file, FileInfo* fileinfo, char* name, uint16_t name_length);
    bool (*const rewind)(void* ctx, File* file);
} FS_Dir_Api;

typedef struct {
    FS_Error (*const stat)(void* ctx, const char* path, FileInfo* fileinfo);
    FS_Error (*const remove)(void* ctx, const char* path);
    FS_Error (*const mkdir)(void* ctx, const char* path);
    FS_Error (*const fs_info)(void* ctx, const char* fs_path, uint64_t* total_space, uint64_t* free_space);
    bool (*const equivalent_path)(const char* path1, const char* path2);
} FS_Common_Api;

typedef struct {
    FS_Error (*const mount)(void* ctx);
    FS_Error (*const unmount)(void* ctx);
    FS_Error (*const format)(void* ctx);
    FS_Error (*const info)(void* ctx, SDInfo* info);
    const char* (*const prefix)(void* ctx);
} FS_Storage_Api;

typedef struct {
    FS_File_Api file;
    FS_Dir_Api dir;
    FS_Common_Api common;
    FS_Storage_Api storage;
} FS_Api;

struct StorageData {
    const FS_Api* fs_api;
    void* data; // the backend's private data
    StorageStatus status;
    StorageFile* files;
    uint32_t timestamp; // seconds, at the last change
    bool read_only;
};

const char* storage_data_status_text(const StorageData* storage);

// Registry. New entries go to the head; file_id must be unique among the
// entries of every storage and not 0.
StorageFile* storage_file_registry_add(
    StorageData* storage,
    File* file,
    uint32_t file_id,
    const VoraString* path,
    FS_AccessMode access_mode);
StorageFile* storage_file_registry_find(StorageData* storage, const File* file);
// Releases the entry; its file_data must have been released by the backend.
bool storage_file_registry_remove(StorageData* storage, const File* file);
// Whether an entry for an equivalent path conflicts with an open in `mode`
// (two reads do not; directories and removals ask with mode 0).
bool storage_path_already_open(StorageData* storage, const VoraString* path, FS_AccessMode access_mode);

// For backends: the object attached to the handle's registry entry. The
// handle must have an entry.
static inline void* storage_get_storage_file_data(const File* file, StorageData* storage) {
    for(StorageFile* entry = storage->files; entry; entry = entry->next) {
        if(entry->file_id == file->file_id) return entry->file_data;
    }
    vora_crash("File has no registry entry");
}

static inline void storage_set_storage_file_data(const File* file, void* file_data, StorageData* storage) {
    for(StorageFile* entry = storage->files; entry; entry = entry->next) {
        if(entry->file_id == file->file_id) {
            entry->file_data = file_data;
            return;
        }
    }
    vora_crash("File has no registry entry");
}
