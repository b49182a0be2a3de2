#pragma once
// The raw disk image behind a card model: a host file as large as the card,
// created sparse, so an untouched 16 GiB card costs almost nothing on disk.
// What is written stays in the file across simulated resets.
#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

class CardImage {
public:
    CardImage() = default;
    ~CardImage();
    CardImage(const CardImage&) = delete;
    CardImage& operator=(const CardImage&) = delete;

    // Opens (or creates) `path` and makes it `size` bytes long when it is
    // shorter; size 0 keeps the file's own size. An empty path gives an
    // anonymous file that lives as long as this object. False when the host
    // refuses.
    bool open(const std::string& path, uint64_t size);
    uint64_t size() const { return size_; }
    // Whole transfers inside the image; false on a host error.
    bool read(uint64_t offset, uint8_t* data, size_t length) const;
    bool write(uint64_t offset, const uint8_t* data, size_t length);

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

} // namespace host
