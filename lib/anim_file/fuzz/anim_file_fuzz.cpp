// Fuzz target: the animation reader over an arbitrary file, driven by ticks
// and section requests chosen by the input.
//
// Input: byte 0 = number of ticks / 4, byte 1 = a seed for the requests
// (every eighth tick requests "default", "a" or a missing name, with flags
// from the seed); the rest is the file. The file lives in memory behind the
// storage calls the reader makes, so that every read is checked exactly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "anim_file/anim_file.h"

struct Storage {};

namespace {

Storage storage;
const uint8_t* file_data;
size_t file_size;
size_t file_position;

} // namespace

File* storage_file_alloc(Storage* owner) {
    File* file = static_cast<File*>(std::calloc(1, sizeof(File)));
    file->storage = owner;
    return file;
}

bool storage_file_open(File* file, const char* path, FS_AccessMode, FS_OpenMode) {
    file->type = FileTypeOpenFile;
    file_position = 0;
    return std::strcmp(path, "/ext/fuzz.anim") == 0;
}

void storage_file_free(File* file) {
    std::free(file);
}

bool storage_file_seek(File* file, uint32_t offset, bool from_start) {
    if(!from_start) std::abort(); // the reader only seeks from the start
    (void)file;
    const bool inside = offset <= file_size;
    file_position = inside ? offset : file_size;
    return inside;
}

size_t storage_file_read(File*, void* buffer, size_t bytes_to_read) {
    const size_t count = bytes_to_read < file_size - file_position ? bytes_to_read : file_size - file_position;
    if(count == 0) return 0;
    std::memcpy(buffer, file_data + file_position, count);
    file_position += count;
    return count;
}

uint64_t storage_file_size(File*) {
    return file_size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 2 || size > 1 << 20) return 0;
    // An exact copy, so that a read past the file's end is caught.
    std::vector<uint8_t> file(data + 2, data + size);
    file_data = file.data();
    file_size = file.size();
    AnimFile* anim = anim_file_alloc(&storage, "/ext/fuzz.anim");
    if(!anim) return 0;
    const AnimFileInfo info = anim_file_info(anim);
    if(info.width * info.height * 3 != info.out_buffer_size || info.width > 160 || info.height > 80) std::abort();
    std::vector<uint8_t> out(info.out_buffer_size);
    anim_file_set_out_buf(anim, out.data());
    const char* names[] = {"default", "a", "missing"};
    const int ticks = data[0] * 4;
    for(int i = 0; i < ticks; i++) {
        if(i % 8 == 7) {
            const uint8_t seed = static_cast<uint8_t>(data[1] + i);
            anim_file_set_section(anim, static_cast<AnimFilePlayFlag>(seed & 3), names[(seed >> 2) % 3]);
        }
        const AnimFileFrameInfo frame = anim_file_frame(anim);
        if(frame.flags & ~uint32_t{63}) std::abort();
    }
    anim_file_free(anim);
    return 0;
}
