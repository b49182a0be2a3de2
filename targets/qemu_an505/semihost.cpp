/*
 * Sends output, exit and command-line requests to the host through semihosting. Each request puts
 * an operation number in r0 and an argument pointer in r1, then runs the breakpoint instruction
 * the host answers, and the result comes back in r0. Host writes take NUL-terminated text, so
 * counted text is copied out in terminated pieces. Exit never returns.
 */
#include "semihost.h"

#include <cstdint>

namespace {

constexpr uint32_t kSysWrite0 = 0x04;
constexpr uint32_t kSysGetCmdline = 0x15;
constexpr uint32_t kSysExit = 0x18;
constexpr uint32_t kApplicationExit = 0x20026;
constexpr uint32_t kRunTimeError = 0x20023;

uint32_t semihost_call(uint32_t op, const void* arg) {
    register uint32_t r0 __asm("r0") = op;
    register const void* r1 __asm("r1") = arg;
    // The memory clobber makes stores to the text or parameter block land before the host reads
    // them; r0 is read back as the result.
    __asm volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

} // namespace

void semihost_write(const char* text) {
    semihost_call(kSysWrite0, text);
}

void semihost_write_n(const char* text, size_t length) {
    // Holds 64 text bytes plus the terminator, so a length of 150 goes out as 64, 64 and 22.
    char chunk[65];
    while(length > 0) {
        size_t n = length < 64 ? length : 64;
        for(size_t i = 0; i < n; i++) chunk[i] = text[i];
        chunk[n] = 0;
        semihost_write(chunk);
        text += n;
        length -= n;
    }
}

void semihost_exit(bool success) {
    // On 32-bit targets the reason is passed by value.
    semihost_call(kSysExit, reinterpret_cast<const void*>(success ? kApplicationExit : kRunTimeError));
    for(;;) {
    }
}

void semihost_command_line(char* buffer, size_t size) {
    struct {
        char* buffer;
        uint32_t length;
    } block = {buffer, (uint32_t)size};
    // With no room there is nowhere to put even the terminator.
    if(size == 0) return;
    buffer[0] = 0;
    // A nonzero reply means failure, so the buffer is emptied again rather than left with partial
    // text.
    if(semihost_call(kSysGetCmdline, &block) != 0) buffer[0] = 0;
}
