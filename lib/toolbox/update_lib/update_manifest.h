#pragma once
// The update manifest: the small JSON file of an update package that names
// the package's files. Numbers default to 0 and strings to empty when a key
// is missing or has the wrong JSON type.
#include <cstddef>
#include <cstdint>

#include "vora/core/vora_string.h"

typedef struct File File;
typedef struct UpdateManifest UpdateManifest;

typedef enum : uint8_t {
    UpdateManifestPathStage = 0,
    UpdateManifestPathResources = 1,
    UpdateManifestPath917 = 2,
    UpdateManifestPath917Radio = 3,
    UpdateManifestPathDfu = 4,
} UpdateManifestPath;

// Largest manifest file accepted, in bytes.
#define UPDATE_MANIFEST_MAX_SIZE 10240U
// Deepest nesting of arrays and objects accepted in a manifest text.
#define UPDATE_MANIFEST_MAX_DEPTH 8U

UpdateManifest* updater_manifest_alloc(void);
// Null is accepted and ignored.
void updater_manifest_free(UpdateManifest* manifest);

// Parses json_size bytes of text (both non-null / non-zero). False only when
// the text is not valid JSON (or nests deeper than UPDATE_MANIFEST_MAX_DEPTH);
// otherwise every field is assigned.
bool updater_manifest_init_from_memory(UpdateManifest* manifest, const char* json_data, size_t json_size);
// Reads the whole of a file open for reading: false when it is empty, larger
// than UPDATE_MANIFEST_MAX_SIZE, short or not valid JSON.
bool updater_manifest_init_from_file(UpdateManifest* manifest, File* file);
// Makes the five package paths (not the name) relative to prefix; empty
// paths stay empty.
void updater_manifest_prefix_paths(UpdateManifest* manifest, const char* prefix);

uint32_t updater_manifest_get_version(const UpdateManifest* manifest);
uint8_t updater_manifest_get_target(const UpdateManifest* manifest);
uint32_t updater_manifest_get_updater_stage_crc32(const UpdateManifest* manifest);
uint32_t updater_manifest_get_security_flags(const UpdateManifest* manifest);
const VoraString* updater_manifest_get_update_name(const UpdateManifest* manifest);
// Null for a selector that names no path.
const VoraString* updater_manifest_get_path(const UpdateManifest* manifest, UpdateManifestPath path);
