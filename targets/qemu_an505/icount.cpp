/*
 * Counts instructions with SysTick. Calibration runs SysTick freely over its full 24-bit range and
 * times a loop of known length, storing a Q16 ratio of instructions per count. icount_since and
 * icount_measure_known_loop multiply by that ratio, so icount_calibrate must run first.
 */
#include "icount.h"

#include "checks.h"

namespace {

volatile uint32_t& systick_ctrl() {
    return *reinterpret_cast<volatile uint32_t*>(0xE000E010u);
}
volatile uint32_t& systick_load() {
    return *reinterpret_cast<volatile uint32_t*>(0xE000E014u);
}
volatile uint32_t& systick_val() {
    return *reinterpret_cast<volatile uint32_t*>(0xE000E018u);
}

constexpr uint32_t kCounterMask = 0xFFFFFFu;
constexpr uint32_t kCalibrationLoops = 1000000;
// Instructions per SysTick count, in 1/65536.
uint64_t instructions_per_count_q16;

} // namespace

void icount_calibrate(void) {
    systick_ctrl() = 0;
    systick_load() = kCounterMask;
    systick_val() = 0;
    systick_ctrl() = 0x5; // enabled, processor clock, no interrupt
    uint32_t loops = kCalibrationLoops;
    uint32_t start = icount_now();
    __asm volatile("1: subs %0, %0, #1\n bne 1b" : "+r"(loops)); // two instructions a turn
    // SysTick counts down, so start minus now is the elapsed count; the mask keeps a single wrap
    // of the 24-bit counter correct.
    uint32_t counts = (start - icount_now()) & kCounterMask;
    CHIP_EXPECT(counts > 0);
    // Two instructions per turn: 2,000,000 instructions over 500,000 counts gives 4 << 16.
    instructions_per_count_q16 = counts ? ((uint64_t)2 * kCalibrationLoops << 16) / counts : 0;
}

uint32_t icount_now(void) {
    return systick_val();
}

uint64_t icount_since(uint32_t start) {
    uint32_t counts = (start - icount_now()) & kCounterMask;
    return ((uint64_t)counts * instructions_per_count_q16) >> 16;
}

uint64_t icount_measure_known_loop(uint32_t turns) {
    uint32_t value = 0;
    uint32_t start = icount_now();
    __asm volatile("1: adds %1, %1, #3\n subs %0, %0, #1\n bne 1b" : "+r"(turns), "+r"(value));
    return icount_since(start);
}

void icount_report(const char* what, uint64_t instructions, size_t bytes) {
    // Hundredths keep two decimals in integers: 1234 instructions over 100 bytes gives 1234,
    // printed as 12.34.
    uint64_t hundredths = bytes ? instructions * 100 / bytes : 0;
    chip_check_printf("  %s: %lu.%02lu instructions per byte (%lu bytes)\n", what, (unsigned long)(hundredths / 100),
                      (unsigned long)(hundredths % 100), (unsigned long)bytes);
}
