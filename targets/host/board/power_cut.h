#pragma once
// Power cuts of the desktop board. A run may lose its power at a device time
// or in the middle of the N-th operation that changes stored state (a flash
// erase or programming, a card write, removal or new folder). Models of
// stored state ask here before they change anything, apply as much of the
// operation as happened before the cut (part of a flash page's programming,
// part of a card write) and then let the power go; RAM is lost as at a
// reset, the files of the board's state stay as the cut left them.
#include <cstdint>

#include "sim/sim_clock.h"

namespace host {

struct PowerCut {
    uint64_t at_ns = sim::kNever; // device time of the cut
    uint64_t at_operation = 0; // 1-based; 0: no cut by count
};

enum class PowerCutOperation : uint8_t { FlashErase, FlashProgram, CardWrite };

// An operation taking `duration_ns` of device time is about to start. False:
// it completes. True: the power goes during it; `done_ns` is the part that
// happened (the operation given by count is cut half-way through). The
// caller then applies that part and calls power_cut_now().
bool power_cut_during(PowerCutOperation operation, uint64_t duration_ns, uint64_t* done_ns);
// Advances the clock by the part of the operation done and ends the run
// (StopReason::PowerOff). Firmware context only.
[[noreturn]] void power_cut_now(uint64_t done_ns);

// Operations counted since power-on, and their kinds in order (for tests
// that pick cut points from a clean run).
uint64_t power_cut_operation_count();
const char* power_cut_operation_kinds(); // 'E' erase, 'P' programming, 'W' card write

// Called at power-on.
void power_cut_power_on(const PowerCut& cut);

} // namespace host
