// GPDMA channel allocation table.
#include "vora_hal/dma.h"

#include <array>

#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora_hal/bus.h"

namespace {

constexpr uint32_t kChannels = 16;
// Only channels below kHandedOut are allocated; the remaining slots up to kChannels are never
// given out, though they still pass the range checks.
constexpr uint32_t kHandedOut = 12;

struct Channel {
    bool allocated;
    VoraHalInterruptId interrupt_id;
};

std::array<Channel, kChannels> channels;

VoraHalInterruptId interrupt_of(uint32_t channel) {
    return (VoraHalInterruptId)(VoraHalInterruptIdGPDMA1Channel0 + channel);
}

} // namespace

bool vora_hal_dma_allocate_gpdma_channel(uint32_t* channel) {
    vora_check(channel);
    bool found = false;
    VORA_CRITICAL_ENTER();
    // Searches downward from kHandedOut - 1, so the highest free channel is taken first: with
    // channel 11 already taken, the next call gets 10.
    for(uint32_t n = kHandedOut; n-- > 0;) {
        if(channels[n].allocated) continue;
        channels[n].allocated = true;
        channels[n].interrupt_id = interrupt_of(n);
        *channel = n;
        found = true;
        break;
    }
    VORA_CRITICAL_EXIT();
    // The handler reset and channel deinit run outside the critical section, after the slot has
    // already been marked as taken.
    if(!found) return false;
    vora_hal_interrupt_set_isr(channels[*channel].interrupt_id, nullptr, nullptr);
    vora_hal_dma_channel_deinit(*channel);
    return true;
}

void vora_hal_dma_free_gpdma_channel(uint32_t channel) {
    // Freeing a channel that is out of range or not allocated fails the check.
    vora_check(channel < kChannels && channels[channel].allocated);
    VORA_CRITICAL_ENTER();
    channels[channel].allocated = false;
    VORA_CRITICAL_EXIT();
    vora_hal_dma_channel_deinit(channel);
    vora_hal_interrupt_set_isr(interrupt_of(channel), nullptr, nullptr);
}

VoraHalInterruptId vora_hal_dma_get_gpdma_interrupt_id(uint32_t channel) {
    vora_check(channel < kChannels);
    vora_check(channels[channel].allocated);
    return channels[channel].interrupt_id;
}

void vora_hal_dma_init_early(void) {
    // Marks every slot free, discarding any earlier allocations.
    for(Channel& c : channels) c = Channel{};
    vora_hal_bus_enable(VoraHalBusGPDMA1);
    vora_hal_bus_enable(VoraHalBusLPDMA1);
}

void vora_hal_dma_deinit_early(void) {
    vora_hal_bus_disable(VoraHalBusGPDMA1);
    vora_hal_bus_disable(VoraHalBusLPDMA1);
}
