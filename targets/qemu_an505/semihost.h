#pragma once
// Output and exit through the debugger's semihosting calls (QEMU answers
// them when started with -semihosting).
#include <cstddef>

void semihost_write(const char* text);
void semihost_write_n(const char* text, size_t length);
[[noreturn]] void semihost_exit(bool success);
// The program's command line as the emulator passes it (its arg= options):
// NUL-terminated in buffer, empty when there is none.
void semihost_command_line(char* buffer, size_t size);
