/*
 * Turns a storage status into text for logs and keeps each storage's registry of open files. The
 * registry is a singly linked list headed by storage->files and keyed by file_id. Entries are
 * added at the head and are found and removed by the id stamped into the File.
 * storage_path_already_open scans the same list by path.
 */
#include "services/storage/storages/storage_glue.h"

#include "vora/core/memmgr.h"

const char* storage_data_status_text(const StorageData* storage) {
    switch(storage->status) {
    case StorageStatusOK:
        return "ok";
    case StorageStatusNotReady:
        return "not ready";
    case StorageStatusNotMounted:
        return "not mounted";
    case StorageStatusNoFS:
        return "no filesystem";
    case StorageStatusNotAccessible:
        return "not accessible";
    case StorageStatusErrorInternal:
        return "internal";
    }
    return "unknown";
}

StorageFile* storage_file_registry_add(
    StorageData* storage,
    File* file,
    uint32_t file_id,
    const VoraString* path,
    FS_AccessMode access_mode) {
    // An id of 0 is rejected. The entry keeps its own copy of the path, and the id is also written
    // into the File so later lookups can match it.
    vora_check(file_id != 0);
    StorageFile* entry = (StorageFile*)vora_malloc(sizeof(StorageFile));
    entry->file = file;
    entry->file_id = file_id;
    entry->path = vora_string_alloc();
    vora_string_set(entry->path, path);
    entry->access_mode = access_mode;
    entry->next = storage->files;
    storage->files = entry;
    file->file_id = file_id;
    return entry;
}

StorageFile* storage_file_registry_find(StorageData* storage, const File* file) {
    for(StorageFile* entry = storage->files; entry; entry = entry->next) {
        if(entry->file_id == file->file_id) return entry;
    }
    return nullptr;
}

bool storage_file_registry_remove(StorageData* storage, const File* file) {
    // Walking the link pointers lets the head entry be unlinked like any other. Only the first
    // entry with a matching id is removed.
    for(StorageFile** link = &storage->files; *link; link = &(*link)->next) {
        StorageFile* entry = *link;
        if(entry->file_id != file->file_id) continue;
        *link = entry->next;
        vora_string_free(entry->path);
        vora_free(entry);
        return true;
    }
    return false;
}

bool storage_path_already_open(StorageData* storage, const VoraString* path, FS_AccessMode access_mode) {
    const char* wanted = vora_string_get_cstr(path);
    for(StorageFile* entry = storage->files; entry; entry = entry->next) {
        // Names that the filesystem takes for the same entry are one file:
        // on a FAT volume /ext/A and /ext/a are the same.
        if(!storage->fs_api->common.equivalent_path(vora_string_get_cstr(entry->path), wanted)) continue;
        // Two read-only opens may share a file. Any other pair, such as an open for reading and a
        // new open for writing, conflicts.
        if(entry->access_mode == FSAM_READ && access_mode == FSAM_READ) continue;
        return true;
    }
    return false;
}
