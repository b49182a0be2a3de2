#include "dfuse_writer.h"

#include <zlib.h>

#include <cstring>

namespace update_package {

namespace {

void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back((uint8_t)value);
    out.push_back((uint8_t)(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    for(int i = 0; i < 4; i++) out.push_back((uint8_t)(value >> (8 * i)));
}

void put_text(std::vector<uint8_t>& out, const char* text, size_t field_size) {
    size_t length = std::strlen(text);
    for(size_t i = 0; i < field_size; i++) out.push_back(i < length ? (uint8_t)text[i] : 0);
}

} // namespace

std::vector<uint8_t> dfuse_image(const std::vector<DfuseElement>& elements, const DfuseIdentity& identity) {
    uint32_t target_size = 0;
    for(const auto& element : elements) target_size += 8 + (uint32_t)element.data.size();

    std::vector<uint8_t> out;
    // Prefix: signature, version, image size (the whole file, as ST's tools
    // and dfuse-pack write it), targets.
    put_text(out, "DfuSe", 5);
    out.push_back(1);
    put32(out, 11 + 274 + target_size + 16);
    out.push_back(1);

    // Target prefix: signature, alternate setting, named flag and padding, name.
    put_text(out, "Target", 6);
    out.push_back(0);
    out.push_back(1);
    put_text(out, "", 3);
    put_text(out, "ST...", 255);
    put32(out, target_size);
    put32(out, (uint32_t)elements.size());
    for(const auto& element : elements) {
        put32(out, element.address);
        put32(out, (uint32_t)element.data.size());
        out.insert(out.end(), element.data.begin(), element.data.end());
    }

    // Suffix: device, product, vendor, DFU version, "UFD", length, CRC.
    put16(out, identity.device);
    put16(out, identity.product);
    put16(out, identity.vendor);
    put16(out, 0x011A);
    put_text(out, "UFD", 3);
    out.push_back(16);
    // The CRC register after the rest of the file, without the final complement.
    uint32_t crc = ~(uint32_t)crc32(0, out.data(), (uInt)out.size());
    put32(out, crc);
    return out;
}

} // namespace update_package
