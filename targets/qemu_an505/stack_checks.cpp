// The deepest stack use of every task of the checks image against its
// declared stack, from the kernel's paint-based high-water marks: none may
// use more than 80 %.
#include "board.h"
#include "checks.h"
#include "kernel/kn.h"

namespace {

constexpr uint32_t kLimitPercent = 80;

void expect_stack(const char* name, uint32_t used, uint32_t declared) {
    chip_check_printf("  %-16s %5lu of %5lu bytes (%lu %%)\n", name, (unsigned long)used, (unsigned long)declared,
                      (unsigned long)(declared ? used * 100 / declared : 0));
    // Integer form of the 80 % limit: with 4096 declared, 3300 used gives 330000 against 327680
    // and fails.
    CHIP_EXPECT(declared > 0 && used * 100 <= declared * kLimitPercent);
}

void expect_task_stack(const char* label, KnTask* task) {
    CHIP_EXPECT(task != nullptr);
    if(!task) return;
    // stack_words counts 32-bit words, so 1024 words declare 4096 bytes.
    uint32_t declared = task->stack_words * 4;
    // The high-water mark counts untouched words, so 300 untouched in 4096 bytes means 2896 used.
    expect_stack(label, declared - kn_task_stack_high_water(task) * 4, declared);
}

void check_stacks() {
    expect_task_stack(kn_task_name(chip_checks_runner()), chip_checks_runner());
    uint32_t helper_declared = 0;
    // The helpers report use as the result and their declared size through the pointer.
    uint32_t helper_used = chip_kernel_helper_stack_use(&helper_declared);
    expect_stack("kernel helpers", helper_used, helper_declared);
    expect_task_stack(KN_IDLE_TASK_NAME, qemu_board_pool_task(KN_IDLE_TASK_NAME));
    expect_task_stack(KN_TIMER_TASK_NAME, qemu_board_pool_task(KN_TIMER_TASK_NAME));
}

} // namespace

const ChipCheck chip_stack_checks[] = {
    {"no task uses more than 80 % of its stack", check_stacks},
};
const uint32_t chip_stack_check_count = sizeof(chip_stack_checks) / sizeof(chip_stack_checks[0]);
