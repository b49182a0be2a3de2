/*
 * Maps the storage layer's paths onto one host partition folder of the card and keeps that
 * volume's state. mount finds the partition folder, counts the bytes already there when the
 * partition has a set size and bumps generation_; unmount and format bump it too, so every earlier
 * handle then fails its check. resolve validates every component of a path such as
 * "0:/docs/a.txt", then walks it case-blind through names_, remembering the folder above the last
 * component in walked_. Writes, truncations and removals keep used_ current for room and fs_info.
 */
#include "models/card/card_volume.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "board/power_cut.h"
#include "models/card/card.h"

namespace host {
namespace {

constexpr size_t kNameMax = 255;

} // namespace

// card_ok and card_fail carry no host errno; only card_from_errno sets one.
CardResult card_ok() {
    return {FSE_OK, 0};
}

CardResult card_fail(FS_Error error) {
    return {error, 0};
}

// Example: ELOOP from an O_NOFOLLOW open gives FSE_DENIED; an errno not listed gives FSE_INTERNAL
// with the errno kept.
CardResult card_from_errno(int host_errno) {
    switch(host_errno) {
    case ENOENT:
    case ENOTDIR:
        return {FSE_NOT_EXIST, host_errno};
    case EEXIST:
        return {FSE_EXIST, host_errno};
    case ENOTEMPTY:
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBADF:
    case EROFS:
    case ELOOP:
        return {FSE_DENIED, host_errno};
    case ENAMETOOLONG:
        return {FSE_INVALID_NAME, host_errno};
    default:
        return {FSE_INTERNAL, host_errno};
    }
}

namespace {

// A removal or a new folder (asked for: each request counts) is done whole
// or not at all.
void power_cut_before_change() {
    uint64_t unused = 0;
    // A cut scheduled for this operation happens here, before the change starts, so the change is
    // never half done.
    if(power_cut_during(PowerCutOperation::CardWrite, 0, &unused)) power_cut_now(0);
}

// The length of a name component as the volume stores it: trailing dots
// and spaces go, as on FAT; 0 for one that is empty ("." and ".." among
// them), too long or with a character a FAT volume refuses.
size_t card_name_length(std::string_view raw) {
    // Example: "a.txt. " loses ". " and has length 5; "..." trims to nothing and gives 0.
    size_t end = raw.size();
    while(end > 0 && (raw[end - 1] == '.' || raw[end - 1] == ' ')) end--;
    // The limit applies after trimming: 300 characters ending in 50 dots still fit.
    if(end > kNameMax) return 0;
    for(size_t i = 0; i < end; i++) {
        const unsigned char c = (unsigned char)raw[i];
        switch(c) {
        case '"': case '*': case ':': case '<': case '>': case '?': case '|': case '\\': case 0x7F:
            return 0;
        default:
            // Control characters below 0x20 are refused too; '/' cannot occur, since components
            // are split on it.
            if(c < 0x20) return 0;
        }
    }
    return end;
}

// Calls visit(component) for each name component of path; repeated
// separators count as one.
template <typename Visit>
void card_components(const char* path, Visit visit) {
    // Example: "/a//b/" visits "a" then "b"; the empty pieces between slashes are skipped.
    for(const char* p = path; *p;) {
        const char* end = strchr(p, '/');
        const size_t length = end ? (size_t)(end - p) : strlen(p);
        if(length) visit(std::string_view(p, length));
        p += length;
        if(*p == '/') p++;
    }
}

} // namespace

// Links and devices are skipped; the sort is by bytes, so "B" comes before "a". False only when
// the folder cannot be opened, with errno from opendir.
bool card_list_folder(const std::string& folder, std::vector<CardDirEntry>* entries) {
    DIR* dir = opendir(folder.c_str());
    if(!dir) return false;
    while(struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if(name == "." || name == "..") continue;
        struct stat st;
        if(!card_entry(folder + "/" + name, &st)) continue;
        FileInfo info = {};
        info.flags = S_ISDIR(st.st_mode) ? FSF_DIRECTORY : 0;
        info.size = S_ISDIR(st.st_mode) ? 0 : (uint64_t)st.st_size;
        entries->push_back({name, info});
    }
    closedir(dir);
    std::sort(entries->begin(), entries->end(), [](const CardDirEntry& a, const CardDirEntry& b) {
        return a.name < b.name;
    });
    return true;
}

namespace {

// Sums file sizes through every sub-folder; folders add nothing of their own, and one that cannot
// be listed counts 0.
uint64_t bytes_in(const std::string& folder) {
    std::vector<CardDirEntry> entries;
    card_list_folder(folder, &entries);
    uint64_t total = 0;
    for(const CardDirEntry& entry : entries) {
        total += (entry.info.flags & FSF_DIRECTORY) ? bytes_in(folder + "/" + entry.name) : entry.info.size;
    }
    return total;
}

// Removes what is inside folder, never following a link out of it.
bool remove_contents(const std::string& folder) {
    // lstat means a link is unlinked itself, never followed; a failure marks the result false but
    // the rest is still removed.
    DIR* dir = opendir(folder.c_str());
    if(!dir) return false;
    bool done = true;
    while(struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if(name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        if(lstat(path.c_str(), &st) != 0) continue;
        if(S_ISDIR(st.st_mode)) {
            // A sub-folder is removed only after its contents, and its own rmdir is still tried
            // when those fail.
            done = remove_contents(path) && rmdir(path.c_str()) == 0 && done;
        } else {
            done = unlink(path.c_str()) == 0 && done;
        }
    }
    closedir(dir);
    return done;
}

} // namespace

// Compares whole paths ignoring ASCII case: "0:/A/b" equals "0:/a/B"; trailing dots and spaces are
// not trimmed here.
bool card_path_equivalent(const char* path1, const char* path2) {
    return strcasecmp(path1, path2) == 0;
}

// Closes and frees every handle left open, since none of them may outlive the volume's reset.
void CardVolume::init(uint8_t lun) {
    for(CardFile* file : files_) {
        if(file->fd >= 0) close(file->fd);
        delete file;
    }
    files_.clear();
    for(CardDir* dir : dirs_) delete dir;
    dirs_.clear();
    lun_ = lun;
    walked_.clear();
    // Example: lun 1 gives "1:/".
    prefix_ = std::string(1, (char)('0' + lun)) + ":/";
    folder_.clear();
    mounted_ = false;
    capacity_ = 0;
    used_ = 0;
}

CardResult CardVolume::mount() {
    const std::string card = card_folder();
    struct stat st;
    // lstat: the partition folder must be a real directory, not a link to one.
    if(card.empty() || lstat((card + "/" + kCardPartitionFolders[lun_]).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return card_fail(FSE_NOT_EXIST); // no filesystem
    }
    folder_ = card + "/" + kCardPartitionFolders[lun_];
    capacity_ = card_config().partition_size[lun_];
    // Only a partition of set size counts its bytes: with 1 MiB of files already in the folder,
    // used_ starts at 1048576.
    used_ = capacity_ ? bytes_in(folder_) : 0;
    mounted_ = true;
    walked_.clear();
    generation_++;
    return card_ok();
}

// Makes no host call; the partition folder is left as it is.
CardResult CardVolume::unmount() {
    mounted_ = false;
    walked_.clear();
    generation_++;
    return card_ok();
}

// folder_ is set by an earlier mount; format leaves mounted_ as it was and bumps generation_, so
// open handles go stale.
CardResult CardVolume::format() {
    if(folder_.empty()) return card_fail(FSE_NOT_READY);
    if(!remove_contents(folder_)) return card_from_errno(errno);
    used_ = 0;
    walked_.clear();
    generation_++;
    return card_ok();
}

// Example: capacity 268435456 with 1000 used gives total 268435456 and free 268434456; without a
// set size both come from the host filesystem.
CardResult CardVolume::fs_info(uint64_t* total, uint64_t* free_bytes) {
    if(!mounted_) return card_fail(FSE_NOT_READY);
    uint64_t total_bytes = capacity_;
    uint64_t room_bytes = capacity_ > used_ ? capacity_ - used_ : 0;
    if(!capacity_) {
        struct statvfs vfs;
        if(statvfs(folder_.c_str(), &vfs) != 0) return card_from_errno(errno);
        total_bytes = (uint64_t)vfs.f_blocks * vfs.f_frsize;
        room_bytes = (uint64_t)vfs.f_bavail * vfs.f_frsize;
    }
    if(total) *total = total_bytes;
    if(free_bytes) *free_bytes = room_bytes;
    return card_ok();
}

// Unlimited for a partition without a set size, so write and seek never clamp there.
uint64_t CardVolume::room() const {
    if(!capacity_) return UINT64_MAX;
    return capacity_ > used_ ? capacity_ - used_ : 0;
}

CardPath CardVolume::resolve(const char* fs_path) const {
    CardPath result;
    if(!mounted_) {
        result.error = FSE_NOT_READY;
        return result;
    }
    // Only the first two characters are compared: on lun 1, "1:/x" passes and "0:/x" gives
    // FSE_INVALID_NAME.
    if(strncmp(fs_path, prefix_.c_str(), 2) != 0) {
        result.error = FSE_INVALID_NAME;
        return result;
    }
    // Every component is checked before any is looked for.
    size_t components = 0;
    const char* last_component = nullptr;
    bool valid = true;
    // Example: "1:/ok/a:b/x" gives FSE_INVALID_NAME even when "ok" does not exist.
    card_components(fs_path + 2, [&](std::string_view raw) {
        valid = valid && card_name_length(raw) > 0;
        components++;
        last_component = raw.data();
    });
    if(!valid) {
        result.error = FSE_INVALID_NAME;
        return result;
    }
    std::string& current = result.host_path;
    current.reserve(folder_.size() + strlen(fs_path));
    current = folder_;
    // A path with no components is the partition folder itself, which exists and is a folder.
    result.is_root = components == 0;
    result.exists = true;
    result.is_dir = true;
    struct stat parent_st; // of current, once a component was found
    // The walk to the last component's folder is known when that folder is
    // still where an earlier walk found it.
    const std::string_view above_last = components >= 2 ? std::string_view(fs_path, last_component - fs_path) : "";
    size_t index = 0;
    // The key is the path text up to the last component, prefix included: "1:/docs/sub/" for
    // "1:/docs/sub/x.txt"; other letter cases are separate keys.
    if(components >= 2) {
        const auto known = walked_.find(above_last);
        // A hit counts only when the host folder is still the same device and inode; a folder
        // removed or replaced misses and the walk starts again.
        if(known != walked_.end() && lstat(known->second.host_folder.c_str(), &parent_st) == 0 &&
           S_ISDIR(parent_st.st_mode) && parent_st.st_dev == known->second.device &&
           parent_st.st_ino == known->second.inode) {
            current = known->second.host_folder;
            index = components - 1;
        }
    }
    const size_t skipped = index;
    card_components(fs_path + 2, [&](std::string_view raw) {
        if(result.error != FSE_OK || !result.exists) return;
        // On a hit every component before the last is skipped and current already holds its
        // folder.
        if(raw.data() < last_component && skipped > 0) return;
        // The trimmed name is searched: "Report. " looks for and creates "Report".
        const std::string_view name = raw.substr(0, card_name_length(raw));
        const bool last = ++index == components;
        // Recorded only on a full walk: current is then the last component's parent on the host
        // and parent_st its status from the step before.
        if(last && components >= 2 && skipped == 0) {
            // A full cache is emptied whole before the new entry goes in.
            if(walked_.size() >= kWalked) walked_.clear();
            walked_[std::string(above_last)] = {current, parent_st.st_dev, parent_st.st_ino};
        }
        struct stat st;
        // The first component's parent is the partition folder, whose status was never taken, so
        // find gets none for it.
        if(!names_.find(&current, name, &st, index > 1 ? &parent_st : nullptr)) {
            if(!last) {
                result.error = FSE_NOT_EXIST;
                return;
            }
            // A missing last component is not an error: host_path then holds the folder plus the
            // name as given, ready for file_open or mkdir to create.
            result.exists = false;
            result.is_dir = false;
            return;
        }
        result.is_dir = S_ISDIR(st.st_mode);
        parent_st = st;
        // A file in the middle of a path makes the whole path not exist.
        if(!last && !result.is_dir) result.error = FSE_NOT_EXIST;
    });
    // On any error no partial host path is handed back.
    if(result.error != FSE_OK) result.host_path.clear();
    return result;
}

CardResult CardVolume::stat(const char* fs_path, FileInfo* info) const {
    const CardPath path = resolve(fs_path);
    if(path.error != FSE_OK) return card_fail(path.error);
    // The partition root has no status to give and answers FSE_INVALID_NAME.
    if(path.is_root) return card_fail(FSE_INVALID_NAME);
    if(!path.exists) return card_fail(FSE_NOT_EXIST);
    struct stat st;
    // A second lstat fills info with what the host holds now.
    if(!card_entry(path.host_path, &st)) return card_from_errno(errno);
    if(info) {
        info->flags = S_ISDIR(st.st_mode) ? FSF_DIRECTORY : 0;
        info->size = S_ISDIR(st.st_mode) ? 0 : (uint64_t)st.st_size;
    }
    return card_ok();
}

CardResult CardVolume::mkdir(const char* fs_path) {
    power_cut_before_change(); // before any host object lives here: a cut ends this thread
    const CardPath path = resolve(fs_path);
    if(path.error != FSE_OK) return card_fail(path.error);
    if(path.is_root) return card_fail(FSE_INVALID_NAME);
    if(path.exists) return card_fail(FSE_EXIST);
    // The parent's name list learns of the folder, and the folder itself is kept as known empty.
    if(::mkdir(path.host_path.c_str(), 0755) != 0) return card_from_errno(errno);
    names_.added(path.host_path, true);
    return card_ok();
}

CardResult CardVolume::remove(const char* fs_path) {
    power_cut_before_change(); // before any host object lives here: a cut ends this thread
    const CardPath path = resolve(fs_path);
    if(path.error != FSE_OK) return card_fail(path.error);
    if(path.is_root) return card_fail(FSE_INVALID_NAME);
    if(!path.exists) return card_fail(FSE_NOT_EXIST);
    if(path.is_dir) {
        // rmdir refuses a folder with contents (ENOTEMPTY, mapped to FSE_DENIED). names_ is not
        // told of removals; the parent's new times make its next search relist it.
        if(rmdir(path.host_path.c_str()) != 0) return card_from_errno(errno);
        return card_ok();
    }
    struct stat st;
    // The size is taken before unlink and given back to the count, which the min keeps from going
    // below zero.
    const uint64_t size = card_entry(path.host_path, &st) ? (uint64_t)st.st_size : 0;
    if(unlink(path.host_path.c_str()) != 0) return card_from_errno(errno);
    used_ -= std::min(used_, size);
    return card_ok();
}

} // namespace host
