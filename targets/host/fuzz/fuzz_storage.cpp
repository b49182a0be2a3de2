/*
 * Implements the storage client calls over one MemoryCard in memory: a path maps to a byte vector
 * for files, and folders are a set of names. File handles are kept in a map keyed by File*, which
 * holds each handle's path, access rights, position and last error; storage_file_alloc must come
 * before any other call on a handle, because h() uses at(), which throws for an unknown File*.
 * Positions and sizes are always read from the card at the time of each call, so several handles
 * on one path see each other's writes.
 */
#include "fuzz_storage.h"

#include <cstring>

#include "services/storage/storage.h"
#include "vora/core/record.h"

namespace {

// What the memory card keeps of each handle.
struct Handle {
    std::string path;
    bool open = false;
    bool readable = false;
    bool writable = false;
    size_t position = 0;
    FS_Error error = FSE_OK;
};
// Entries live from storage_file_alloc until storage_file_free; card_reset does not clear this
// map.
std::map<File*, Handle> handles;

} // namespace

namespace fuzz {
namespace {
MemoryCard memory_card;
int storage_token;
} // namespace

MemoryCard& card() {
    return memory_card;
}

void card_reset() {
    memory_card = MemoryCard{};
}

Storage* storage() {
    // The address of an int is used only as a distinct non-null handle; no function here
    // dereferences it.
    return reinterpret_cast<Storage*>(&storage_token);
}

} // namespace fuzz

using fuzz::card;

void* vora_record_open(const char*) {
    // Every record name returns the same storage handle.
    return fuzz::storage();
}

void vora_record_close(const char*) {}

File* storage_file_alloc(Storage* storage) {
    File* file = new File{};
    file->storage = storage;
    // Overwriting the entry gives the new handle a closed, error-free state, even if the address
    // has been used before.
    handles[file] = Handle{};
    return file;
}

void storage_file_free(File* file) {
    handles.erase(file);
    delete file;
}

static Handle& h(File* file) {
    return handles.at(file);
}

bool storage_file_is_open(File* file) {
    return h(file).open;
}

FS_Error storage_file_get_error(File* file) {
    return h(file).error;
}

const char* storage_error_get_desc(FS_Error) {
    return "error";
}

bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    h(file).open = true;
    h(file).path = path;
    h(file).position = 0;
    h(file).readable = access_mode & FSAM_READ;
    h(file).writable = access_mode & FSAM_WRITE;
    const bool exists = card().files.count(path) > 0;
    // The non-blocking bit is masked off, so the comparisons below look only at the open mode
    // itself.
    const uint8_t mode = open_mode & ~FSOM_NONBLOCKING;
    if(!exists && mode == FSOM_OPEN_EXISTING) {
        h(file).error = FSE_NOT_EXIST;
        return false;
    }
    if(exists && mode == FSOM_CREATE_NEW) {
        h(file).error = FSE_EXIST;
        return false;
    }
    // Any mode that gets this far creates a missing file empty, and CREATE_ALWAYS also empties an
    // existing one.
    if(mode == FSOM_CREATE_ALWAYS || !exists) card().files[path].clear();
    // Appending starts at the end: for a 10-byte file the position becomes 10.
    if(mode == FSOM_OPEN_APPEND) h(file).position = card().files[path].size();
    h(file).error = FSE_OK;
    return true;
}

bool storage_file_close(File* file) {
    const bool was_open = h(file).open;
    h(file).open = false;
    return was_open;
}

size_t storage_file_read(File* file, void* buffer, size_t bytes_to_read) {
    if(!h(file).open || !h(file).readable || !card().files.count(h(file).path)) return 0;
    const std::vector<uint8_t>& data = card().files[h(file).path];
    if(h(file).position >= data.size()) return 0;
    // At position 8 of a 10-byte file, a request for 5 bytes copies 2 of them.
    const size_t count = std::min(bytes_to_read, data.size() - h(file).position);
    std::memcpy(buffer, data.data() + h(file).position, count);
    h(file).position += count;
    return count;
}

size_t storage_file_write(File* file, const void* buffer, size_t bytes_to_write) {
    if(!h(file).open || !h(file).writable) return 0;
    std::vector<uint8_t>& data = card().files[h(file).path];
    // resize fills with zero bytes, so writing past the end after a seek leaves the gap zeroed.
    if(data.size() < h(file).position + bytes_to_write) data.resize(h(file).position + bytes_to_write);
    std::memcpy(data.data() + h(file).position, buffer, bytes_to_write);
    h(file).position += bytes_to_write;
    return bytes_to_write;
}

bool storage_file_seek(File* file, uint32_t offset, bool from_start) {
    if(!h(file).open) return false;
    const size_t size = card().files[h(file).path].size();
    // From the current position the offset is added, so a seek can only move forward.
    size_t target = from_start ? offset : h(file).position + offset;
    const bool inside = target <= size;
    if(!inside && h(file).writable) card().files[h(file).path].resize(target);
    // Past the end, a writable handle extends the file and lands on the target; a read-only handle
    // stops at the end and returns false. For example, seeking to 15 in a 10-byte file gives
    // position 10 on a read-only handle.
    h(file).position = inside || h(file).writable ? target : size;
    return inside || h(file).writable;
}

uint64_t storage_file_tell(File* file) {
    return h(file).position;
}

uint64_t storage_file_size(File* file) {
    // operator[] creates an empty entry when the path is missing, so asking for a size can add a
    // file to the card.
    return h(file).open ? card().files[h(file).path].size() : 0;
}

bool storage_file_truncate(File* file) {
    if(!h(file).open || !h(file).writable) return false;
    card().files[h(file).path].resize(h(file).position);
    return true;
}

bool storage_file_eof(File* file) {
    return !h(file).open || h(file).position >= card().files[h(file).path].size();
}

FS_Error storage_common_remove(Storage*, const char* path) {
    // The || short-circuits, so when a name is both a file and a folder only the file is removed.
    if(card().files.erase(path) || card().folders.erase(path)) return FSE_OK;
    return FSE_NOT_EXIST;
}

bool storage_simply_remove(Storage* storage, const char* path) {
    const FS_Error error = storage_common_remove(storage, path);
    // A missing path counts as removed.
    return error == FSE_OK || error == FSE_NOT_EXIST;
}

FS_Error storage_common_mkdir(Storage*, const char* path) {
    return card().folders.insert(path).second ? FSE_OK : FSE_EXIST;
}

bool storage_simply_mkdir(Storage* storage, const char* path) {
    const FS_Error error = storage_common_mkdir(storage, path);
    // An existing folder counts as made.
    return error == FSE_OK || error == FSE_EXIST;
}

void storage_get_next_filename(
    Storage*, const char* dirname, const char* filename, const char* fileextension, VoraString* nextfilename,
    uint8_t) {
    // The last argument is ignored and the card is never checked, so the result is always
    // dirname/filename plus the extension, even when that file already exists.
    vora_string_printf(nextfilename, "%s/%s%s", dirname, filename, fileextension);
}
