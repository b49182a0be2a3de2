#pragma once
// The kernel's port for the Cortex-M33 (with FPU, no TrustZone use): what the
// board's start-up and vector table must wire in.
#include <cstdint>

// Exception handlers of the port; the vector table points at them.
extern "C" void kn_cm33_pendsv_handler(void);
extern "C" void kn_cm33_systick_handler(void);

// The SysTick reload for a 1 ms tick at the core clock; set before the
// scheduler starts.
void kn_cm33_set_core_clock(uint32_t hz);
