#include "board/board.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "board/firmware_ram.h"
#include "kernel/kn_port.h"
#include "vora/core/memmgr_trace.h"

namespace host {
namespace {
BoardOptions options_state;
}

uint64_t board_run_id_state = 0;

void board_power_on(const BoardOptions& options) {
    firmware_ram_power_on(); // what the firmware kept in RAM is gone
    options_state = options;
    ++board_run_id_state;
    port_boot(options.time_mode, options.stop_after_ns);
    power_cut_power_on(options.power_cut);
    memmgr_heap_forget();
}

const BoardOptions& board_options() {
    return options_state;
}

void board_console_write(const uint8_t* data, size_t size) {
    if(options_state.console) {
        options_state.console(data, size);
    } else {
        fwrite(data, 1, size, stdout);
        fflush(stdout);
    }
}

} // namespace host

// ----- Board layer pieces the core runtime needs ----------------------------------

#include "vora_hal/cortex.h"
#include "vora_hal/crash.h"
#include "vora_hal/interrupt.h"
#include "vora_hal/memory.h"

namespace {
constexpr uint64_t kBusyStepNs = 1000; // one poll of the counter costs 1 µs
constexpr size_t kHeapSize = 0x1FAEA8;
alignas(8) uint8_t heap_region[kHeapSize];
const VoraHalMemoryRegion region = {heap_region, kHeapSize};
} // namespace

uint32_t vora_hal_cpu_get_cycle_count(void) {
    sim::clock_busy_step(kBusyStepNs);
    host::checkpoint();
    return (uint32_t)(sim::clock_now_ns() * vora_hal_cpu_get_cycles_per_us() / 1000);
}

bool vora_hal_cpu_debugger_attached(void) {
    return host::board_options().debugger_attached;
}

void vora_hal_cortex_system_reset(void) {
    host::stop(host::StopReason::Reset);
}

void vora_hal_crash_halt(void) {
    fflush(stdout);
    fflush(stderr);
    _exit(host::kExitHalted);
}

const VoraHalMemoryRegion* vora_hal_memory_get_region(uint32_t index) {
    return index == 0 ? &region : nullptr;
}

void* vora_hal_memory_alloc(size_t) {
    return nullptr; // this board has no separate pool
}

VoraHalMemoryHeapTrackMode vora_hal_memory_get_heap_track_mode(void) {
    return host::board_options().heap_track_mode;
}

int32_t vora_hal_interrupt_get_active(void) {
    return host::irq_active();
}

#include <cstdio>

#include "vora_hal/version.h"

void vora_hal_cortex_jump(VoraHalCortexJumpType type) {
    const uint32_t base = vora_hal_cortex_jump_base(type);
    // The desktop board runs no other image: it reports the jump and stops
    // as the chip would leave this firmware.
    char line[64];
    const int length = snprintf(line, sizeof(line), "\r\n[board] jump to the image at 0x%08X\r\n", base);
    host::board_console_write((const uint8_t*)line, (size_t)length);
    host::stop(host::StopReason::Requested);
}
