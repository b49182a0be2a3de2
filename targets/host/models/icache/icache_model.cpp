// Instruction cache model.
#include "models/icache/icache_model.h"

#include <array>
#include <cstddef>

#include "board/board.h"
#include "board/chip_block.h"
#include "sim/sim_clock.h"
#include "vora_hal/regs/icache.h"

VoraHalIcacheRegs vora_hal_icache_block;

namespace host {

namespace {

// Power_on uses this as an absolute time rather than an offset from now, so the invalidation after
// reset shows as running until 2000 ns on the simulated clock.
constexpr uint64_t kInvalidateNs = 2000;
constexpr size_t kCr = offsetof(VoraHalIcacheRegs, CR);
constexpr size_t kSr = offsetof(VoraHalIcacheRegs, SR);
constexpr size_t kFcr = offsetof(VoraHalIcacheRegs, FCR);

struct Icache : ChipBlock {
    std::array<uint32_t, sizeof(VoraHalIcacheRegs) / 4> regs{};
    uint64_t invalidated_ns = 0; // when the running invalidation ends
    // BSYENDF as the model keeps it: set again by each invalidation that starts, cleared only by
    // writing CBSYENDF to FCR, and shown in SR only once busy() is false.
    bool end_flag = true;

    void power_on() {
        regs.fill(0);
        regs[kCr / 4] = ICACHE_CR_WAYSEL; // two-way out of reset
        invalidated_ns = kInvalidateNs; // the cache invalidates itself after reset
        end_flag = true;
    }
    bool busy() const { return sim::clock_now_ns() < invalidated_ns; }

    uint32_t reg_read(size_t offset) override {
        if(offset >= sizeof(regs)) return 0;
        // SR is worked out on every read instead of being stored: an invalidation started at 5000
        // ns reads BUSYF until 7000 ns, then BSYENDF until FCR clears it.
        if(offset == kSr) return (busy() ? ICACHE_SR_BUSYF : 0) | (!busy() && end_flag ? ICACHE_SR_BSYENDF : 0);
        if(offset == kCr) return regs[kCr / 4] & ~ICACHE_CR_CACHEINV;
        return regs[offset / 4];
    }

    void reg_write(size_t offset, uint32_t value) override {
        if(offset >= sizeof(regs)) return;
        if(offset == kSr) return;
        if(offset == kFcr) {
            if(value & ICACHE_FCR_CBSYENDF) end_flag = false;
            return;
        }
        if(offset == kCr) {
            const uint32_t before = regs[kCr / 4];
            // The way selection is taken only while the cache is off.
            if(before & ICACHE_CR_EN) value = (value & ~ICACHE_CR_WAYSEL) | (before & ICACHE_CR_WAYSEL);
            // A CACHEINV written while an invalidation still runs is dropped and does not push its
            // end further out.
            if((value & ICACHE_CR_CACHEINV) && !busy()) {
                invalidated_ns = sim::clock_now_ns() + kInvalidateNs;
                end_flag = true;
            }
            // CACHEINV only starts the invalidation and is never stored, so CR always reads it
            // back as zero.
            value &= ~ICACHE_CR_CACHEINV;
        }
        regs[offset / 4] = value;
    }
};

Icache& icache() {
    return chip_block<Icache>(VORA_HAL_ICACHE, sizeof(VoraHalIcacheRegs));
}

} // namespace

void icache_model_attach() {
    icache();
}

bool icache_enabled() {
    return icache().regs[kCr / 4] & ICACHE_CR_EN;
}

// A cleared WAYSEL counts as direct-mapped; this reads the stored CR, so it keeps the way
// selection CR held when the cache was enabled.
bool icache_direct_mapped() {
    return !(icache().regs[kCr / 4] & ICACHE_CR_WAYSEL);
}

} // namespace host
