// System paths: per-application aliases and routing to a storage.
#include <cstring>

#include "services/storage/storage_i.h"
#include "vora/core/check.h"
#include "vora/core/thread.h"

// Each application's data folder is a child of this one, named by its app id.
#define STORAGE_APPS_DATA_FOLDER STORAGE_EXT_PATH_PREFIX "/apps_data"
#define STORAGE_APPS_ASSETS_FOLDER STORAGE_EXT_PATH_PREFIX "/apps_assets"
// A thread without an application of its own is "system".
static const char* storage_appid(VoraThreadId thread_id) {
    return vora_thread_get_appid(thread_id);
}

// Does nothing when the "/ext" storage is not mounted or is read-only. It ignores the backend's
// result and goes straight to the backend, without stamping the storage or checking open handles.
static void storage_mkdir_quietly(Storage* app, const char* path) {
    StorageData* storage = &app->storage[ST_EXT];
    if(storage->status != StorageStatusOK || storage->read_only) return;
    VoraString* fs_path = vora_string_alloc();
    cstr_storage_path(app, ST_EXT, path, fs_path);
    storage->fs_api->common.mkdir(storage, vora_string_get_cstr(fs_path));
    vora_string_free(fs_path);
}

// The parent folder is made before the app's own, so the child has a place to go; both are skipped
// when a stat on the mounted storage finds the app folder.
static void storage_ensure_app_data_folder(Storage* app, const char* appid) {
    VoraString* folder = vora_string_alloc_printf("%s/%s", STORAGE_APPS_DATA_FOLDER, appid);
    StorageData* storage = &app->storage[ST_EXT];
    bool exists = false;
    if(storage->status == StorageStatusOK) {
        VoraString* fs_path = vora_string_alloc();
        cstr_storage_path(app, ST_EXT, vora_string_get_cstr(folder), fs_path);
        exists = storage->fs_api->common.stat(storage, vora_string_get_cstr(fs_path), nullptr) == FSE_OK;
        vora_string_free(fs_path);
    }
    if(!exists) {
        storage_mkdir_quietly(app, STORAGE_APPS_DATA_FOLDER);
        storage_mkdir_quietly(app, vora_string_get_cstr(folder));
    }
    vora_string_free(folder);
}

// "/data/log.txt" from an app with id "foo" becomes "/ext/apps_data/foo/log.txt". "/assets" is
// mapped the same way under "/ext/apps_assets", but its folder is never made here.
void storage_process_alias(Storage* app, VoraString* path, VoraThreadId thread_id, bool create_folders) {
    if(vora_string_start_with_str(path, STORAGE_APP_DATA_PATH_PREFIX)) {
        const char* appid = storage_appid(thread_id);
        VoraString* target = vora_string_alloc_printf("%s/%s", STORAGE_APPS_DATA_FOLDER, appid);
        vora_string_replace_at(path, 0, strlen(STORAGE_APP_DATA_PATH_PREFIX), vora_string_get_cstr(target));
        vora_string_free(target);
        if(create_folders) storage_ensure_app_data_folder(app, appid);
    } else if(vora_string_start_with_str(path, STORAGE_APP_ASSETS_PATH_PREFIX)) {
        VoraString* target = vora_string_alloc_printf("%s/%s", STORAGE_APPS_ASSETS_FOLDER, storage_appid(thread_id));
        vora_string_replace_at(path, 0, strlen(STORAGE_APP_ASSETS_PATH_PREFIX), vora_string_get_cstr(target));
        vora_string_free(target);
    }
}

// Only the first four characters and the one after them count: "/ext" and "/ext/a" give ST_EXT,
// "/extra" gives ST_MAX because its fifth character is not '/', and "/ex" fails the four-character
// compare.
StorageType storage_get_type_by_path(const VoraString* path) {
    const size_t size = vora_string_size(path);
    if(size > 4 && vora_string_get_char(path, 4) != '/') return ST_MAX;
    const char* text = vora_string_get_cstr(path);
    if(strncmp(text, STORAGE_EXT_PATH_PREFIX, 4) == 0) return ST_EXT;
    if(strncmp(text, STORAGE_BKP_PATH_PREFIX, 4) == 0) return ST_BKP;
    return ST_MAX;
}

// Walks slash-separated components and passes over the empty ones left by a leading or doubled
// slash: "/ext/./a" and "/ext/../a" are caught, "/ext/.hidden" is not.
bool storage_path_has_dot_component(const VoraString* path) {
    const char* text = vora_string_get_cstr(path);
    while(*text) {
        const char* end = strchr(text, '/');
        const size_t length = end ? (size_t)(end - text) : strlen(text);
        if((length == 1 && text[0] == '.') || (length == 2 && text[0] == '.' && text[1] == '.')) return true;
        text += length;
        if(*text == '/') text++;
    }
    return false;
}

// Drops the four-character storage prefix and puts the backend's own prefix in front, so
// "/ext/a.txt" becomes that prefix plus "/a.txt"; a path shorter than four characters is dropped
// whole.
void cstr_storage_path(Storage* app, StorageType type, const char* system_path, VoraString* fs_path) {
    if(type != ST_BKP && type != ST_EXT) vora_crash("Invalid storage type");
    StorageData* storage = &app->storage[type];
    const size_t skip = strlen(system_path) < 4 ? strlen(system_path) : 4;
    vora_string_set_str(fs_path, storage->fs_api->storage.prefix(storage));
    vora_string_cat_str(fs_path, system_path + skip);
}
