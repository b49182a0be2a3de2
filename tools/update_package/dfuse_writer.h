#pragma once
// Writes DfuSe images: prefix, one target with its elements, and the DFU
// suffix with its CRC.
#include <cstdint>
#include <vector>

namespace update_package {

struct DfuseElement {
    uint32_t address = 0;
    std::vector<uint8_t> data;
};

struct DfuseIdentity {
    uint16_t vendor = 0x0483;
    uint16_t product = 0xDF11;
    uint16_t device = 0xFFFF;
};

std::vector<uint8_t> dfuse_image(const std::vector<DfuseElement>& elements, const DfuseIdentity& identity = {});

} // namespace update_package
