/*
 * Writes a ustar archive into an in-memory buffer. Each add_folder or add_file call appends one
 * 512-byte header built by add_header, and add_file follows it with the data padded to the next
 * 512-byte boundary. Every entry carries the mtime given to the constructor, uid and gid 0, and a
 * fixed mode, so the bytes depend only on names, data and that time. finish appends the two zero
 * end blocks, so it must be the last call.
 */
#include "tar_writer.h"

#include <cstdio>
#include <cstring>

namespace update_package {

namespace {

// width - 1 octal digits and a terminating NUL; false when the value needs more.
bool put_octal(uint8_t* field, size_t width, uint64_t value) {
    char digits[32];
    // Zero-padded to width - 1 digits; e.g. width 12 and value 1234 give "00000002322" and a NUL,
    // and the size field holds at most 8^11 - 1.
    int length = std::snprintf(digits, sizeof(digits), "%0*llo", (int)(width - 1), (unsigned long long)value);
    if(length < 0 || (size_t)length > width - 1) return false;
    std::memcpy(field, digits, width - 1);
    field[width - 1] = 0;
    return true;
}

} // namespace

std::string TarWriter::add_header(const std::string& name, char type, uint64_t size, uint32_t mode) {
    uint8_t header[512] = {};
    std::string prefix;
    std::string base = name;
    if(base.size() > 100) {
        // Split at a "/" so that the prefix fits 155 bytes and the rest 100.
        size_t cut = name.rfind('/', 155);
        while(cut != std::string::npos && name.size() - cut - 1 > 100) cut = std::string::npos;
        if(cut == std::string::npos || cut == 0) return "name too long for a tar archive: " + name;
        prefix = name.substr(0, cut);
        base = name.substr(cut + 1);
    }
    std::memcpy(header, base.data(), base.size());
    put_octal(header + 100, 8, mode);
    put_octal(header + 108, 8, 0);
    put_octal(header + 116, 8, 0);
    // Only the size is checked, because mode, ids and the 32-bit mtime always fit their fields.
    if(!put_octal(header + 124, 12, size)) return "file too large for a tar archive: " + name;
    put_octal(header + 136, 12, mtime_);
    // The checksum is summed with its own field as eight spaces; six octal digits and a NUL then
    // overwrite the first seven bytes, and the eighth stays a space.
    std::memset(header + 148, ' ', 8);
    header[156] = (uint8_t)type;
    // Magic "ustar" with its NUL, then version "00".
    std::memcpy(header + 257, "ustar", 6);
    std::memcpy(header + 263, "00", 2);
    std::memcpy(header + 345, prefix.data(), prefix.size());
    uint32_t sum = 0;
    for(uint8_t byte : header) sum += byte;
    std::snprintf((char*)header + 148, 8, "%06o", sum);
    out_.insert(out_.end(), header, header + 512);
    return {};
}

std::string TarWriter::add_folder(const std::string& name) {
    // Folders get a trailing slash, type '5' and size 0, so no data blocks follow.
    return add_header(name + "/", '5', 0, 0755);
}

std::string TarWriter::add_file(const std::string& name, const std::vector<uint8_t>& data) {
    std::string error = add_header(name, '0', data.size(), 0644);
    if(!error.empty()) return error;
    out_.insert(out_.end(), data.begin(), data.end());
    // Pads to a multiple of 512; e.g. 1234 data bytes occupy 1536.
    out_.resize((out_.size() + 511) / 512 * 512, 0);
    return {};
}

std::vector<uint8_t> TarWriter::finish() {
    // Two 512-byte zero blocks close the archive.
    out_.resize(out_.size() + 1024, 0);
    return out_;
}

} // namespace update_package
