// Files and directories of a desktop card volume.
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board/power_cut.h"
#include "models/card/card_volume.h"

namespace host {
namespace {

// Size of an open file, or 0 when fstat fails.
uint64_t fd_size(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? (uint64_t)st.st_size : 0;
}

} // namespace

// Every file call passes through here first, so a handle whose open failed (fd -1) or one on an
// unmounted volume answers FSE_INVALID_PARAMETER.
CardResult CardVolume::check(const CardFile* file) const {
    // A handle from before the last mount, unmount or format is stale.
    if(!file || file->fd < 0 || !mounted_ || file->generation != generation_) return card_fail(FSE_INVALID_PARAMETER);
    return card_ok();
}

// Every handle is kept in files_ so that init can close and free those still open.
CardFile* CardVolume::file_new() {
    CardFile* file = new CardFile();
    files_.insert(file);
    return file;
}

void CardVolume::file_delete(CardFile* file) {
    if(!file) return;
    if(file->fd >= 0) close(file->fd);
    files_.erase(file);
    delete file;
}

// Before any host call: an existing name with FSOM_CREATE_NEW gives FSE_EXIST, an existing folder
// gives FSE_DENIED when creating and FSE_NOT_EXIST otherwise, and a missing name without a
// creating mode gives FSE_NOT_EXIST.
CardResult CardVolume::file_open(CardFile* file, const char* fs_path, FS_AccessMode access, FS_OpenMode mode) {
    const CardPath path = resolve(fs_path);
    if(path.error != FSE_OK) return card_fail(path.error);
    if(path.is_root) return card_fail(FSE_INVALID_NAME);
    const bool creating = mode & (FSOM_OPEN_ALWAYS | FSOM_OPEN_APPEND | FSOM_CREATE_NEW | FSOM_CREATE_ALWAYS);
    if(path.exists) {
        if(creating && (mode & FSOM_CREATE_NEW)) return card_fail(FSE_EXIST);
        if(path.is_dir) return card_fail(creating ? FSE_DENIED : FSE_NOT_EXIST);
    } else if(!creating) {
        return card_fail(FSE_NOT_EXIST);
    }

    // With neither access flag the descriptor opens read-only and both reads and writes then
    // answer FSE_DENIED.
    file->can_read = access & FSAM_READ;
    file->can_write = access & FSAM_WRITE;
    // O_NOFOLLOW makes a link at the last component fail with ELOOP, which card_from_errno maps to
    // FSE_DENIED.
    int flags = O_CLOEXEC | O_NOFOLLOW;
    flags |= file->can_write ? (file->can_read ? O_RDWR : O_WRONLY) : O_RDONLY;
    // O_EXCL: a name that appeared on the host after resolve fails with EEXIST (FSE_EXIST) instead
    // of being opened.
    if(!path.exists) flags |= O_CREAT | O_EXCL;
    // The old size is read before truncating, since truncate loses it, and is given back to the
    // partition's count.
    if(path.exists && (mode & FSOM_CREATE_ALWAYS)) {
        const uint64_t size = [&] {
            struct stat st;
            return ::stat(path.host_path.c_str(), &st) == 0 ? (uint64_t)st.st_size : 0;
        }();
        if(truncate(path.host_path.c_str(), 0) != 0) return card_from_errno(errno);
        used_ -= std::min(used_, size);
    }
    const int fd = open(path.host_path.c_str(), flags, 0644);
    if(fd < 0) return card_from_errno(errno);
    // The folder's name list learns of the new name only after the host made it, so a failed open
    // adds nothing.
    if(!path.exists) names_.added(path.host_path, false);
    // Append only sets the position to the end once, at open; later seeks can move it back.
    if((mode & FSOM_OPEN_APPEND) && lseek(fd, 0, SEEK_END) < 0) {
        const int host_errno = errno;
        close(fd);
        return card_from_errno(host_errno);
    }
    // fd and generation are set only on success, so a failed open leaves a handle that check
    // refuses.
    file->fd = fd;
    file->generation = generation_;
    return card_ok();
}

// read may return fewer bytes than asked, hence the loop; it stops at end of file with the count
// so far: 100 asked of a file with 30 left gives done 30 and FSE_OK.
CardResult CardVolume::file_read(CardFile* file, void* buffer, uint32_t size, uint32_t* done) {
    *done = 0;
    CardResult result = check(file);
    if(result.error != FSE_OK) return result;
    if(!file->can_read) return card_fail(FSE_DENIED);
    while(*done < size) {
        const ssize_t got = read(file->fd, (uint8_t*)buffer + *done, size - *done);
        if(got < 0 && errno == EINTR) continue;
        if(got < 0) return card_from_errno(errno);
        if(got == 0) break;
        *done += (uint32_t)got;
    }
    return card_ok();
}

CardResult CardVolume::file_write(CardFile* file, const void* buffer, uint32_t size, uint32_t* done) {
    *done = 0;
    CardResult result = check(file);
    if(result.error != FSE_OK) return result;
    if(!file->can_write) return card_fail(FSE_DENIED);
    // Only a partition of a set size counts its bytes.
    const bool counted = capacity_ != 0;
    const uint64_t position = counted ? (uint64_t)lseek(file->fd, 0, SEEK_CUR) : 0;
    const uint64_t old_size = counted ? fd_size(file->fd) : 0;
    // On a full partition only what fits is stored.
    const uint64_t end = position + size;
    // Only bytes past the file's current end grow the partition; rewriting inside the file costs
    // no room.
    const uint64_t growth = end > old_size ? end - old_size : 0;
    uint32_t allowed = size;
    // Example: capacity 1000 with 900 used leaves room 100; writing 200 at position 40 of a
    // 50-byte file gives end 240 and growth 190, 90 over the room, so allowed is 110.
    if(growth > room()) allowed = (uint32_t)(size - (growth - room()));
    // A write cut by a power loss stores its first half.
    uint64_t unused = 0;
    const bool cut = power_cut_during(PowerCutOperation::CardWrite, 0, &unused);
    // The cut halves what the full-partition rule allowed: 110 becomes 55.
    if(cut) allowed /= 2;
    while(*done < allowed) {
        const ssize_t put = write(file->fd, (const uint8_t*)buffer + *done, allowed - *done);
        if(put < 0 && errno == EINTR) continue;
        // A full host disk ends the loop with FSE_OK and the bytes stored so far.
        if(put < 0 && errno == ENOSPC) break;
        if(put < 0) return card_from_errno(errno);
        *done += (uint32_t)put;
    }
    const uint64_t new_end = position + *done;
    // Continuing the example: new_end 150 over old size 50 adds 100, bringing used_ to exactly the
    // 1000 of capacity.
    if(counted && new_end > old_size) used_ += new_end - old_size;
    // The cut is triggered only after the shortened write is on the host.
    if(cut) power_cut_now(0);
    return card_ok();
}

CardResult CardVolume::file_seek(CardFile* file, uint64_t position) {
    CardResult result = check(file);
    if(result.error != FSE_OK) return result;
    const uint64_t size = fd_size(file->fd);
    // Example: size 10, seek to 50 with room 15: a writer grows the file to 25 and stands at 25; a
    // reader stands at 10.
    if(position > size) {
        // Past the end a file open for writing grows (as far as there is
        // room); one open for reading stops at its end.
        if(file->can_write) {
            const uint64_t growth = std::min(position - size, room());
            if(ftruncate(file->fd, (off_t)(size + growth)) != 0) return card_from_errno(errno);
            used_ += growth;
            position = size + growth;
        } else {
            position = size;
        }
    }
    if(lseek(file->fd, (off_t)position, SEEK_SET) < 0) return card_from_errno(errno);
    return card_ok();
}

CardResult CardVolume::file_tell(CardFile* file, uint64_t* position) const {
    *position = 0;
    CardResult result = check(file);
    if(result.error != FSE_OK) return result;
    *position = (uint64_t)lseek(file->fd, 0, SEEK_CUR);
    return card_ok();
}

CardResult CardVolume::file_size(CardFile* file, uint64_t* size) const {
    *size = 0;
    CardResult result = check(file);
    if(result.error != FSE_OK) return result;
    *size = fd_size(file->fd);
    return card_ok();
}

// Cuts the file at the current position: position 40 of 100 bytes frees 60; at or past the end
// nothing changes.
CardResult CardVolume::file_truncate(CardFile* file) {
    CardResult result = check(file);
    if(result.error != FSE_OK) return result;
    if(!file->can_write) return card_fail(FSE_DENIED);
    const uint64_t position = (uint64_t)lseek(file->fd, 0, SEEK_CUR);
    const uint64_t size = fd_size(file->fd);
    if(position >= size) return card_ok();
    if(ftruncate(file->fd, (off_t)position) != 0) return card_from_errno(errno);
    // The min keeps used_ from wrapping below zero when it counted fewer bytes than the file held.
    used_ -= std::min(used_, size - position);
    return card_ok();
}

CardResult CardVolume::file_sync(CardFile* file) {
    CardResult result = check(file);
    if(result.error != FSE_OK) return result;
    // A handle without write access syncs nothing and succeeds.
    if(file->can_write && fsync(file->fd) != 0) return card_from_errno(errno);
    return card_ok();
}

CardDir* CardVolume::dir_new() {
    CardDir* dir = new CardDir();
    dirs_.insert(dir);
    return dir;
}

// Frees the handle whether or not its open succeeded.
void CardVolume::dir_delete(CardDir* dir) {
    dirs_.erase(dir);
    delete dir;
}

// The root resolves as an existing folder, so a path like "0:/" opens; dir_rewind then lists the
// entries at once.
CardResult CardVolume::dir_open(CardDir* dir, const char* fs_path) const {
    const CardPath path = resolve(fs_path);
    if(path.error != FSE_OK) return card_fail(path.error);
    if(!path.exists || !path.is_dir) return card_fail(FSE_NOT_EXIST);
    dir->host_path = path.host_path;
    dir->generation = generation_;
    dir->open = true;
    return dir_rewind(dir);
}

CardResult CardVolume::dir_check(const CardDir* dir) const {
    if(!dir || !dir->open || !mounted_ || dir->generation != generation_) return card_fail(FSE_INVALID_PARAMETER);
    return card_ok();
}

// The listing is a snapshot, sorted by card_list_folder: entries made or removed after this call
// show only after the next rewind.
CardResult CardVolume::dir_rewind(CardDir* dir) const {
    CardResult result = dir_check(dir);
    if(result.error != FSE_OK) return result;
    dir->entries.clear();
    dir->next = 0;
    if(!card_list_folder(dir->host_path, &dir->entries)) return card_from_errno(errno);
    return card_ok();
}

// FSE_NOT_EXIST past the last entry is how the end of the listing is signalled.
CardResult CardVolume::dir_read(CardDir* dir, CardDirEntry* entry) const {
    CardResult result = dir_check(dir);
    if(result.error != FSE_OK) return result;
    if(dir->next >= dir->entries.size()) return card_fail(FSE_NOT_EXIST);
    *entry = dir->entries[dir->next++];
    return card_ok();
}

} // namespace host
