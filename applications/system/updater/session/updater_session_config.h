#pragma once
// The session configuration "/ext/.update_session.json": which stage groups
// of the update package to run. Every flag defaults to true.

#define UPDATER_SESSION_CONFIG_PATH "/ext/.update_session.json"

typedef struct {
    bool do_update_u5_firmware;
    bool do_update_917_firmware;
    bool do_update_917_radio_stack;
    bool do_update_resources;
} UpdaterSessionConfig;

// Fills config from the file; a missing, empty or broken file, and any key
// that is missing or not a boolean, reads as true and is written back, so
// the file then holds all four keys. Whatever happens, config holds usable
// values; true when the file could be read and, where needed, written back.
bool updater_session_config_load(UpdaterSessionConfig* config);
// Removes the file; true when it was removed or was not there.
bool updater_session_config_delete(void);
