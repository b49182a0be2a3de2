#include "board/firmware_ram.h"

#include <cstdint>
#include <vector>

// Both ends of the section the build's linker script gathers the firmware
// libraries' .data and .bss into.
extern "C" {
extern uint8_t vora_firmware_ram_start[];
extern uint8_t vora_firmware_ram_end[];
}

namespace host {
namespace {

std::vector<uint8_t>& first_contents() {
    static std::vector<uint8_t> contents;
    return contents;
}

// Byte by byte on purpose: the address sanitizer keeps red zones between
// the globals of this section, which a checked copy would report; nothing
// here reads or writes a global as the program sees it.
__attribute__((no_sanitize("address"))) void copy_bytes(volatile uint8_t* to, const volatile uint8_t* from, size_t size) {
    for(size_t i = 0; i < size; i++) to[i] = from[i];
}

} // namespace

size_t firmware_ram_size() {
    return (size_t)(vora_firmware_ram_end - vora_firmware_ram_start);
}

void firmware_ram_power_on() {
    static bool recorded = false;
    std::vector<uint8_t>& first = first_contents();
    if(!recorded) {
        first.resize(firmware_ram_size());
        copy_bytes(first.data(), vora_firmware_ram_start, first.size());
        recorded = true;
        return;
    }
    copy_bytes(vora_firmware_ram_start, first.data(), first.size());
}

} // namespace host
