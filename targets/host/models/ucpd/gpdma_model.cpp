// GPDMA1 channel model.
#include "ucpd/gpdma_model.h"

#include <array>

#include "board/board.h"
#include "board/dma_channels.h"
#include "ucpd/register_bus.h"
#include "vora_hal/regs/gpdma.h"

namespace host {

namespace {

// Byte offsets within one channel's register block. regs is indexed by offset / 4, so each
// constant picks one 32-bit register.
constexpr size_t kCtr1 = offsetof(VoraHalGpdmaChannelRegs, CTR1);
constexpr size_t kCtr2 = offsetof(VoraHalGpdmaChannelRegs, CTR2);
constexpr size_t kCbr1 = offsetof(VoraHalGpdmaChannelRegs, CBR1);
constexpr size_t kCsar = offsetof(VoraHalGpdmaChannelRegs, CSAR);
constexpr size_t kCdar = offsetof(VoraHalGpdmaChannelRegs, CDAR);
constexpr size_t kCcr = offsetof(VoraHalGpdmaChannelRegs, CCR);
constexpr size_t kCsr = offsetof(VoraHalGpdmaChannelRegs, CSR);
constexpr size_t kCfcr = offsetof(VoraHalGpdmaChannelRegs, CFCR);

// One GPDMA1 channel. The register bus calls it with offsets relative to the channel's block, and
// gpdma_request drives beat().
struct Channel : RegisterModel {
    std::array<uint32_t, sizeof(VoraHalGpdmaChannelRegs) / 4> regs{};
    // The transfer pointers are kept here at full desktop width, not in regs. Each beat advances
    // them.
    volatile uint8_t* source = nullptr;
    volatile uint8_t* destination = nullptr;

    void reset() {
        regs.fill(0);
        // After reset the channel reads as idle, with no transfer armed.
        regs[kCsr / 4] = GPDMA_CSR_IDLEF;
        source = nullptr;
        destination = nullptr;
    }
    uint32_t& reg(size_t offset) { return regs[offset / 4]; }
    // A suspended channel keeps its remaining count but serves no requests until SUSP is cleared.
    bool enabled() { return (reg(kCcr) & GPDMA_CCR_EN) && !(reg(kCcr) & GPDMA_CCR_SUSP); }

    uint32_t reg_read(size_t offset) override {
        // Reads of CSAR and CDAR report the current transfer position, cast to 32 bits.
        if(offset == kCsar) return (uint32_t)(uintptr_t)source;
        if(offset == kCdar) return (uint32_t)(uintptr_t)destination;
        return reg(offset);
    }
    void reg_write(size_t offset, uint32_t value) override {
        if(offset == kCcr) {
            // RESET wins over any other bit written with it.
            if(value & GPDMA_CCR_RESET) {
                // Reset: the channel stops and forgets its transfer.
                reg(kCcr) = 0;
                reg(kCsr) = GPDMA_CSR_IDLEF;
                return;
            }
            reg(kCcr) = value;
            // IDLEF is set again only by reset or when beat() finishes a block.
            if(value & GPDMA_CCR_EN) reg(kCsr) &= ~GPDMA_CSR_IDLEF;
            return;
        }
        if(offset == kCfcr) {
            // A flag clears where the written value has a one, limited to the mask 0x7F00. Other
            // CSR bits stay as they are.
            reg(kCsr) &= ~(value & 0x7F00U);
            return;
        }
        if(offset == kCsr) return; // read-only
        // A 32-bit address register can hold no desktop pointer.
        if(offset == kCsar || offset == kCdar) return;
        reg(offset) = value;
    }
    void reg_write_address(size_t offset, const volatile void* address) override {
        if(offset == kCsar) source = (volatile uint8_t*)address;
        else if(offset == kCdar) destination = (volatile uint8_t*)address;
    }

    bool beat() {
        // Refusing at BNDT zero keeps an enabled channel from moving data with no block left.
        if(!enabled() || (reg(kCbr1) & GPDMA_CBR1_BNDT_Msk) == 0) return false;
        // Both accesses go through the register bus. An address inside an attached block, such as
        // the UCPD data registers, therefore reaches that model's reg_read or reg_write.
        bus_write_byte(destination, bus_read_byte(source));
        if(reg(kCtr1) & GPDMA_CTR1_SINC) source++;
        if(reg(kCtr1) & GPDMA_CTR1_DINC) destination++;
        const uint32_t left = (reg(kCbr1) & GPDMA_CBR1_BNDT_Msk) - 1;
        // Only the BNDT field is rewritten, so the other CBR1 bits are kept. Example: BNDT 4 falls
        // to 1 after three beats.
        reg(kCbr1) = (reg(kCbr1) & ~GPDMA_CBR1_BNDT_Msk) | left;
        if(left == 0) {
            reg(kCsr) |= GPDMA_CSR_TCF | GPDMA_CSR_IDLEF;
            // With EN cleared, later requests on the same line find no enabled channel here.
            reg(kCcr) &= ~GPDMA_CCR_EN;
        }
        return true;
    }
};

std::array<Channel, VORA_HAL_GPDMA1_CHANNEL_COUNT> channels;
uint64_t attached_run = 0;

} // namespace

void gpdma_model_attach() {
    // Attaching once per board run keeps repeated calls from adding the blocks again or resetting
    // channels in use.
    if(attached_run == board_run_id()) return;
    attached_run = board_run_id();
    for(uint32_t n = 0; n < channels.size(); n++) {
        channels[n].reset();
        register_block_attach(VORA_HAL_GPDMA1_CHANNEL(n), sizeof(VoraHalGpdmaChannelRegs), &channels[n]);
    }
    // The board layer's channel de-initialisation clears the channel, as the chip does.
    dma_on_channel_deinit([](uint32_t channel) {
        // Channel indexes past the channel count are ignored.
        if(channel < channels.size()) channels[channel].reset();
    });
}

bool gpdma_request(uint32_t request) {
    gpdma_model_attach();
    for(Channel& channel : channels) {
        // Only the first enabled channel, by index, whose REQSEL equals the request is tried. If
        // its BNDT is zero, the request fails without trying later channels. Each call moves one
        // byte.
        if(channel.enabled() && (channel.reg(kCtr2) & GPDMA_CTR2_REQSEL_Msk) == request) return channel.beat();
    }
    return false;
}

} // namespace host
