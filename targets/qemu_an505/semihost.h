#pragma once
// Output and exit through the debugger's semihosting calls (QEMU answers
// them when started with -semihosting).
#include <cstddef>

void semihost_write(const char* text);
void semihost_write_n(const char* text, size_t length);
[[noreturn]] void semihost_exit(bool success);
