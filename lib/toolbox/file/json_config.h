#pragma once
// A JSON configuration file: one JSON object kept in memory, written back
// (formatted) when it is released and something changed. Files go through
// the storage client; one instance belongs to one thread at a time.
#include <cstdint>

typedef struct JsonConfig JsonConfig;

typedef enum : uint8_t {
    JsonConfigStatusOk = 0,
    JsonConfigStatusMissing = 1,
    JsonConfigStatusError = 2,
} JsonConfigStatus;

// Largest file taken as JSON; a larger one is treated as not valid JSON.
#define JSON_CONFIG_FILE_SIZE_MAX 10240U

JsonConfig* json_config_alloc(void);
// Reads the file, creating it when it is missing. Missing: the file was
// empty, too large or not valid JSON, and the object starts empty (and will
// be written back). Error: the file could not be opened or read; the
// instance then has no object and only json_config_free may follow. Keys are
// compared exactly; of a key that appears more than once the last item is
// kept, and the object is then written back with that one.
JsonConfigStatus json_config_open(JsonConfig* config, const char* file_path);
// Ok with the boolean stored under key. Otherwise Missing: with a default,
// the default is stored (and will be written back) and given in val; without
// one val is left as it is.
JsonConfigStatus json_config_read_bool(JsonConfig* config, const char* key, bool* val, const bool* val_default);
JsonConfigStatus json_config_write_bool(JsonConfig* config, const char* key, bool val);
// Writes the object back when it changed, then releases the instance. Error
// when the file could not be written whole.
JsonConfigStatus json_config_free(JsonConfig* config);
