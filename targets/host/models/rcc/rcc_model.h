#pragma once
// The reset and clock controller of the desktop board at register level.
// Oscillators start when switched on and raise their ready flags after
// their start-up time on the simulated clock; the PLLs lock only on a
// running source with a reference and a VCO in range; the system clock
// switch follows only to a source that runs; the bus prescalers, the
// peripheral gates and resets and the kernel-clock selections decide the
// clock each peripheral model runs at (board/clock_gates.h answers from
// here). A clock raised beyond what the voltage range, the booster or the
// flash wait states allow is a fault: the board stops with the reason, as
// the chip would fetch garbage.
#include <cstdint>

namespace host {

// Attaches the model for the current power-on (the register bus does so at
// each power-on).
void rcc_model_attach();

// Derived clocks, in Hz, from what the firmware programmed.
uint32_t rcc_sysclk_hz();
uint32_t rcc_hclk_hz();
// The clock of APB1, APB2 or APB3 (apb = 1, 2, 3).
uint32_t rcc_pclk_hz(unsigned apb);
// An output of PLL1..3 ('P', 'Q' or 'R'); 0 unless locked and enabled.
uint32_t rcc_pll_hz(unsigned pll, char output);
// The booster's clock: PLL1's source divided by PLL1MBOOST; 0 while that
// source does not run.
uint32_t rcc_booster_clock_hz();
// Checks the running clock against the voltage range, the booster and the
// flash wait states (the power controller's model calls it when the range
// changes).
void rcc_check_operating_point();
// A failure of the LSE as its clock-security detector sees it: sets
// LSECSSD and stops the crystal unless it runs again; false (nothing seen)
// while the detector is off.
bool rcc_lse_fail(bool ready_after);
bool rcc_lse_security_on();

} // namespace host
