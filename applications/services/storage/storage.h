#pragma once
// Storage client API: every thread reaches the SD card through these calls.
// No filesystem work happens on the caller's thread: each call becomes one
// request to the storage thread "StorageSrv" and blocks until it is served.
//
// Get the service with vora_record_open(RECORD_STORAGE). Paths are absolute:
// "/ext/..." (user partition), "/bkp/..." (backup partition, read-only after
// start-up), and the per-application aliases "/data/..." and "/assets/...".
#include <cstddef>
#include <cstdint>

#include "vora/core/pubsub.h"
#include "vora/core/vora_string.h"

#define RECORD_STORAGE "storage"

#define STORAGE_EXT_PATH_PREFIX "/ext"
#define STORAGE_BKP_PATH_PREFIX "/bkp"
#define STORAGE_APP_DATA_PATH_PREFIX "/data"
#define STORAGE_APP_ASSETS_PATH_PREFIX "/assets"

typedef struct Storage Storage;
typedef struct File File;

typedef enum : uint8_t {
    FSAM_READ = 1,
    FSAM_WRITE = 2,
    FSAM_READ_WRITE = 3,
} FS_AccessMode;

// Exactly one of the first five, optionally with FSOM_NONBLOCKING.
typedef enum : uint8_t {
    FSOM_OPEN_EXISTING = 1,
    FSOM_OPEN_ALWAYS = 2,
    FSOM_OPEN_APPEND = 4,
    FSOM_CREATE_NEW = 8,
    FSOM_CREATE_ALWAYS = 16,
    // Client side only: do not wait for a conflicting open to be closed.
    FSOM_NONBLOCKING = 32,
} FS_OpenMode;

typedef enum : uint8_t {
    FSE_OK = 0,
    FSE_NOT_READY = 1,
    FSE_EXIST = 2,
    FSE_NOT_EXIST = 3,
    FSE_INVALID_PARAMETER = 4,
    FSE_DENIED = 5,
    FSE_INVALID_NAME = 6,
    FSE_INTERNAL = 7,
    FSE_NOT_IMPLEMENTED = 8,
    FSE_ALREADY_OPEN = 9,
} FS_Error;

typedef enum : uint8_t {
    FSF_DIRECTORY = 1,
} FS_Flags;

typedef struct {
    uint8_t flags;
    uint64_t size;
} FileInfo;

typedef enum : uint8_t {
    FileTypeClosed = 0,
    FileTypeOpenDir = 1,
    FileTypeOpenFile = 2,
} FileType;

// One handle for a file or a directory. Owned by the client that allocated
// it; the fields are written by the storage thread while a request is served.
struct File {
    uint32_t file_id;          // identity of the service's registry entry
    FileType type;
    FS_Error error_id;         // result of the last operation
    int32_t internal_error_id; // the filesystem's own code of the last operation
    Storage* storage;
};

typedef enum : uint8_t {
    FST_UNKNOWN = 0,
    FST_FAT12 = 1,
    FST_FAT16 = 2,
    FST_FAT32 = 3,
    FST_EXFAT = 4,
} SDFsType;

typedef struct {
    SDFsType fs_type;
    uint32_t kb_total;
    uint32_t kb_free;
    uint16_t cluster_size; // sectors per cluster
    uint16_t sector_size;
    char label[34];
    uint8_t manufacturer_id;
    char oem_id[3];
    char product_name[6];
    uint8_t product_revision_major;
    uint8_t product_revision_minor;
    uint32_t product_serial_number;
    uint8_t manufacturing_month;
    uint16_t manufacturing_year;
} SDInfo;

typedef enum : uint8_t {
    StorageEventTypeCardMount = 0,
    StorageEventTypeCardUnmount = 1,
    StorageEventTypeCardMountError = 2,
    StorageEventTypeFileClose = 3,
    StorageEventTypeDirClose = 4,
} StorageEventType;

typedef struct {
    StorageEventType type;
} StorageEvent;

