#pragma once
// GPDMA channels of the desktop board: a channel model hears when the
// firmware puts a channel back to its reset state.
#include <cstdint>
#include <functional>

namespace host {

// Called with the channel number at each de-initialisation, for the current
// power-on.
void dma_on_channel_deinit(std::function<void(uint32_t channel)> listener);

} // namespace host
