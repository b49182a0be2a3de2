#pragma once
// Clock-security state of the two crystals, as the reset and clock
// controller reports it, and the handlers that react to a failure.

// LSE: the backup-domain failure flag (LSECSSD), its detector and the
// oscillator's ready flag.
bool vora_hal_clock_security_lse_failed(void);
void vora_hal_clock_security_lse_enable(bool enabled);
bool vora_hal_clock_security_lse_ready(void);
// HSE: the clock-security interrupt flag (CSSF) and its clearing.
bool vora_hal_clock_security_hse_failed(void);
void vora_hal_clock_security_hse_clear(void);

// The tamper handler (which carries the LSE event) and the NMI handler.
void vora_hal_interrupt_tamp_handler(void);
void vora_hal_interrupt_nmi_handler(void);
