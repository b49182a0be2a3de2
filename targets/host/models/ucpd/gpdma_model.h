#pragma once
// The GPDMA1 channels of the desktop board, as far as peripherals with
// request lines use them: single-byte beats from a source to a destination
// address, incrementing either side, a block of BNDT bytes, suspend and
// reset. A peripheral asks for one beat on its request line.
#include <cstdint>

namespace host {

// Attaches the sixteen channel blocks for the current power-on (at the
// first use in each run).
void gpdma_model_attach();
// One beat for the enabled channel that serves `request`; false when no
// channel took it.
bool gpdma_request(uint32_t request);

} // namespace host
