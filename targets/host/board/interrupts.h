#pragma once
// The desktop board's side of interrupt dispatch: what device models and
// tests use to raise interrupts and to fail a crystal.
#include "vora_hal/interrupt.h"

namespace host {

// Marks the line of `id` pending. Its handler runs in interrupt context at
// the running task's next kernel call or register access, or at once when
// the CPU is idle; a line that is not enabled stays pending.
void interrupt_raise(VoraHalInterruptId id);
// Host interrupt number (the exception number) of a chip line.
inline constexpr uint32_t interrupt_host_id(uint32_t line) {
    return VoraHalExceptionExternalBase + line;
}

// Clock-security events, as the clock controller's and the tamper block's
// models see them: only a detector the firmware switched on notices. An LSE
// failure raises the tamper interrupt; after it the oscillator is ready
// again or not. An HSE failure switches the crystal off and raises the NMI.
void clock_security_fail_lse(bool oscillator_ready_after);
void clock_security_fail_hse();
// Whether the LSE clock-security detector is on.
bool clock_security_lse_enabled();

} // namespace host
