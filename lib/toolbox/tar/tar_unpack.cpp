// Unpacking a tar archive into a folder, one entry at a time.
#include <cstring>

#include "toolbox/path.h"
#include "toolbox/tar/tar_archive_i.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"

#define TAG TAR_ARCHIVE_TAG

namespace {

constexpr size_t kCopyBufferSize = 16384;
constexpr int kOpenAttempts = 10;
constexpr uint32_t kOpenRetryDelayMs = 25;

struct UnpackContext {
    TarArchive* archive;
    const char* destination;
    TarArchiveNameConverter converter;
    // Kept for the whole unpack, so that an entry allocates nothing.
    uint8_t* buffer; // kCopyBufferSize, for the data of every file
    File* file; // closed between entries
    VoraString* name; // the entry's cleaned (and converted) name
    VoraString* path; // the entry's path on the card
    // Entries were refused (outside the destination, a name too long, a
    // sparse file): the rest is unpacked, but the archive is broken.
    uint32_t refused;
};

bool is_separator(char c) {
    return c == '/' || c == '\\'; // the card's filesystem takes both
}

// A name with a ".." component (or one that starts with "\\", which the card
// takes as its root) would reach outside the destination. Leading "/" are
// stripped before.
bool tar_entry_name_is_safe(const char* name) {
    if(name[0] == '\\') {
        return false;
    }
    const char* component = name;
    for(const char* p = name;; p++) {
        if(*p == '\0' || is_separator(*p)) {
            if(p - component == 2 && component[0] == '.' && component[1] == '.') {
                return false;
            }
            if(*p == '\0') {
                return true;
            }
            component = p + 1;
        }
    }
}

// The name without empty and "." components: archives made of a folder's
// "." name their entries "./...", and the card takes no "." in a path. Most
// names are clean as they stand up to a "/" at their end: as long as the
// components kept follow one another with one "/" between, the clean name
// is the name's first `end` bytes, taken at once at the end.
void tar_entry_name_clean(const char* name, VoraString* clean) {
    size_t end = 0;
    bool as_is = true;
    const char* component = name;
    for(const char* p = name;; p++) {
        if(*p != '\0' && *p != '/') {
            continue;
        }
        const size_t length = static_cast<size_t>(p - component);
        if(length > 0 && !(length == 1 && component[0] == '.')) {
            const size_t start = static_cast<size_t>(component - name);
            if(as_is && start != (end == 0 ? 0 : end + 1)) {
                as_is = false; // built piece by piece from here on
                vora_string_set_str(clean, name);
                vora_string_left(clean, end);
            }
            if(as_is) {
                end = start + length;
            } else {
                if(!vora_string_empty(clean)) {
                    vora_string_push_back(clean, '/');
                }
                for(size_t i = 0; i < length; i++) {
                    vora_string_push_back(clean, component[i]);
                }
            }
        }
        if(*p == '\0') {
            break;
        }
        component = p + 1;
    }
    if(as_is) {
        vora_string_set_str(clean, name);
        vora_string_left(clean, end);
    }
}

// Copies the current entry's data into path; false when the file cannot be
// opened, the archive cannot be read or the card takes fewer bytes than given.
bool tar_archive_extract_file(TarArchive* archive, const char* path, uint8_t* buffer, File* file) {
    bool opened = false;
    FS_Error open_error = FSE_OK;
    for(int attempt = 1; attempt <= kOpenAttempts; attempt++) {
        opened = storage_file_open(file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS);
        if(opened) {
            break;
        }
        open_error = storage_file_get_error(file);
        VORA_LOG_W(TAG, "Failed to open '%s', reties: %d", path, kOpenAttempts - attempt);
        storage_file_close(file);
        if(attempt < kOpenAttempts) {
            vora_delay_ms(kOpenRetryDelayMs);
        }
    }
    if(!opened) {
        VORA_LOG_E(TAG, "Failed to open '%s': %s", path, storage_error_get_desc(open_error));
    }
    bool success = opened;
    while(success && ustar_get_data_remaining(archive->tar) > 0) {
        const int32_t count = ustar_read_data(archive->tar, buffer, kCopyBufferSize);
        if(count <= 0) {
            VORA_LOG_E(TAG, "Failed to read data for '%s': %s", path, ustar_error_get_text(count));
            success = false;
            break;
        }
        const size_t written = storage_file_write(file, buffer, static_cast<size_t>(count));
        if(written != static_cast<size_t>(count)) {
            // The filesystem ends a write short without an error when the
            // card has no free cluster left.
            const FS_Error error = storage_file_get_error(file);
            VORA_LOG_E(TAG, "Failed to write '%s': %s", path,
                error == FSE_OK ? "no space left on the card" : storage_error_get_desc(error));
            success = false;
        }
    }
    if(storage_file_is_open(file)) {
        storage_file_close(file);
    }
    if(opened && !success) {
        // No truncated file is left looking like a complete one.
        storage_simply_remove(archive->storage, path);
    }
    return success;
}

// Entries that only describe the entry after them.
bool tar_entry_is_extension(char type) {
    return type == USTAR_TYPE_GNU_LONG_NAME || type == USTAR_TYPE_GNU_LONG_LINK || type == USTAR_TYPE_PAX_ENTRY ||
           type == USTAR_TYPE_PAX_GLOBAL;
}

// The entry's path under the destination in unpack->path, its name cleaned
// and (for files) converted; false when the name is left empty.
bool tar_entry_path(UnpackContext* unpack, const char* name, bool convert) {
    tar_entry_name_clean(name, unpack->name);
    if(convert && unpack->converter) {
        unpack->converter(unpack->name);
    }
    path_concat(unpack->destination, vora_string_get_cstr(unpack->name), unpack->path);
    return !vora_string_empty(unpack->name);
}

int32_t tar_archive_refuse(UnpackContext* unpack, const char* why, const char* name) {
    VORA_LOG_W(TAG, "not extracting %s \"%s\"", why, name);
    unpack->refused++;
    return UstarOk;
}

int32_t tar_archive_unpack_entry(Ustar* tar, const UstarHeader* header, void* context) {
    (void)tar;
    auto* unpack = static_cast<UnpackContext*>(context);
    TarArchive* archive = unpack->archive;
    if(tar_entry_is_extension(header->type)) {
        return UstarOk;
    }
    // As GNU tar does: absolute names are taken relative to the destination.
    const char* name = header->name;
    while(*name == '/') {
        name++;
    }
    const bool regular = header->type == USTAR_TYPE_FILE || header->type == USTAR_TYPE_FILE_OLD ||
                         header->type == USTAR_TYPE_CONTIGUOUS;
    const size_t length = std::strlen(name);
    // Old archives (v7) store folders as regular entries named with a "/".
    const bool is_directory = header->type == USTAR_TYPE_DIRECTORY ||
                              (regular && length > 0 && name[length - 1] == '/');
    const bool is_file = regular && !is_directory;

    if(!tar_entry_name_is_safe(name)) {
        return tar_archive_refuse(unpack, "entry outside the destination", header->name);
    }
    if(header->name_truncated) {
        return tar_archive_refuse(unpack, "entry with a name too long", name);
    }
    if(header->sparse) {
        VORA_LOG_E(TAG, "Sparse files are not supported: \"%s\"", name);
        unpack->refused++;
        return UstarOk;
    }
    if(name[0] == '\0') {
        if(is_directory) {
            return UstarOk; // "/" names the destination itself
        }
        return tar_archive_refuse(unpack, "entry without a name", header->name);
    }
    if(archive->unpack_cb && !archive->unpack_cb(name, is_directory, archive->unpack_cb_context)) {
        VORA_LOG_W(TAG, "filter: skipping entry \"%s\"", name);
        return UstarOk;
    }

    if(is_directory) {
        // "./" names the destination itself.
        if(!tar_entry_path(unpack, name, false)) {
            return UstarOk;
        }
        const char* path = vora_string_get_cstr(unpack->path);
        const FS_Error error = storage_common_mkdir(archive->storage, path);
        if(error != FSE_OK && error != FSE_EXIST) {
            VORA_LOG_E(TAG, "Failed to create directory '%s': %s", path, storage_error_get_desc(error));
            return UstarErrorFailure;
        }
        return UstarOk;
    }
    if(is_file) {
        VORA_LOG_D(TAG, "Extracting %u bytes to '%s'", static_cast<unsigned>(header->size), name);
        tar_entry_path(unpack, name, true);
        const bool extracted =
            tar_archive_extract_file(archive, vora_string_get_cstr(unpack->path), unpack->buffer, unpack->file);
        return extracted ? UstarOk : UstarErrorFailure;
    }
    VORA_LOG_W(TAG, "not extracting unsupported type \"%s\"", name);
    return UstarOk;
}

} // namespace

