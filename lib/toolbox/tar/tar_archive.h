#pragma once
// Tar archives on the card: a plain tar file, or a tar stream compressed
// with heatshrink or gzip, unpacked entry by entry into a folder through the
// storage service.
//
// Only regular files and folders are written. An entry whose name is
// absolute or climbs out of the destination with ".." is skipped with a
// warning, like links and other entry types.
#include <cstdint>

#include "services/storage/storage.h"
#include "vora/core/vora_string.h"

typedef enum : uint8_t {
    TarOpenModeRead = 'r', // plain tar
    TarOpenModeWrite = 'w', // plain tar, created empty
    TarOpenModeReadHeatshrink = 'h', // "HSDS" header, then heatshrink data
    TarOpenModeReadGzip = 'g',
    TarOpenModeReadAuto = 'a', // one of the three read modes, told by the first bytes
} TarOpenMode;

typedef struct TarArchive TarArchive;

// Called for every entry with its name: true extracts it, false skips it.
typedef bool (*tar_unpack_file_cb)(const char* name, bool is_directory, void* context);
// Rewrites a file entry's name in place before it is joined to the
// destination.
typedef void (*TarArchiveNameConverter)(VoraString* name);

TarArchive* tar_archive_alloc(Storage* storage);
// Closes the archive if it is open.
void tar_archive_free(TarArchive* archive);

// Opens the archive once; false leaves it closed.
bool tar_archive_open(TarArchive* archive, const char* path, TarOpenMode mode);
void tar_archive_set_file_callback(TarArchive* archive, tar_unpack_file_cb callback, void* context);

// Unpacks every entry into destination; false when an entry could not be
// written or the archive is damaged or cut short (entries written before
// stay). May be called again: each call starts from the first entry.
bool tar_archive_unpack_to(TarArchive* archive, const char* destination, TarArchiveNameConverter converter);

// Bytes of the archive file read so far and its size, as stored (compressed
// or not); false for an archive opened for writing. Either pointer may be
// null.
bool tar_archive_get_read_progress(TarArchive* archive, int32_t* processed, int32_t* total);
