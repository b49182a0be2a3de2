#pragma once
// The resource manifest: the text file, one entry a line, that lists the
// resource files and folders an update put on the card.
//
//   V:text                      version
//   T:text                      timestamp
//   D:path                      folder, relative to /ext
//   F:hash:size:path            file: 32 hex digits of MD5, decimal size
//
// Lines are trimmed of blanks and line ends; empty lines, lines of another
// kind, file lines whose hash is not 32 characters and lines longer than any
// path on the card (4096 bytes and a little for the fields) are skipped. A file
// line whose size is not a number ends the reading.
#include <cstdint>

#include "vora/core/vora_string.h"

typedef struct Storage Storage;
typedef struct ResourceManifestReader ResourceManifestReader;

typedef enum : uint8_t {
    ResourceManifestEntryTypeUnknown = 0,
    ResourceManifestEntryTypeVersion = 1,
    ResourceManifestEntryTypeTimestamp = 2,
    ResourceManifestEntryTypeDirectory = 3,
    ResourceManifestEntryTypeFile = 4,
} ResourceManifestEntryType;

typedef struct {
    ResourceManifestEntryType type;
    VoraString* name;
    uint32_t size; // files only
    uint8_t hash[16]; // files only
} ResourceManifestEntry;

ResourceManifestReader* resource_manifest_reader_alloc(Storage* storage);
void resource_manifest_reader_free(ResourceManifestReader* reader);
bool resource_manifest_reader_open(ResourceManifestReader* reader, const char* filename);
// The next entry, or null at the end. The entry belongs to the reader and is
// overwritten by the next read.
ResourceManifestEntry* resource_manifest_reader_next(ResourceManifestReader* reader);
// The entry before the one last returned (the last entry of the file once
// the forward reading has reached the end), or null before the first.
ResourceManifestEntry* resource_manifest_reader_previous(ResourceManifestReader* reader);
bool resource_manifest_rewind(ResourceManifestReader* reader);
