/*
 * Records every stored-state change that models report and decides whether the power goes during
 * one, either at a set 1-based operation count or at a device time. `power_cut_power_on` clears
 * the count and the log of kinds, and for a timed cut it schedules a stop so the cut also lands
 * between operations. Models call `power_cut_during` before each change, apply the part it reports
 * as done, then call `power_cut_now`.
 */
#include "board/power_cut.h"

#include <string>

#include "kernel_port/host_port.h"

namespace host {
namespace {

PowerCut cut_state;
uint64_t count = 0;
std::string kinds;

} // namespace

void power_cut_power_on(const PowerCut& cut) {
    cut_state = cut;
    count = 0;
    kinds.clear();
    // Between operations the power goes at the first chance at or after the
    // time; an operation under way is cut by power_cut_during().
    if(cut.at_ns != sim::kNever) sim::event_schedule_at(cut.at_ns, [] { stop(StopReason::PowerOff); });
}

bool power_cut_during(PowerCutOperation operation, uint64_t duration_ns, uint64_t* done_ns) {
    count++;
    // One letter per operation, kept in order, so a test can pick a cut point from a clean run.
    kinds.push_back(operation == PowerCutOperation::FlashErase ? 'E'
                    : operation == PowerCutOperation::FlashProgram ? 'P'
                                                                   : 'W');
    // The count is raised first, so it matches the 1-based `at_operation`: with 3, the third
    // operation is cut, and a 1000 ns operation reports 500 ns done.
    if(cut_state.at_operation != 0 && count == cut_state.at_operation) {
        *done_ns = duration_ns / 2;
        return true;
    }
    const uint64_t now = sim::clock_now_ns();
    // A timed cut lands inside [now, now + duration): for now 100, duration 50 and a cut at 120,
    // 20 ns are done; a cut time already passed gives 0.
    if(cut_state.at_ns != sim::kNever && cut_state.at_ns < now + duration_ns) {
        *done_ns = cut_state.at_ns > now ? cut_state.at_ns - now : 0;
        return true;
    }
    return false;
}

void power_cut_now(uint64_t done_ns) {
    // Only virtual time is stepped by the part done.
    if(sim::clock_mode() == sim::TimeMode::Virtual) sim::clock_busy_step(done_ns);
    stop(StopReason::PowerOff);
}

uint64_t power_cut_operation_count() {
    return count;
}

const char* power_cut_operation_kinds() {
    return kinds.c_str();
}

} // namespace host
