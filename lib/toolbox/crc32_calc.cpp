#include "crc32_calc.h"

#include <array>

namespace {

// Entry i is the remainder of the 4-bit value i: two table steps per byte
// instead of one, for a table of 64 bytes instead of 1 KiB.
constexpr std::array<uint32_t, 16> make_nibble_table() {
    std::array<uint32_t, 16> table{};
    for(uint32_t i = 0; i < 16; ++i) {
        uint32_t value = i;
        for(int bit = 0; bit < 4; ++bit) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 16> kTable = make_nibble_table();
static_assert(kTable[1] == 0x1DB71064u && kTable[8] == 0xEDB88320u);

} // namespace

uint32_t crc32_calc_buffer(uint32_t crc, const void* buffer, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    crc ^= 0xFFFFFFFFu;
    for(size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        crc = (crc >> 4) ^ kTable[crc & 0xF];
        crc = (crc >> 4) ^ kTable[crc & 0xF];
    }
    return crc ^ 0xFFFFFFFFu;
}
