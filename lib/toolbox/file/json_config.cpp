/*
 * Keeps a JSON configuration in memory as a cJSON object tree. json_config_open copies the path
 * and parses the file. Reads and writes act on the tree only, and set write_pending when they
 * change it. json_config_free prints the tree back over the file when write_pending is set, then
 * releases everything. Storage is opened only for the length of each file access.
 */
#include "toolbox/file/json_config.h"

#include <cjson/cJSON.h>
#include <cstring>

#include "services/storage/storage.h"
#include "vora/core/check.h"
#include "vora/core/memmgr.h"
#include "vora/core/record.h"

// root is left unset by an Error open. write_pending is raised by every change to the tree,
// including the replacements made while parsing.
struct JsonConfig {
    char* file_path;
    cJSON* root;
    bool write_pending;
};

JsonConfig* json_config_alloc(void) {
    return (JsonConfig*)vora_malloc(sizeof(JsonConfig));
}

static void json_config_start_empty(JsonConfig* config) {
    config->root = cJSON_CreateObject();
    vora_check(config->root);
    // Pending, so that a missing, empty or invalid file is replaced on free by valid JSON.
    config->write_pending = true;
}

// Keeps one item per key, the last one, as JSON readers commonly take it; a
// tree that had duplicates is written back without them.
static void json_config_drop_duplicate_keys(JsonConfig* config) {
    // An item is deleted whenever a later item has the same name. For a, b, a, a, the first two a
    // items go, and b and the last a stay.
    cJSON* item = config->root->child;
    while(item) {
        // next is taken before item may be detached, so the walk goes on after a deletion.
        cJSON* next = item->next;
        for(const cJSON* later = next; later; later = later->next) {
            if(item->string && later->string && strcmp(item->string, later->string) == 0) {
                cJSON_Delete(cJSON_DetachItemViaPointer(config->root, item));
                config->write_pending = true;
                break;
            }
        }
        item = next;
    }
}

// Parses the open file into the tree; Error when it cannot be read whole.
static JsonConfigStatus json_config_parse(JsonConfig* config, File* file) {
    const uint64_t size = storage_file_size(file);
    // A file this large is no configuration of ours: reading it whole would
    // take the heap, so it counts as not valid JSON.
    if(size == 0 || size > JSON_CONFIG_FILE_SIZE_MAX) {
        json_config_start_empty(config);
        return JsonConfigStatusMissing;
    }
    char* text = (char*)vora_malloc((size_t)size + 1);
    JsonConfigStatus status = JsonConfigStatusError;
    // A short read leaves status Error and root unset.
    if(storage_file_read(file, text, (size_t)size) == size) {
        config->root = cJSON_ParseWithLength(text, (size_t)size);
        // A top level that is not an object, such as an array, is handled like text that fails to
        // parse. cJSON_Delete accepts the null left by a failed parse.
        if(config->root && cJSON_IsObject(config->root)) {
            json_config_drop_duplicate_keys(config);
            status = JsonConfigStatusOk;
        } else {
            cJSON_Delete(config->root);
            json_config_start_empty(config);
            status = JsonConfigStatusMissing;
        }
    }
    vora_free(text);
    return status;
}

JsonConfigStatus json_config_open(JsonConfig* config, const char* file_path) {
    vora_check(config);
    vora_check(file_path);
    // A path that is already set stops the system, so an instance is opened at most once.
    vora_check(!config->file_path);
    config->file_path = vora_strdup(file_path);

    Storage* storage = (Storage*)vora_record_open(RECORD_STORAGE);
    File* file = storage_file_alloc(storage);
    JsonConfigStatus status = JsonConfigStatusError;
    // FSOM_OPEN_ALWAYS creates a missing file, which then has size 0 and opens as Missing.
    // Read-write access makes a location that cannot be written fail here, which gives Error.
    if(storage_file_open(file, file_path, FSAM_READ_WRITE, FSOM_OPEN_ALWAYS)) {
        status = json_config_parse(config, file);
    }
    storage_file_free(file);
    vora_record_close(RECORD_STORAGE);
    return status;
}

JsonConfigStatus json_config_write_bool(JsonConfig* config, const char* key, bool val) {
    vora_check(config);
    vora_check(key);
    vora_check(config->root);
    // Any item under key is deleted first, so the key appears once, and the new item goes at the
    // end of the object. The tree is marked pending even when the value is unchanged.
    cJSON_DeleteItemFromObjectCaseSensitive(config->root, key);
    vora_check(cJSON_AddBoolToObject(config->root, key, val));
    config->write_pending = true;
    return JsonConfigStatusOk;
}

JsonConfigStatus json_config_read_bool(JsonConfig* config, const char* key, bool* val, const bool* val_default) {
    vora_check(config);
    vora_check(key);
    vora_check(val);
    vora_check(config->root);
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(config->root, key);
    // A key that holds anything but a boolean, such as the string "false" or a number, counts as
    // missing and is overwritten by the default when one is given.
    if(cJSON_IsBool(item)) {
        *val = cJSON_IsTrue(item);
        return JsonConfigStatusOk;
    }
    if(val_default) {
        json_config_write_bool(config, key, *val_default);
        *val = *val_default;
    }
    return JsonConfigStatusMissing;
}

static JsonConfigStatus json_config_write_back(JsonConfig* config) {
    char* text = cJSON_Print(config->root);
    if(!text) return JsonConfigStatusOk;
    const size_t length = strlen(text);
    Storage* storage = (Storage*)vora_record_open(RECORD_STORAGE);
    File* file = storage_file_alloc(storage);
    JsonConfigStatus status = JsonConfigStatusError;
    // FSOM_CREATE_ALWAYS replaces the old contents, so the file holds exactly the printed text.
    if(storage_file_open(file, config->file_path, FSAM_WRITE, FSOM_CREATE_ALWAYS) &&
       storage_file_write(file, text, length) == length) {
        status = JsonConfigStatusOk;
    }
    storage_file_free(file);
    vora_record_close(RECORD_STORAGE);
    cJSON_free(text);
    return status;
}

JsonConfigStatus json_config_free(JsonConfig* config) {
    vora_check(config);
    JsonConfigStatus status = JsonConfigStatusOk;
    // Nothing is written when the instance has no tree or the tree was never changed.
    if(config->write_pending && config->root) status = json_config_write_back(config);
    cJSON_Delete(config->root);
    vora_free(config->file_path);
    vora_free(config);
    return status;
}
