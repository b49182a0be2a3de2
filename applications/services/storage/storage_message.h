/*
 * Defines the request a client hands to the storage thread: a StorageMessage names a command,
 * points at an SAData union whose member is chosen by that command, and points at an SAReturn
 * union that the storage thread fills before signalling the lock. Records that carry a path also
 * carry the requester's thread id, so the storage thread can map "/data" and "/assets" to that
 * requester's folders. Every handle record puts the File pointer first, which lets the storage
 * thread read it through the file member for any handle command. Which reply member is meaningful
 * depends on the command: error_value for path and card commands, bool_value for opens, closes,
 * seek, eof, truncate, sync and directory reads, uint16_value for read and write, uint64_value for
 * tell and size.
 */
#pragma once
// The request records exchanged between the client API and the storage
// thread. Everything here lives on the requester's stack for the duration of
// one request; the storage thread only borrows it until it signals the lock.
#include <cstdint>

#include "services/storage/api_lock.h"
#include "services/storage/storage.h"
#include "vora/core/thread.h"

typedef struct {
    File* file;
    const char* path;
    FS_AccessMode access_mode;
    FS_OpenMode open_mode;
    VoraThreadId thread_id;
} SADataFOpen;

// bytes_to_read is 16-bit, so one request moves at most 65535 bytes, and the count comes back in
// uint16_value.
typedef struct {
    File* file;
    void* buff;
    uint16_t bytes_to_read;
} SADataFRead;

typedef struct {
    File* file;
    const void* buff;
    uint16_t bytes_to_write;
} SADataFWrite;

typedef struct {
    File* file;
    uint32_t offset;
    bool from_start;
} SADataFSeek;

typedef struct {
    File* file;
    const char* path;
    VoraThreadId thread_id;
} SADataDOpen;

// name is a caller buffer of name_length bytes that the backend's dir.read fills.
typedef struct {
    File* file;
    FileInfo* fileinfo;
    char* name;
    uint16_t name_length;
} SADataDRead;

typedef struct {
    const char* path;
    uint32_t* timestamp;
    VoraThreadId thread_id;
} SADataCTimestamp;

typedef struct {
    const char* path;
    FileInfo* fileinfo;
    VoraThreadId thread_id;
} SADataCStat;

typedef struct {
    const char* fs_path;
    uint64_t* total_space;
    uint64_t* free_space;
    bool* is_read_only;
    VoraThreadId thread_id;
} SADataCFSInfo;

// Not const: the storage thread rewrites this string in place.
typedef struct {
    VoraString* path;
    VoraThreadId thread_id;
} SADataCResolvePath;

typedef struct {
    const char* path1;
    const char* path2;
    bool check_subdir;
    VoraThreadId thread_id;
} SADataCEquivPath;

typedef struct {
    File* file;
} SADataFile;

// Shared by remove, mkdir, format, mount, unmount, status and make-partitions.
typedef struct {
    const char* path;
    VoraThreadId thread_id;
} SADataPath;

typedef struct {
    const char* path;
    SDInfo* info;
    VoraThreadId thread_id;
} SAInfo;

typedef struct {
    bool readonly;
} SAReadOnly;

typedef union {
    SADataFOpen fopen;
    SADataFRead fread;
    SADataFWrite fwrite;
    SADataFSeek fseek;
    SADataDOpen dopen;
    SADataDRead dread;
    SADataCTimestamp ctimestamp;
    SADataCStat cstat;
    SADataCFSInfo cfsinfo;
    SADataCResolvePath cresolvepath;
    SADataCEquivPath cequivpath;
    SADataFile file;
    SADataPath path;
    SAInfo sdinfo;
    SAReadOnly readonly;
} SAData;

// On a refused handle the storage thread stores 0 in uint64_value, so the member the caller reads
// comes out as zero or false.
typedef union {
    bool bool_value;
    uint16_t uint16_value;
    uint64_t uint64_value;
    FS_Error error_value;
    const char* cstring_value;
} SAReturn;

typedef enum : uint8_t {
    StorageCommandFileOpen = 0,
    StorageCommandFileClose = 1,
    StorageCommandFileRead = 2,
    StorageCommandFileWrite = 3,
    StorageCommandFileSeek = 4,
    StorageCommandFileTell = 5,
    StorageCommandFileTruncate = 6,
    StorageCommandFileSize = 7,
    StorageCommandFileSync = 8,
    StorageCommandFileEof = 9,
    StorageCommandDirOpen = 10,
    StorageCommandDirClose = 11,
    StorageCommandDirRead = 12,
    StorageCommandDirRewind = 13,
    StorageCommandCommonTimestamp = 14,
    StorageCommandCommonStat = 15,
    StorageCommandCommonRemove = 16,
    StorageCommandCommonMkDir = 17,
    StorageCommandCommonFSInfo = 18,
    StorageCommandSDFormat = 19,
    StorageCommandSDMakePartitions = 20,
    StorageCommandSDUnmount = 21,
    StorageCommandSDInfo = 22,
    StorageCommandSDStatus = 23,
    StorageCommandCommonResolvePath = 24,
    StorageCommandSDMount = 25,
    StorageCommandCommonEquivalentPath = 26,
    StorageCommandBackupReadOnly = 27,
    StorageCommandCommonShutdown = 28,
} StorageCommand;

// return_data is written before the lock is signalled; after the signal the storage thread no
// longer touches data or return_data.
typedef struct {
    VoraApiLock lock;
    StorageCommand command;
    SAData* data;
    SAReturn* return_data;
} StorageMessage;
