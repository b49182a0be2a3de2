// Firmware entry: core runtime, early board, the "Init" thread, the kernel.
#include "vora/core/check.h"
#include "vora/core/thread.h"
#include "vora/tavrine.h"
#include "vora_hal/init.h"

// Body of the Init thread: the full board phase and the application start run only once the kernel
// schedules it.
static int32_t init_task(void*) {
    vora_hal_init();
    tavrine_init();
    vora_thread_set_current_priority(VoraThreadPriorityHighest);
    vora_background();
}

int main(void) {
    vora_init();
    vora_hal_init_early();
    VoraThread* thread = vora_thread_alloc_ex("Init", 4096, init_task, nullptr);
    vora_thread_set_priority(thread, VoraThreadPriorityInit);
    vora_thread_start(thread);
    // Coming back from the kernel's run loop is treated as fatal.
    vora_run();
    vora_crash("Kernel is Dead");
}
