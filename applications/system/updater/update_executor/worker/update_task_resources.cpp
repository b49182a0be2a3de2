// The resources stage: the files and folders of the previous resource
// manifest are removed from /ext, then the package's archive is unpacked.
#include <cstring>

#include "services/storage/storage.h"
#include "toolbox/path.h"
#include "toolbox/tar/tar_archive.h"
#include "system/updater/session/updater_crash_record.h"
#include "toolbox/update_lib/update_config.h"
#include "toolbox/update_lib/resources/resource_manifest.h"
#include "update_task_i.h"
#include "vora/core/check.h"
#include "vora/core/log.h"

// sizeof of this literal is 5 (four characters and the terminator), so the control-file names
// taken at that offset skip the leading "/ext/"; this holds only for paths that begin with it.
#define RESOURCES_ROOT "/ext"
#define RESOURCES_MANIFEST_PATH "/ext/Manifest"

// Context of the unpack callback: the callback sets refused, and the caller reads it once the
// unpack returns.
typedef struct {
    UpdateExecutorTask* update_task;
    TarArchive* archive;
    bool refused; // an entry would have replaced a control file
} TarUnpackProgress;

namespace {

// The files that drive the update itself, by their names in /ext.
constexpr const char* kControlFiles[] = {
    &UPDATE_POINTER_FILE_PATH[sizeof(RESOURCES_ROOT)],
    &UPDATER_SESSION_CONFIG_PATH[sizeof(RESOURCES_ROOT)],
    &UPDATER_CRASH_RECORD_PATH[sizeof(RESOURCES_ROOT)],
};

// Compares exactly length characters and folds only A to Z; the caller checks that the lengths
// match first, so a mere prefix never counts as equal.
bool ascii_equal_nocase(const char* a, const char* b, size_t length) {
    for(size_t i = 0; i < length; i++) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? (char)(a[i] - 'A' + 'a') : a[i];
        const char y = (b[i] >= 'A' && b[i] <= 'Z') ? (char)(b[i] - 'A' + 'a') : b[i];
        if(x != y) return false;
    }
    return true;
}

// Whether a name under /ext reaches one of the control files as the card
// resolves names: "/" and "\" separate, empty and "." components name
// nothing, trailing dots and blanks are dropped and letters match in either
// case.
bool resource_name_is_control_file(const char* name) {
    const char* last = nullptr;
    size_t last_length = 0;
    int components = 0;
    // Each piece between separators is trimmed of trailing dots and blanks, and only pieces left
    // non-empty count: for "./X. " the one counted piece is "X", while "d/X" counts two and is
    // never a control file.
    for(const char* part = name;;) {
        const size_t length = std::strcspn(part, "/\\");
        size_t kept = length;
        while(kept > 0 && (part[kept - 1] == '.' || part[kept - 1] == ' ')) kept--;
        if(kept > 0) {
            components++;
            last = part;
            last_length = kept;
        }
        if(part[length] == '\0') break;
        part += length + 1;
    }
    if(components != 1) return false;
    for(const char* control : kControlFiles) {
        if(std::strlen(control) == last_length && ascii_equal_nocase(last, control, last_length)) return true;
    }
    return false;
}

// A manifest entry names something inside /ext: not absolute, no ".."
// component (FatFs takes "\" as a separator too), not empty.
bool resource_path_is_inside(const char* name) {
    // An empty name or a leading separator is refused before the walk; then each piece between "/"
    // or "\" is checked, so "a\..\b" fails on its middle piece while "..." passes as a
    // three-character name.
    if(name[0] == '\0' || name[0] == '/' || name[0] == '\\') return false;
    const char* part = name;
    while(true) {
        size_t length = std::strcspn(part, "/\\");
        if(length == 2 && part[0] == '.' && part[1] == '.') return false;
        if(part[length] == '\0') return true;
        part += length + 1;
    }
}

// The 64-bit product keeps done * 100 from overflowing; count is never 0 here because both
// callers' counters start at 1.
uint8_t resource_percent(uint32_t done, uint32_t count) {
    return (uint8_t)((uint64_t)done * 100 / count);
}

