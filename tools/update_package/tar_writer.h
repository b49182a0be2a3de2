#pragma once
// A ustar archive writer: folders and regular files, names split into the
// prefix and name fields when longer than 100 bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace update_package {

class TarWriter {
public:
    explicit TarWriter(uint32_t mtime) : mtime_(mtime) {}
    // Both return an error text, empty on success.
    std::string add_folder(const std::string& name);
    std::string add_file(const std::string& name, const std::vector<uint8_t>& data);
    // The archive with its two closing zero blocks.
    std::vector<uint8_t> finish();

private:
    std::string add_header(const std::string& name, char type, uint64_t size, uint32_t mode);
    uint32_t mtime_;
    std::vector<uint8_t> out_;
};

} // namespace update_package
