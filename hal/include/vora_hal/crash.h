#pragma once
// Crash policy and the end of a crash, supplied by the board.

// True means reboot, false means halt.
bool vora_crash_handler(bool debug);
// Halts for a debugger. Interrupts stay disabled; never returns.
[[noreturn]] void vora_hal_crash_halt(void);
