// GPDMA channel reset on the desktop board.
#include "board/dma_channels.h"

#include <vector>

#include "board/board.h"
#include "vora_hal/dma.h"

namespace {

// Channel-reset listeners of the current run. current() swaps in an empty list when the run id
// changes, so models must register again after each power-on.
struct Listeners {
    uint64_t run_id = 0;
    std::vector<std::function<void(uint32_t)>> list;
};
Listeners listeners;

Listeners& current() {
    if(listeners.run_id != host::board_run_id()) {
        listeners = Listeners{};
        listeners.run_id = host::board_run_id();
    }
    return listeners;
}

} // namespace

namespace host {

void dma_on_channel_deinit(std::function<void(uint32_t)> listener) {
    current().list.push_back(std::move(listener));
}

} // namespace host

// Calls every listener registered this run with the channel number, in the order they registered.
void vora_hal_dma_channel_deinit(uint32_t channel) {
    for(const auto& listener : current().list) listener(channel);
}
