// A storage client over files held by the test: just what the calibration
// loader uses (open, size, read, free), published as the "storage" record.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "storage.h"

std::map<std::string, std::vector<uint8_t>> test_storage_files;

namespace {
struct OpenFile {
    const std::vector<uint8_t>* bytes = nullptr;
    size_t at = 0;
};
std::map<File*, OpenFile> open_files;
} // namespace

File* storage_file_alloc(Storage* storage) {
    File* file = new File{};
    file->storage = storage;
    return file;
}

void storage_file_free(File* file) {
    open_files.erase(file);
    delete file;
}

bool storage_file_open(File* file, const char* path, FS_AccessMode, FS_OpenMode) {
    auto it = test_storage_files.find(path);
    file->type = FileTypeOpenFile;
    if(it == test_storage_files.end()) {
        file->error_id = FSE_NOT_EXIST;
        return false;
    }
    open_files[file] = {&it->second, 0};
    return true;
}

uint64_t storage_file_size(File* file) {
    return open_files[file].bytes->size();
}

size_t storage_file_read(File* file, void* buffer, size_t size) {
    OpenFile& open = open_files[file];
    const size_t n = std::min(size, open.bytes->size() - open.at);
    memcpy(buffer, open.bytes->data() + open.at, n);
    open.at += n;
    return n;
}
