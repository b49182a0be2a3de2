#pragma once
// The desktop board: options of a run and the pieces of the board layer that
// tests and the simulator program reach directly.
#include <cstdint>
#include <functional>
#include <string>

#include "board/power_cut.h"
#include "kernel_port/host_port.h"
#include "vora_hal/memory.h"

namespace host {

inline constexpr int kExitHalted = 2; // a crash halted the board
inline constexpr int kExitReset = 3; // the firmware reset the board
inline constexpr int kExitIdle = 4; // every task blocked with nothing left to happen

struct BoardOptions {
    sim::TimeMode time_mode = sim::TimeMode::Virtual;
    uint64_t stop_after_ns = sim::kNever;
    // Where the power goes (board/power_cut.h): the run ends with
    // StopReason::PowerOff.
    PowerCut power_cut;
    // Folder of the files that survive a reset (backup registers, flash, card);
    // empty keeps them in memory for this run only.
    std::string state_dir;
    // Sets the persistent debug flag when the backup store is (re)created.
    bool debug_flag = false;
    bool debugger_attached = false;
    VoraHalMemoryHeapTrackMode heap_track_mode = VoraHalMemoryHeapTrackModeNone;
    // Where console bytes go; by default the process's standard output.
    std::function<void(const uint8_t*, size_t)> console;
};

// Powers the board up for a new run: the kernel port, the clock, RAM (the
// heap) and the board's own state start fresh; stored files stay.
void board_power_on(const BoardOptions& options);
const BoardOptions& board_options();
// Counts power-ons. A device model keeps the run id it last saw and starts
// afresh (from its own settings and stored files) when the id has changed, so
// no model needs a hook in the power-on path. (Inline: models ask at every
// register access.)
extern uint64_t board_run_id_state;
inline uint64_t board_run_id() {
    return board_run_id_state;
}
// Writes console bytes (the log handler of the console uses this).
void board_console_write(const uint8_t* data, size_t size);
// From here to the end of this run, the firmware's JSON objects (cJSON)
// come from the system heap; host code outside a run keeps malloc.
void board_json_heap_route();

// Backup-register store, as the chip keeps it (models/tamp answers).
uint32_t board_nvm_word(uint32_t index);
void board_nvm_set_word(uint32_t index, uint32_t value);

} // namespace host
