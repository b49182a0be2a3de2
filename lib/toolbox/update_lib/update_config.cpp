/*
 * Finds and checks an update package. The pointer file gives the manifest path. update_config_load
 * then parses that manifest afresh, resolves its relative paths against the manifest's folder and
 * runs the checks in order: manifest version, hardware target, then presence and CRC-32 of the
 * updater stage file. An UpdateConfig holds the storage record from alloc to free, one File reused
 * for the manifest and the stage reads, and the current manifest. A pointer from
 * update_config_get_manifest is freed by the next load.
 */
#include "toolbox/update_lib/update_config.h"

#include "services/storage/storage.h"
#include "toolbox/file/crc32_file.h"
#include "toolbox/path.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"
#include "vora/core/record.h"
#include "vora_hal/version.h"

#define TAG "Updater"

// The file is shared by load and validate and is closed before each returns. config is replaced on
// every load.
struct UpdateConfig {
    Storage* storage;
    File* file;
    UpdateManifest* config;
};

UpdateConfig* update_config_alloc(void) {
    UpdateConfig* config = (UpdateConfig*)vora_malloc(sizeof(UpdateConfig));
    config->storage = (Storage*)vora_record_open(RECORD_STORAGE);
    config->file = storage_file_alloc(config->storage);
    config->config = updater_manifest_alloc();
    return config;
}

void update_config_free(UpdateConfig* config) {
    vora_check(config);
    updater_manifest_free(config->config);
    storage_file_free(config->file);
    // Balances the record opened in update_config_alloc.
    vora_record_close(RECORD_STORAGE);
    vora_free(config);
}

const UpdateManifest* update_config_get_manifest(const UpdateConfig* config) {
    vora_check(config);
    return config->config;
}

bool update_config_read_pointer_file(Storage* storage, VoraString* manifest_path_output) {
    vora_check(storage && manifest_path_output);
    File* file = storage_file_alloc(storage);
    // Reset first, so the output is empty on every failure.
    vora_string_reset(manifest_path_output);
    bool ok = false;

    VORA_LOG_D(TAG, "Reading ptr: %s", UPDATE_POINTER_FILE_PATH);
    if(!storage_file_open(file, UPDATE_POINTER_FILE_PATH, FSAM_READ, FSOM_OPEN_EXISTING)) {
        VORA_LOG_E(
            TAG,
            "Ptr open failed: %s, Err: %s",
            UPDATE_POINTER_FILE_PATH,
            storage_error_get_desc(storage_file_get_error(file)));
    } else {
        // One byte larger than the read, so the terminator always fits. A 300-byte file gives its
        // first 255 bytes and the rest is ignored.
        char buffer[UPDATE_POINTER_MAX_SIZE + 1] = {};
        size_t read = storage_file_read(file, buffer, UPDATE_POINTER_MAX_SIZE);
        FS_Error error = storage_file_get_error(file);
        // Reading zero bytes counts as failure: an empty file logs "Ptr read failed: OK, Bytes:
        // 0".
        if(error != FSE_OK || read == 0) {
            VORA_LOG_E(TAG, "Ptr read failed: %s, Bytes: %d", storage_error_get_desc(error), (int)read);
        } else {
            // Nothing is trimmed: a trailing newline or blanks become part of the path.
            buffer[read] = '\0';
            vora_string_set_str(manifest_path_output, buffer);
            VORA_LOG_D(TAG, "Update path read: '%s'", buffer);
            ok = true;
        }
    }

    // After a failed open the file is not open, so it is closed only when needed.
    if(storage_file_is_open(file)) storage_file_close(file);
    storage_file_free(file);
    return ok;
}

namespace {

// Returns the first failing check. Version and target are checked before the stage file is opened,
// so a wrong version never touches the card.
UpdateConfigValidation update_config_validate(UpdateConfig* config) {
    const UpdateManifest* manifest = config->config;
    uint32_t version = updater_manifest_get_version(manifest);
    // Only version 1 passes. The parser drops fractions, so 1.7 also passes.
    if(version != 1) {
        VORA_LOG_E(TAG, "Manifest version mismatch: expected %d, got %lu", 1, (unsigned long)version);
        return UpdateConfigValidationOutdatedManifestVersion;
    }
    uint8_t target = updater_manifest_get_target(manifest);
    uint8_t device_target = vora_hal_version_get_hw_target();
    if(target != device_target) {
        VORA_LOG_E(
            TAG, "Target mismatch: manifest for '%u', device is '%u'", (unsigned)target, (unsigned)device_target);
        return UpdateConfigValidationTargetMismatch;
    }

    // Already prefixed by load, so this is a card path such as "/ext/pkg/stage.bin".
    const char* stage = vora_string_get_cstr(updater_manifest_get_path(manifest, UpdateManifestPathStage));
    if(stage[0] == '\0') {
        VORA_LOG_E(TAG, "Stage path is empty in manifest");
        return UpdateConfigValidationStageMissing;
    }
    if(!storage_file_open(config->file, stage, FSAM_READ, FSOM_OPEN_EXISTING)) {
        VORA_LOG_E(TAG, "Failed to open stage file %s", stage);
        storage_file_close(config->file);
        return UpdateConfigValidationStageMissing;
    }
    // The CRC-32 of the whole stage file, compared with the manifest value.
    uint32_t crc = crc32_calc_file(config->file, nullptr, nullptr);
    storage_file_close(config->file);
    // A manifest without the CRC key reads 0 here, so the stage passes only if its file's CRC is
    // also 0.
    uint32_t expected = updater_manifest_get_updater_stage_crc32(manifest);
    if(crc != expected) {
        VORA_LOG_E(
            TAG,
            "Stage %s CRC mismatch: expected %08lX, got %08lX",
            stage,
            (unsigned long)expected,
            (unsigned long)crc);
        return UpdateConfigValidationStageIntegrityError;
    }
    return UpdateConfigValidationOK;
}

} // namespace

UpdateConfigValidation update_config_load(UpdateConfig* config, const char* update_manifest_path) {
    vora_check(config && update_manifest_path);

    // A fresh manifest each time, so that paths are never prefixed twice.
    updater_manifest_free(config->config);
    config->config = updater_manifest_alloc();

    VoraString* folder = vora_string_alloc();
    // "/ext/update/pkg/manifest.json" gives "/ext/update/pkg". This folder becomes the prefix for
    // every non-empty path.
    path_extract_dirname(update_manifest_path, folder);
    UpdateConfigValidation result = UpdateConfigValidationOK;

    if(!storage_file_open(config->file, update_manifest_path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        VORA_LOG_E(TAG, "Failed to open manifest '%s'", update_manifest_path);
        storage_file_close(config->file);
        result = UpdateConfigValidationManifestPathInvalid;
    } else if(!updater_manifest_init_from_file(config->config, config->file)) {
        VORA_LOG_E(TAG, "Failed to read manifest '%s'", update_manifest_path);
        storage_file_close(config->file);
        result = UpdateConfigValidationManifestInvalid;
    } else {
        // Closed before validate, which opens the same File on the stage path.
        storage_file_close(config->file);
        // Prefixed before validate so the stage file is opened by its full card path.
        updater_manifest_prefix_paths(config->config, vora_string_get_cstr(folder));
        VORA_LOG_I(
            TAG,
            "Updater stage from manifest: %s",
            vora_string_get_cstr(updater_manifest_get_path(config->config, UpdateManifestPathStage)));
        result = update_config_validate(config);
    }

    vora_string_free(folder);
    return result;
}