// Handles (no request is sent). Null handles, and a File without storage,
// stop the system.
File* storage_file_alloc(Storage* storage);
// Closes an open handle first; releases it whatever the close answers.
void storage_file_free(File* file);
// True from the open request on, whatever its outcome, until a close.
bool storage_file_is_open(File* file);
bool storage_file_is_dir(File* file);
FS_Error storage_file_get_error(File* file);
const char* storage_error_get_desc(FS_Error error_id);
bool file_info_is_dir(const FileInfo* file_info);
// Carries StorageEvent: one per close of a registered file or directory.
VoraPubSub* storage_get_pubsub(Storage* storage);

// Files. An open that conflicts with another open of the same path waits
// until some handle is closed and tries again, unless FSOM_NONBLOCKING is
// given (then it answers false with FSE_ALREADY_OPEN). A failed open still
// leaves the handle marked open: close or free it.
bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);
bool storage_file_close(File* file);
// Moves any amount in pieces of at most 65535 bytes; answers the bytes moved.
size_t storage_file_read(File* file, void* buffer, size_t bytes_to_read);
size_t storage_file_write(File* file, const void* buffer, size_t bytes_to_write);
// With from_start false the offset is added to the current position.
bool storage_file_seek(File* file, uint32_t offset, bool from_start);
uint64_t storage_file_tell(File* file);
// Cuts the file at the current position.
bool storage_file_truncate(File* file);
uint64_t storage_file_size(File* file);
bool storage_file_sync(File* file);
bool storage_file_eof(File* file);

// Directories. An open waits for conflicting opens like a blocking file open.
bool storage_dir_open(File* file, const char* path);
bool storage_dir_close(File* file);
// The next entry; false with FSE_NOT_EXIST after the last one. fileinfo and
// name may be null; name_length is the size of name, terminator included.
bool storage_dir_read(File* file, FileInfo* fileinfo, char* name, uint16_t name_length);
bool storage_dir_rewind(File* file);

// Common operations.
// Seconds of the real-time clock at the last change on the path's storage.
FS_Error storage_common_timestamp(Storage* storage, const char* path, uint32_t* timestamp);
FS_Error storage_common_stat(Storage* storage, const char* path, FileInfo* fileinfo);
// A file or an empty directory; FSE_ALREADY_OPEN while it is open.
FS_Error storage_common_remove(Storage* storage, const char* path);
FS_Error storage_common_mkdir(Storage* storage, const char* path);
// total_space and free_space may be null.
FS_Error storage_common_fs_info(
    Storage* storage,
    const char* fs_path,
    uint64_t* total_space,
    uint64_t* free_space,
    bool* is_read_only);
// Rewrites an alias ("/data", "/assets") in place into its "/ext" path.
void storage_common_resolve_path_and_ensure_app_directory(Storage* storage, VoraString* path);
// Whether both paths name the same entry; with check_subdir whether path2 is
// path1 or lies inside it.
bool storage_common_equivalent_path(Storage* storage, const char* path1, const char* path2, bool check_subdir);
// Syncs every file open for writing and stops serving: any later request
// blocks its sender forever.
void storage_common_shutdown(Storage* storage);

// Card operations.
FS_Error storage_sd_format(Storage* storage, const char* path);
// path must be "/": partitions and formats the whole card.
FS_Error storage_sd_make_partitions(Storage* storage, const char* path);
FS_Error storage_sd_mount(Storage* storage, const char* path);
FS_Error storage_sd_unmount(Storage* storage, const char* path);
FS_Error storage_sd_info(Storage* storage, const char* path, SDInfo* info);
FS_Error storage_sd_status(Storage* storage, const char* path);
// Makes the backup partition writable (false) or read-only again (true).
bool storage_backup_set_read_only(Storage* storage, bool read_only);

// Helpers.
// stat answers FSE_OK and the entry is not a directory.
bool storage_file_exists(Storage* storage, const char* path);
bool storage_dir_exists(Storage* storage, const char* path);
// True when the directory was made or already exists.
bool storage_simply_mkdir(Storage* storage, const char* path);
// Removes the entry; true when it was removed or did not exist.
bool storage_simply_remove(Storage* storage, const char* path);
// Sets nextfilename to filename followed by the smallest number n for which
// "dirname/filename<n>fileextension" is free (no number when the plain name
// is free, or when max_len is not greater than the length of filename).
void storage_get_next_filename(
    Storage* storage,
    const char* dirname,
    const char* filename,
    const char* fileextension,
    VoraString* nextfilename,
    uint8_t max_len);
