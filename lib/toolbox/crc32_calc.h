#pragma once
// CRC-32 (the reflected 0xEDB88320 polynomial, as in zip and zlib).
#include <cstddef>
#include <cstdint>

// Continues a CRC over size bytes: start with 0 and pass each result on to
// chain buffers. A size of 0 returns crc unchanged.
uint32_t crc32_calc_buffer(uint32_t crc, const void* buffer, size_t size);
