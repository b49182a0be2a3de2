/*
 * Turns manifest JSON text into a version, target, CRC-32, security flags, five package paths and
 * an update name, and can then join those paths onto a folder. A bracket-depth scan refuses text
 * nesting deeper than UPDATE_MANIFEST_MAX_DEPTH before cJSON parses it. Each successful parse
 * assigns every field, and a missing or wrongly typed key gives 0 or an empty string, so no value
 * survives from an earlier parse. manifest_path_slot maps each UpdateManifestPath value to its
 * string, for both prefix_paths and the path getter. The manifest owns its strings, and the
 * getters return them directly.
 */
#include "toolbox/update_lib/update_manifest.h"

#include <cjson/cJSON.h>

#include "toolbox/path.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"

#define TAG "Updater"

// The paths stay relative to the manifest until updater_manifest_prefix_paths is called. target
// keeps only the low 8 bits of the JSON number.
struct UpdateManifest {
    uint32_t version;
    uint32_t updater_stage_crc32;
    VoraString* updater_stage;
    VoraString* updater_resources;
    VoraString* updater_sil_fw;
    VoraString* updater_sil_radio_fw;
    VoraString* updater_dfu;
    VoraString* update_name;
    uint32_t security_flags;
    uint8_t target;
};

namespace {

// A JSON number as an unsigned 32-bit integer: fraction dropped, clamped.
uint32_t manifest_number(const cJSON* root, const char* key) {
    // cJSON_GetObjectItem matches keys without regard to case, so "Version" is read as version.
    const cJSON* item = cJSON_GetObjectItem(root, key);
    if(!cJSON_IsNumber(item)) return 0;
    double value = item->valuedouble;
    // The negation also returns 0 for NaN, so zero, negative and NaN values all give 0. For
    // example -3 gives 0.
    if(!(value > 0)) return 0;
    // The clamp comes before the cast, so 1e12 gives 4294967295 and the cast only sees values in
    // range. The cast drops the fraction: 1.7 gives 1.
    if(value >= 4294967295.0) return 4294967295U;
    return (uint32_t)value;
}

void manifest_string(const cJSON* root, const char* key, VoraString* out) {
    const cJSON* item = cJSON_GetObjectItem(root, key);
    if(cJSON_IsString(item) && item->valuestring) {
        vora_string_set_str(out, item->valuestring);
    } else {
        // A missing key, a non-string or null all leave the field empty rather than keep an
        // earlier value.
        vora_string_reset(out);
    }
}

// The parser recurses once per level of nesting; the worker's stack is
// small, so a text that nests deeper than the manifest ever needs is refused
// before it reaches the parser.
bool manifest_depth_ok(const char* text, size_t size) {
    uint32_t depth = 0;
    bool in_string = false;
    for(size_t i = 0; i < size; i++) {
        char c = text[i];
        if(in_string) {
            // Inside a string, the character after a backslash is skipped, so \" does not end the
            // string and brackets in text are never counted.
            if(c == '\\') {
                i++;
            } else if(c == '"') {
                in_string = false;
            }
        } else if(c == '"') {
            in_string = true;
        } else if(c == '{' || c == '[') {
            // Depth is counted on each opener, and the text is refused as soon as it reaches
            // UPDATE_MANIFEST_MAX_DEPTH + 1 levels.
            if(++depth > UPDATE_MANIFEST_MAX_DEPTH) return false;
        } else if(c == '}' || c == ']') {
            // Stray closers never take the depth below zero. Unbalanced text is left for the
            // parser to refuse.
            if(depth > 0) depth--;
        }
    }
    return true;
}

VoraString** manifest_path_slot(UpdateManifest* manifest, UpdateManifestPath path) {
    switch(path) {
    case UpdateManifestPathStage:
        return &manifest->updater_stage;
    case UpdateManifestPathResources:
        return &manifest->updater_resources;
    case UpdateManifestPath917:
        return &manifest->updater_sil_fw;
    case UpdateManifestPath917Radio:
        return &manifest->updater_sil_radio_fw;
    case UpdateManifestPathDfu:
        return &manifest->updater_dfu;
    }
    // Reached for values outside the five kinds, such as 5, and the getter then returns null.
    return nullptr;
}

} // namespace

