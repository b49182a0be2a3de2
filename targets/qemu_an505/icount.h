#pragma once
// Instruction counts of a piece of code on the emulated board. QEMU runs
// with -icount, so virtual time advances by a fixed step per executed
// instruction; the SysTick counter runs on virtual time. A loop of known
// length converts SysTick counts into instructions. Only usable before the
// scheduler starts (the kernel then takes SysTick for its tick).
#include <cstddef>
#include <cstdint>

// Takes SysTick as a free-running counter and measures the conversion.
void icount_calibrate(void);
uint32_t icount_now(void);
// Instructions executed since `start` (a value of icount_now); spans up to
// a few hundred million instructions.
uint64_t icount_since(uint32_t start);
// Instructions a loop of `turns` turns of three instructions measures
// (3 × turns when the counting is right).
uint64_t icount_measure_known_loop(uint32_t turns);
// Prints "<what>: <n.nn> instructions per byte" for `bytes` bytes.
void icount_report(const char* what, uint64_t instructions, size_t bytes);
