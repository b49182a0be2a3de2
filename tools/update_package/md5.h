#pragma once
// MD5 digest (RFC 1321) of a byte buffer, for the hashes of the resource
// manifest.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace update_package {

std::array<uint8_t, 16> md5(const uint8_t* data, size_t size);
// The digest as 32 lowercase hexadecimal digits.
std::string md5_hex(const uint8_t* data, size_t size);

} // namespace update_package