// Only the strings are set up here. The numbers get their values in
// updater_manifest_init_from_memory.
UpdateManifest* updater_manifest_alloc(void) {
    UpdateManifest* manifest = (UpdateManifest*)vora_malloc(sizeof(UpdateManifest));
    manifest->updater_stage = vora_string_alloc();
    manifest->updater_resources = vora_string_alloc();
    manifest->updater_sil_fw = vora_string_alloc();
    manifest->updater_sil_radio_fw = vora_string_alloc();
    manifest->updater_dfu = vora_string_alloc();
    manifest->update_name = vora_string_alloc();
    return manifest;
}

void updater_manifest_free(UpdateManifest* manifest) {
    if(!manifest) return;
    vora_string_free(manifest->updater_stage);
    vora_string_free(manifest->updater_resources);
    vora_string_free(manifest->updater_sil_fw);
    vora_string_free(manifest->updater_sil_radio_fw);
    vora_string_free(manifest->updater_dfu);
    vora_string_free(manifest->update_name);
    vora_free(manifest);
}

bool updater_manifest_init_from_memory(UpdateManifest* manifest, const char* json_data, size_t json_size) {
    vora_check(manifest);
    // Empty text fails this check, so callers must refuse empty input before calling.
    vora_check(json_data && json_size);

    if(!manifest_depth_ok(json_data, json_size)) {
        VORA_LOG_E(TAG, "Manifest nests deeper than %u levels", (unsigned)UPDATE_MANIFEST_MAX_DEPTH);
        return false;
    }
    cJSON* root = cJSON_ParseWithLength(json_data, json_size);
    // On refused text the function returns before any assignment, so the fields keep their earlier
    // values.
    if(!root) return false;

    manifest->version = manifest_number(root, "version");
    manifest->updater_stage_crc32 = manifest_number(root, "updater_stage_crc32");
    manifest->security_flags = manifest_number(root, "security_flags");
    const cJSON* target = cJSON_GetObjectItem(root, "target");
    // Read through valueint and masked to the low 8 bits: 277 gives 21. A non-number gives 0.
    manifest->target = cJSON_IsNumber(target) ? (uint8_t)((uint32_t)target->valueint & 0xFFU) : 0;
    manifest_string(root, "updater_stage", manifest->updater_stage);
    manifest_string(root, "updater_resources", manifest->updater_resources);
    manifest_string(root, "updater_sil_fw", manifest->updater_sil_fw);
    manifest_string(root, "updater_sil_radio_fw", manifest->updater_sil_radio_fw);
    manifest_string(root, "updater_dfu", manifest->updater_dfu);
    manifest_string(root, "update_name", manifest->update_name);

    cJSON_Delete(root);
    return true;
}

void updater_manifest_prefix_paths(UpdateManifest* manifest, const char* prefix) {
    vora_check(manifest && prefix);
    const UpdateManifestPath order[] = {
        UpdateManifestPathStage,
        UpdateManifestPathResources,
        UpdateManifestPath917,
        UpdateManifestPath917Radio,
        UpdateManifestPathDfu,
    };
    for(UpdateManifestPath which : order) {
        VoraString* path = *manifest_path_slot(manifest, which);
        // An empty path stays empty, so a missing key never turns into the folder itself.
        if(vora_string_empty(path)) continue;
        // The join is built in a separate string because the current path is one of path_concat's
        // inputs. "/ext/update/pkg/" with "stage.bin" gives "/ext/update/pkg/stage.bin".
        VoraString* joined = vora_string_alloc();
        path_concat(prefix, vora_string_get_cstr(path), joined);
        vora_string_set(path, joined);
        vora_string_free(joined);
    }
}

uint32_t updater_manifest_get_version(const UpdateManifest* manifest) {
    vora_check(manifest);
    return manifest->version;
}

uint8_t updater_manifest_get_target(const UpdateManifest* manifest) {
    vora_check(manifest);
    return manifest->target;
}

uint32_t updater_manifest_get_updater_stage_crc32(const UpdateManifest* manifest) {
    vora_check(manifest);
    return manifest->updater_stage_crc32;
}

uint32_t updater_manifest_get_security_flags(const UpdateManifest* manifest) {
    vora_check(manifest);
    return manifest->security_flags;
}

const VoraString* updater_manifest_get_update_name(const UpdateManifest* manifest) {
    vora_check(manifest);
    return manifest->update_name;
}

const VoraString* updater_manifest_get_path(const UpdateManifest* manifest, UpdateManifestPath path) {
    vora_check(manifest);
    // The const_cast lets the getter reuse the slot lookup. Nothing is written through it.
    VoraString** slot = manifest_path_slot(const_cast<UpdateManifest*>(manifest), path);
    return slot ? *slot : nullptr;
}
