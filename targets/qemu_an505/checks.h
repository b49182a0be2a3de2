#pragma once
// A small check harness for the emulated board: each check is a function
// that reports failed expectations; the runner prints one line per check
// and exits through semihosting with the overall result.
#include <cstdint>

struct ChipCheck {
    const char* name;
    void (*run)(void);
};

void chip_check_fail(const char* file, int line, const char* expression);
void chip_check_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define CHIP_EXPECT(condition)                                              \
    do {                                                                    \
        if(!(condition)) chip_check_fail(__FILE__, __LINE__, #condition);   \
    } while(0)

// The checks of each area, defined in their own files.
extern const ChipCheck chip_kernel_checks[];
extern const uint32_t chip_kernel_check_count;
extern const ChipCheck chip_runtime_checks[];
extern const uint32_t chip_runtime_check_count;
extern const ChipCheck chip_library_checks[];
extern const uint32_t chip_library_check_count;
extern const ChipCheck chip_hal_checks[];
extern const uint32_t chip_hal_check_count;
extern const ChipCheck chip_stack_checks[];
extern const uint32_t chip_stack_check_count;

// Stack figures of the tasks the checks run on: the runner's task, and the
// deepest use of the kernel checks' helper tasks (with their size).
struct KnTask;
KnTask* chip_checks_runner(void);
uint32_t chip_kernel_helper_stack_use(uint32_t* declared_bytes);

// A run chosen on the command line that ends in a crash report; false when
// the command line asks for none.
bool chip_crash_run_from_command_line(void);
