// The checks image: runs the runtime checks on the start-up stack, then the
// kernel checks from a task once the scheduler runs, prints one line per
// check and ends the emulation with the overall result.
#include <cstdarg>
#include <cstdint>

#include "checks.h"
#include "icount.h"
#include "kernel/kn.h"
#include "kernel/port/cortex_m33/kn_port_cm33.h"
#include "semihost.h"
#include "vora/core/printf.h"

namespace {

uint32_t failures_in_check;
uint32_t failed_checks;

void run_table(const ChipCheck* table, uint32_t count) {
    for(uint32_t i = 0; i < count; i++) {
        failures_in_check = 0;
        table[i].run();
        if(failures_in_check) failed_checks++;
        chip_check_printf("[%s] %s\n", failures_in_check ? "FAIL" : " OK ", table[i].name);
    }
}

KnTask runner_tcb;
uint32_t runner_stack[1024];

void runner(void*) {
    run_table(chip_kernel_checks, chip_kernel_check_count);
    run_table(chip_stack_checks, chip_stack_check_count);
    uint32_t total = chip_runtime_check_count + chip_library_check_count + chip_hal_check_count +
                     chip_kernel_check_count + chip_stack_check_count;
    chip_check_printf("%lu passed, %lu failed\n", (unsigned long)(total - failed_checks), (unsigned long)failed_checks);
    semihost_exit(failed_checks == 0);
}

} // namespace

KnTask* chip_checks_runner(void) {
    return &runner_tcb;
}

void chip_check_fail(const char* file, int line, const char* expression) {
    failures_in_check++;
    chip_check_printf("  %s:%d: expected %s\n", file, line, expression);
}

void chip_check_printf(const char* format, ...) {
    char line[160];
    va_list args;
    va_start(args, format);
    int n = vora_vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if(n > 0) semihost_write(line);
}

// A failed kernel assertion or a crash ends the run.
bool vora_crash_handler(bool) {
    return false;
}

int chip_checks_main(void) {
    kn_cm33_set_core_clock(25000000u);
    if(chip_crash_run_from_command_line()) return 1; // a crash run that came back failed
    icount_calibrate();
    run_table(chip_runtime_checks, chip_runtime_check_count);
    run_table(chip_library_checks, chip_library_check_count);
    run_table(chip_hal_checks, chip_hal_check_count);
    kn_task_create_static(runner, "ChipChecks", sizeof(runner_stack) / 4, nullptr, 8, runner_stack, &runner_tcb);
    kn_start_scheduler();
    return 1; // not reached
}
