// Fuzz target: update manifest texts of any content, then the package paths
// made relative to the manifest's folder.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "toolbox/update_lib/update_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size == 0 || size > UPDATE_MANIFEST_MAX_SIZE) return 0;
    UpdateManifest* manifest = updater_manifest_alloc();
    if(updater_manifest_init_from_memory(manifest, reinterpret_cast<const char*>(data), size)) {
        updater_manifest_prefix_paths(manifest, "/ext/update/pkg");
        for(int path = UpdateManifestPathStage; path <= UpdateManifestPathDfu; path++) {
            const VoraString* text = updater_manifest_get_path(manifest, static_cast<UpdateManifestPath>(path));
            if(!text || std::strlen(vora_string_get_cstr(text)) != vora_string_size(text)) std::abort();
        }
        (void)updater_manifest_get_update_name(manifest);
    }
    updater_manifest_free(manifest);
    return 0;
}
