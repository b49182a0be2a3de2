// Fuzz target: resource manifests of any content, read forwards to the end,
// backwards to the start and forwards again. Both directions must give the
// same entries, and no walk may go on for longer than the file has lines.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_storage.h"
#include "toolbox/update_lib/resources/resource_manifest.h"

namespace {

std::string describe(const ResourceManifestEntry* entry) {
    return std::to_string(entry->type) + ":" + std::to_string(entry->size) + ":" + vora_string_get_cstr(entry->name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::card_reset();
    fuzz::card().files["/ext/Manifest"].assign(data, data + size);
    const size_t most = size + 1;
    ResourceManifestReader* reader = resource_manifest_reader_alloc(fuzz::storage());
    if(resource_manifest_reader_open(reader, "/ext/Manifest")) {
        std::vector<std::string> forward, backward, again;
        while(ResourceManifestEntry* entry = resource_manifest_reader_next(reader)) {
            forward.push_back(describe(entry));
            if(forward.size() > most) std::abort();
        }
        while(ResourceManifestEntry* entry = resource_manifest_reader_previous(reader)) {
            backward.push_back(describe(entry));
            if(backward.size() > most) std::abort();
        }
        if(!resource_manifest_rewind(reader)) std::abort();
        while(ResourceManifestEntry* entry = resource_manifest_reader_next(reader)) {
            again.push_back(describe(entry));
            if(again.size() > most) std::abort();
        }
        if(again != forward || std::vector<std::string>(backward.rbegin(), backward.rend()) != forward) std::abort();
    }
    resource_manifest_reader_free(reader);
    return 0;
}
