// Reading a manifest from an open file.
#include "services/storage/storage.h"
#include "toolbox/update_lib/update_manifest.h"
#include "vora/core/check.h"
#include "vora/core/memmgr.h"

// Checked before allocating, so at most UPDATE_MANIFEST_MAX_SIZE + 1 = 10241 bytes are ever
// allocated, and the later casts to size_t lose nothing.
bool updater_manifest_init_from_file(UpdateManifest* manifest, File* file) {
    vora_check(manifest && file);
    vora_check(storage_file_is_open(file));

    uint64_t size = storage_file_size(file);
    if(size == 0 || size > UPDATE_MANIFEST_MAX_SIZE) return false;

    char* text = (char*)vora_malloc((size_t)size + 1);
    // A short read counts as failure. The extra byte holds a terminator, but the parser is still
    // given only size bytes.
    bool ok = storage_file_read(file, text, (size_t)size) == size;
    if(ok) {
        text[size] = '\0';
        ok = updater_manifest_init_from_memory(manifest, text, (size_t)size);
    }
    // Freed on the success and failure paths alike.
    vora_free(text);
    return ok;
}
