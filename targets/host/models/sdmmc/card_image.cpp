/*
 * Serves as the card's storage: a host file read and written at absolute byte offsets through
 * pread and pwrite. open replaces any earlier descriptor and records the byte size that read and
 * write check every transfer against. The destructor closes the descriptor.
 */
#include "models/sdmmc/card_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace host {

CardImage::~CardImage() {
    if(fd_ >= 0) close(fd_);
}

bool CardImage::open(const std::string& path, uint64_t size) {
    if(fd_ >= 0) close(fd_);
    fd_ = -1;
    // With an empty path, a tmpfile's descriptor is duplicated and the stream closed, so the
    // unnamed file lives on only through the duplicate.
    if(path.empty()) {
        FILE* file = tmpfile();
        if(!file) return false;
        fd_ = dup(fileno(file));
        fclose(file);
    } else {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    }
    if(fd_ < 0) return false;
    struct stat info {};
    if(fstat(fd_, &info) != 0) return false;
    size_ = (uint64_t)info.st_size;
    // A file already longer than `size` keeps its own length, so `size_` can end up larger than
    // asked.
    if(size > size_) {
        // Growing by truncation leaves a hole: no blocks are written.
        if(ftruncate(fd_, (off_t)size) != 0) return false;
        size_ = size;
    }
    return true;
}

bool CardImage::read(uint64_t offset, uint8_t* data, size_t length) const {
    if(fd_ < 0 || offset + length > size_) return false;
    size_t done = 0;
    // Short transfers loop until the whole range is done; a zero or negative return ends the call
    // with false.
    while(done < length) {
        const ssize_t n = pread(fd_, data + done, length - done, (off_t)(offset + done));
        if(n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

bool CardImage::write(uint64_t offset, const uint8_t* data, size_t length) {
    if(fd_ < 0 || offset + length > size_) return false;
    size_t done = 0;
    while(done < length) {
        const ssize_t n = pwrite(fd_, data + done, length - done, (off_t)(offset + done));
        if(n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

} // namespace host
