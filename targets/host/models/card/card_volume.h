#pragma once
// One partition of the desktop card: a FAT volume over a host folder.
#include <cstdint>
#include <set>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

#include "services/storage/storages/storage_glue.h"
#include "models/card/card_names.h"

namespace host {

struct CardResult {
    FS_Error error;
    int host_errno; // 0 unless the host refused
};

// A name inside the volume, resolved against what is on the folder.
struct CardPath {
    FS_Error error = FSE_OK; // FSE_INVALID_NAME or FSE_NOT_EXIST (a missing parent)
    bool is_root = false;
    bool exists = false;
    bool is_dir = false;
    std::string host_path; // the entry's host path (existing spelling, or the new name)
};

struct CardFile {
    int fd = -1;
    bool can_read = false;
    bool can_write = false;
    uint64_t generation = 0;
};

struct CardDirEntry {
    std::string name;
    FileInfo info;
};

struct CardDir {
    bool open = false;
    std::string host_path;
    uint64_t generation = 0;
    std::vector<CardDirEntry> entries;
    size_t next = 0;
};

class CardVolume {
public:
    void init(uint8_t lun);
    const char* prefix() const { return prefix_.c_str(); }
    bool mounted() const { return mounted_; }

    CardResult mount();
    CardResult unmount();
    // Removes everything on the partition.
    CardResult format();
    CardResult fs_info(uint64_t* total, uint64_t* free_bytes);

    CardPath resolve(const char* fs_path) const;
    CardResult stat(const char* fs_path, FileInfo* info) const;
    CardResult mkdir(const char* fs_path);
    CardResult remove(const char* fs_path);

    CardFile* file_new();
    CardResult file_open(CardFile* file, const char* fs_path, FS_AccessMode access, FS_OpenMode mode);
    void file_delete(CardFile* file);
    CardResult file_read(CardFile* file, void* buffer, uint32_t size, uint32_t* done);
    CardResult file_write(CardFile* file, const void* buffer, uint32_t size, uint32_t* done);
    CardResult file_seek(CardFile* file, uint64_t position);
    CardResult file_tell(CardFile* file, uint64_t* position) const;
    CardResult file_size(CardFile* file, uint64_t* size) const;
    CardResult file_truncate(CardFile* file);
    CardResult file_sync(CardFile* file);

    CardDir* dir_new();
    void dir_delete(CardDir* dir);
    CardResult dir_open(CardDir* dir, const char* fs_path) const;
    CardResult dir_read(CardDir* dir, CardDirEntry* entry) const;
    CardResult dir_rewind(CardDir* dir) const;
    CardResult dir_check(const CardDir* dir) const;

private:
    CardResult check(const CardFile* file) const;
    // Bytes that may still be stored; UINT64_MAX when the host decides.
    uint64_t room() const;

    uint8_t lun_ = 0;
    std::string prefix_;
    std::string folder_;
    bool mounted_ = false;
    uint64_t generation_ = 0;
    uint64_t capacity_ = 0; // 0: the host filesystem's own
    uint64_t used_ = 0;
    // Open handles; what a run left open is released at the next init.
    std::set<CardFile*> files_;
    std::set<CardDir*> dirs_;
    mutable CardFolderNames names_;
    // Where earlier walks found the folder of a path's last component, by
    // the path's text up to that component: the next walk starts there when
    // the host folder is still the one found (files made one after another
    // in one folder then cost one host call for the folders above).
    struct Walked {
        std::string host_folder;
        dev_t device;
        ino_t inode;
    };
    static constexpr size_t kWalked = 4096;
    mutable std::unordered_map<std::string, Walked, CardPathHash, std::equal_to<>> walked_;
};

CardResult card_ok();
CardResult card_fail(FS_Error error);
// The result a FAT volume gives for what the host refused.
CardResult card_from_errno(int host_errno);
// The files and folders in a host folder, sorted by name; false when the
// folder cannot be read.
bool card_list_folder(const std::string& folder, std::vector<CardDirEntry>* entries);

// Whether two names of the volume are one entry (letter case ignored).
bool card_path_equivalent(const char* path1, const char* path2);

} // namespace host
