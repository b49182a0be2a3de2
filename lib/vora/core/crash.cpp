// The crash: the one place where the system stops.
#include <cstdint>

#include "kernel/kn.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"
#include "vora/core/memmgr_trace.h"
#include "vora/core/thread.h"
#include "vora_hal/cortex.h"
#include "vora_hal/crash.h"
#include "vora_hal/flash_range.h"
#include "vora_hal/interrupt.h"
#include "vora_hal/nvm.h"

extern "C" {
// Kept until the halt loop so that a debugger finds them.
const char* volatile __vora_check_message;
// Entries 0 to 11 are printed as r0 to r11, and entry 12 as lr.
volatile uint32_t __vora_check_registers[13];
}

namespace {

// Its address is written as the fault word when a message lies outside flash, and
// vora_crash_fault_data_text recognises the word by that address.
const char* const kFaultDataFallback = "Check serial logs";
// Set by the first crash, so a crash raised while reporting halts at once instead of reporting
// again.
bool crashing;

// How the general registers are captured belongs to the platform; the
// desktop board has no Cortex-M registers to show, so only the return
// address of the failing site (as lr) is recorded.
void capture_registers(uintptr_t return_address) {
    for(uint32_t i = 0; i < 12; i++) __vora_check_registers[i] = 0;
    __vora_check_registers[12] = (uint32_t)return_address;
}

// Names the crashing context: the active interrupt by name or, lacking one, by number; otherwise
// the current task's name; otherwise "[main]" when no task is current.
void print_origin(bool in_isr) {
    if(in_isr) {
        int32_t id = vora_hal_interrupt_get_active();
        vora_log_puts("[ISR ");
        const char* name = id >= 0 ? vora_hal_interrupt_get_name((uint32_t)id) : nullptr;
        if(name) {
            vora_log_puts(name);
        } else {
            vora_log_putu32((uint32_t)id);
        }
        vora_log_puts("] ");
    } else if(kn_task_current()) {
        vora_log_puts("[");
        const char* name = vora_thread_get_name(kn_task_current());
        vora_log_puts(name ? name : "");
        vora_log_puts("] ");
    } else {
        vora_log_puts("[main] ");
    }
}

void print_report(bool in_isr) {
    vora_log_puts("\r\n\x1b[0;31m[CRASH]");
    print_origin(in_isr);
    vora_log_puts(__vora_check_message);
    for(uint32_t n = 0; n < 12; n++) {
        vora_log_puts("\r\n\tr");
        vora_log_putu32(n);
        vora_log_puts(" : ");
        vora_log_puthex32(__vora_check_registers[n]);
    }
    vora_log_puts("\r\n\tlr : ");
    vora_log_puthex32(__vora_check_registers[12]);
    if(!in_isr && kn_task_current()) {
        vora_log_puts("\r\n\tstack watermark: ");
        // The kernel's high-water figure times four, shown only for a task and never from an
        // interrupt.
        vora_log_putu32(kn_task_stack_high_water(nullptr) * 4);
    }
    bool prepared = memmgr_heap_is_prepared();
    vora_log_puts("\r\n\t     heap total: ");
    // The total is read only once the heap is prepared; free and watermark are read either way.
    vora_log_putu32(prepared ? (uint32_t)memmgr_get_total_heap() : 0);
    vora_log_puts("\r\n\t      heap free: ");
    vora_log_putu32((uint32_t)memmgr_get_free_heap());
    vora_log_puts("\r\n\t heap watermark: ");
    vora_log_putu32((uint32_t)memmgr_get_minimum_free_heap());
    vora_log_puts("\r\n\n");
}

} // namespace

void vora_crash_init(void) {
    crashing = false;
}

const char* vora_crash_fault_data_text(uint32_t fault_data) {
    // Zero never matches, and only the fallback's own address gives text; any other word, a
    // message address included, gives null.
    return fault_data != 0 && fault_data == (uint32_t)(uintptr_t)kFaultDataFallback ? kFaultDataFallback : nullptr;
}

void __vora_crash_implementation(const char* message) {
    // Interrupts go off first, and the return address is taken before any other call, so the
    // report shows the caller of the failing check.
    kn_interrupts_disable();
    capture_registers((uintptr_t)__builtin_return_address(0));
    bool in_isr = kn_in_isr();
    // Checked after the capture, so a crash inside the report halts without printing again.
    if(crashing) vora_hal_crash_halt(); // a crash inside the crash report
    crashing = true;

    // The check codes are small pointer values, compared by identity rather than as text.
    if(message == VORA_CRASH_CODE_FATAL) {
        message = "Fatal Error";
    } else if(message == VORA_CRASH_CODE_ASSERT) {
        message = "vora_assert failed";
    } else if(message == VORA_CRASH_CODE_CHECK) {
        message = "vora_check failed";
    }
    __vora_check_message = message;

    print_report(in_isr);

    bool debug = vora_hal_cpu_debugger_attached();
    // When the handler asks for a reboot, the message's address is kept only if it lies inside
    // flash; any other text is replaced by the fallback's address.
    if(vora_crash_handler(debug)) {
        uintptr_t text = (uintptr_t)message;
        bool in_flash = text >= vora_hal_flash_get_base() && text <= vora_hal_flash_get_end();
        vora_hal_nvm_set_fault_data((uint32_t)(in_flash ? text : (uintptr_t)kFaultDataFallback));
        vora_log_puts("\r\nRebooting system.\r\n");
        vora_log_puts("\x1b[0m\r\n");
        vora_hal_cortex_system_reset();
    }
    // Reached when the handler does not reboot.
    vora_log_puts("\r\nSystem halted. Connect debugger for more info\r\n");
    vora_log_puts("\x1b[0m\r\n");
    vora_hal_crash_halt();
}
