// Clock controller of the desktop board: the peripheral clock gates and the
// kernel clocks the drivers ask for.
#include <array>

#include "board/board.h"
#include "board/clock_gates.h"

#include <functional>
#include <vector>
#include "vora/core/check.h"
#include "vora_hal/bus.h"

namespace {

constexpr uint32_t kSdMmcKernelHz = 160000000; // PLL1 Q
constexpr uint32_t kSai1KernelHz = 49152000; // PLL3 P, a multiple of 48 kHz

// Clock state of one run: eight 32-bit gate words addressed by (reg, bit), reset pulse bits that
// are only ever set, the reset listeners, and whether the SD/MMC kernel source was selected.
struct Gates {
    uint64_t run_id = 0;
    std::array<uint32_t, 8> enabled{};
    std::array<uint32_t, 8> resets{};
    std::vector<std::pair<VoraHalBus, std::function<void()>>> reset_listeners;
    bool sdmmc_source_selected = false;
};
Gates gates;

// The first call after a power-on sees a new run id and starts from a blank state: all gates off,
// no listeners. Because of this, board_power_on needs no clock hook.
Gates& current() {
    if(gates.run_id != host::board_run_id()) {
        gates = Gates{};
        gates.run_id = host::board_run_id();
    }
    return gates;
}

} // namespace

void vora_hal_bus_port_enable(uint8_t reg, uint8_t bit, bool enabled) {
    vora_check(reg < 8 && bit < 32);
    if(enabled) {
        current().enabled[reg] |= 1u << bit;
    } else {
        current().enabled[reg] &= ~(1u << bit);
    }
}

bool vora_hal_bus_port_is_enabled(uint8_t reg, uint8_t bit) {
    vora_check(reg < 8 && bit < 32);
    return (current().enabled[reg] >> bit) & 1u;
}

// Records the pulse, then calls each listener whose bus maps to this same gate. The list is copied
// first, so a listener that registers another one cannot disturb the loop.
void vora_hal_bus_port_reset(uint8_t reg, uint8_t bit) {
    vora_check(reg < 8 && bit < 32);
    current().resets[reg] |= 1u << bit;
    const auto listeners = current().reset_listeners;
    for(const auto& [bus, listener] : listeners) {
        uint8_t bus_reg, bus_bit;
        if(vora_hal_bus_gate(bus, &bus_reg, &bus_bit) && bus_reg == reg && bus_bit == bit) listener();
    }
}

namespace host {

bool bus_clock_enabled(VoraHalBus bus) {
    uint8_t reg, bit;
    // A bus that has no gate reads as off, and its kernel clock is therefore 0.
    if(!vora_hal_bus_gate(bus, &reg, &bit)) return false;
    return (current().enabled[reg] >> bit) & 1u;
}

// The clock plan's frequencies, until the clock controller's model derives
// them from its registers.
uint32_t kernel_clock_hz(VoraHalBus bus) {
    // Example: RTCAPB with its gate on gives 32768 Hz, and SDMMC2 gives 160 MHz. A gated bus gives
    // 0. Any bus not listed, when on, gives 160 MHz.
    if(!bus_clock_enabled(bus)) return 0;
    switch(bus) {
    case VoraHalBusSDMMC1:
    case VoraHalBusSDMMC2: return kSdMmcKernelHz;
    case VoraHalBusSAI1: return kSai1KernelHz;
    case VoraHalBusRTCAPB: return 32768;
    default: return 160000000;
    }
}

void bus_on_reset(VoraHalBus bus, std::function<void()> listener) {
    current().reset_listeners.emplace_back(bus, std::move(listener));
}

} // namespace host

// Unlike kernel_clock_hz, this ignores the gates. Any hw value not listed crashes.
uint32_t vora_hal_clock_get_freq(VoraHalClockHW hw) {
    switch(hw) {
    case VoraHalClockHwSdMmc12: return kSdMmcKernelHz;
    case VoraHalClockHwSAI1: return kSai1KernelHz;
    }
    vora_crash("Unknown hardware");
}

void vora_hal_clock_select_sdmmc_kernel_source(void) {
    current().sdmmc_source_selected = true;
}

namespace host {
// Holds only for the current run, so after a power-on it reads false until the driver selects the
// source again.
bool clock_sdmmc_kernel_source_selected() {
    return current().sdmmc_source_selected;
}
} // namespace host
