/*
 * Reads the session flags through the JSON configuration reader, driven by a table pairing each
 * key name with a member pointer into UpdaterSessionConfig, and removes the file through storage.
 */
#include "system/updater/session/updater_session_config.h"

#include <cstddef>

#include "services/storage/storage.h"
#include "toolbox/file/json_config.h"
#include "vora/core/check.h"
#include "vora/core/record.h"

namespace {
struct SessionKey {
    const char* name;
    bool UpdaterSessionConfig::* field;
};

constexpr SessionKey session_keys[] = {
    {"do_update_u5_firmware", &UpdaterSessionConfig::do_update_u5_firmware},
    {"do_update_917_firmware", &UpdaterSessionConfig::do_update_917_firmware},
    {"do_update_917_radio_stack", &UpdaterSessionConfig::do_update_917_radio_stack},
    {"do_update_resources", &UpdaterSessionConfig::do_update_resources},
};
} // namespace

bool updater_session_config_load(UpdaterSessionConfig* config) {
    vora_check(config);
    // Set before the open so that the early return on an open error still leaves every stage
    // requested.
    for(const SessionKey& key : session_keys) config->*key.field = true;

    JsonConfig* json = json_config_alloc();
    if(json_config_open(json, UPDATER_SESSION_CONFIG_PATH) == JsonConfigStatusError) {
        json_config_free(json);
        return false;
    }
    const bool by_default = true;
    for(const SessionKey& key : session_keys) json_config_read_bool(json, key.name, &(config->*key.field), &by_default);
    // The result comes from json_config_free, not from the individual reads.
    return json_config_free(json) == JsonConfigStatusOk;
}

bool updater_session_config_delete(void) {
    Storage* storage = (Storage*)vora_record_open(RECORD_STORAGE);
    const FS_Error result = storage_common_remove(storage, UPDATER_SESSION_CONFIG_PATH);
    vora_record_close(RECORD_STORAGE);
    // A file that is already gone counts as removed, so a second delete also returns true.
    return result == FSE_OK || result == FSE_NOT_EXIST;
}