// Skips entries outside /ext or naming a control file, then removes /ext/<name>; a failure other
// than FSE_EXIST is only logged, so one bad entry never stops the pass.
void resource_remove(UpdateExecutorTask* task, const ResourceManifestEntry* entry, bool folder) {
    const char* name = vora_string_get_cstr(entry->name);
    if(!resource_path_is_inside(name)) {
        VORA_LOG_W(TAG_TASK, "Not removing '%s': outside " RESOURCES_ROOT, name);
        return;
    }
    if(resource_name_is_control_file(name)) {
        VORA_LOG_W(TAG_TASK, "Not removing '%s': a control file of the update", name);
        return;
    }
    VoraString* path = vora_string_alloc();
    path_concat(RESOURCES_ROOT, name, path);
    const char* full = vora_string_get_cstr(path);
    if(folder) {
        VORA_LOG_D(TAG_TASK, "Removing folder %s", full);
    } else {
        VORA_LOG_D(TAG_TASK, "Removing %s", full);
    }
    FS_Error error = storage_common_remove(task->storage, full);
    if(error != FSE_OK && error != FSE_EXIST) {
        VORA_LOG_E(TAG_TASK, "%s remove failed, cause %s", full, storage_error_get_desc(error));
    }
    vora_string_free(path);
}

// Called with each archive entry's name; returning false and setting refused on a control-file
// name makes the caller report the unpack as failed.
bool update_task_resource_unpack_cb(const char* name, bool is_directory, void* context) {
    (void)is_directory;
    TarUnpackProgress* progress = (TarUnpackProgress*)context;
    if(resource_name_is_control_file(name)) {
        VORA_LOG_E(TAG_TASK, "Refusing '%s': it would replace a control file of the update", name);
        progress->refused = true;
        return false;
    }
    int32_t processed = 0;
    int32_t total = 0;
    tar_archive_get_read_progress(progress->archive, &processed, &total);
    int64_t percent = 0;
    // total + 1 keeps the divisor above zero; e.g. processed 50 with total 99 gives 50 * 100 / 100
    // = 50, and the value is capped at 100 before the uint8_t cast.
    if(processed > 0 && total >= 0) percent = (int64_t)processed * 100 / ((int64_t)total + 1);
    update_executor_task_set_progress(
        progress->update_task, UpdateExecutorTaskStageProgress, (uint8_t)(percent > 100 ? 100 : percent));
    return true;
}

} // namespace

void update_task_cleanup_resources(UpdateExecutorTask* task) {
    vora_check(task);
    VORA_LOG_D(TAG_TASK, "Cleaning up old manifest");
    ResourceManifestReader* reader = resource_manifest_reader_alloc(task->storage);
    if(!resource_manifest_reader_open(reader, RESOURCES_MANIFEST_PATH)) {
        VORA_LOG_W(TAG_TASK, "No existing manifest");
        resource_manifest_reader_free(reader);
        return;
    }

    // Both counts start at 1, so the divisor is never zero and a pass never reports 100: with 3
    // files the progress steps are 0, 25 and 50.
    uint32_t folders = 1;
    uint32_t files = 1;
    for(ResourceManifestEntry* entry; (entry = resource_manifest_reader_next(reader));) {
        if(entry->type == ResourceManifestEntryTypeDirectory) folders++;
        if(entry->type == ResourceManifestEntryTypeFile) files++;
    }

    // The counting pass read the manifest through; rewinding lets the file pass read it again from
    // its first entry.
    resource_manifest_rewind(reader);
    update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileCleanup, 0);
    uint32_t done = 0;
    for(ResourceManifestEntry* entry; (entry = resource_manifest_reader_next(reader));) {
        if(entry->type != ResourceManifestEntryTypeFile) continue;
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, resource_percent(done++, files));
        resource_remove(task, entry, false);
    }

    // Backwards, so that folders listed after their parents go first.
    update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesDirCleanup, 0);
    done = 0;
    for(ResourceManifestEntry* entry; (entry = resource_manifest_reader_previous(reader));) {
        if(entry->type != ResourceManifestEntryTypeDirectory) continue;
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, resource_percent(done++, folders));
        resource_remove(task, entry, true);
    }
    resource_manifest_reader_free(reader);
}

bool update_task_handle_resources(UpdateExecutorTask* task) {
    vora_check(task);
    TarArchive* archive = tar_archive_alloc(task->storage);
    bool ok = true;
    // With the resources group off, ok stays true and the archive is freed unused; cleanup runs
    // only once the package's archive has opened, so a missing archive leaves the old resources in
    // place.
    if(update_task_group_on(task, UpdateExecutorTaskStageGroupResources)) {
        ok = tar_archive_open(archive, update_task_manifest_path(task, UpdateManifestPathResources), TarOpenModeRead);
        if(ok) {
            update_task_cleanup_resources(task);
            update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileUnpack, 0);
            TarUnpackProgress progress = {task, archive, false};
            tar_archive_set_file_callback(archive, update_task_resource_unpack_cb, &progress);
            // A refused entry fails the stage whatever the unpack call itself returns.
            ok = tar_archive_unpack_to(archive, RESOURCES_ROOT, nullptr) && !progress.refused;
        }
    }
    tar_archive_free(archive);
    return ok;
}
