#pragma once
// The update package reader: the pointer file, the manifest and the checks
// that make a package valid for this device.
#include <cstdint>

#include "toolbox/update_lib/update_manifest.h"
#include "vora/core/vora_string.h"

typedef struct Storage Storage;
typedef struct UpdateConfig UpdateConfig;

// Path of the file that holds the path of the manifest.
#define UPDATE_POINTER_FILE_PATH "/ext/.sys_update.txt"
// Longest manifest path the pointer file may hold.
#define UPDATE_POINTER_MAX_SIZE 255U

typedef enum : uint8_t {
    UpdateConfigValidationOK = 0,
    UpdateConfigValidationManifestPathInvalid = 1,
    UpdateConfigValidationManifestFolderNotFound = 2,
    UpdateConfigValidationManifestInvalid = 3,
    UpdateConfigValidationStageMissing = 4,
    UpdateConfigValidationStageIntegrityError = 5,
    UpdateConfigValidationManifestPointerCreateError = 6,
    UpdateConfigValidationManifestPointerCheckError = 7,
    UpdateConfigValidationTargetMismatch = 8,
    UpdateConfigValidationOutdatedManifestVersion = 9,
    UpdateConfigValidationUnspecifiedError = 10,
} UpdateConfigValidation;

// Opens the "storage" record; closed again by update_config_free.
UpdateConfig* update_config_alloc(void);
void update_config_free(UpdateConfig* config);
const UpdateManifest* update_config_get_manifest(const UpdateConfig* config);

// Reads the manifest path, taken exactly as stored (1 to 255 bytes).
bool update_config_read_pointer_file(Storage* storage, VoraString* manifest_path_output);
// Loads the manifest afresh, resolves its paths against its folder and
// checks version, hardware target and the updater stage file's CRC-32.
UpdateConfigValidation update_config_load(UpdateConfig* config, const char* update_manifest_path);