bool tar_archive_unpack_to(TarArchive* archive, const char* destination, TarArchiveNameConverter converter) {
    vora_check(archive);
    vora_check(destination);
    vora_check(ustar_is_open(archive->tar));
    VORA_LOG_I(TAG, "Restoring '%s'", destination);
    UnpackContext context = {archive,
                             destination,
                             converter,
                             static_cast<uint8_t*>(vora_malloc(kCopyBufferSize)),
                             storage_file_alloc(archive->storage),
                             vora_string_alloc(),
                             vora_string_alloc(),
                             0};
    const int32_t result = ustar_iterate(archive->tar, tar_archive_unpack_entry, &context);
    vora_string_free(context.path);
    vora_string_free(context.name);
    storage_file_free(context.file);
    vora_free(context.buffer);
    if(result != UstarOk) {
        VORA_LOG_E(TAG, "Unpacking stopped: %s", ustar_error_get_text(result));
        return false;
    }
    // Everything up to the end record is out; a gzip stream must also end
    // with its check value intact.
    if(archive->compress_stream && !compress_stream_decoder_finish(archive->compress_stream->decoder)) {
        VORA_LOG_E(TAG, "Compressed stream damaged after the last entry");
        return false;
    }
    // GNU tar too skips what it must not extract and then fails.
    if(context.refused > 0) {
        VORA_LOG_E(TAG, "Unpacking refused %lu entries", static_cast<unsigned long>(context.refused));
        return false;
    }
    return true;
}
