// SPI2 model.
#include "models/spi/spi_model.h"

#include "board/board.h"
#include "board/clock_gates.h"
#include "board/register_bus.h"
#include "vora_hal/regs/spi.h"

namespace host {

namespace {
// Register offsets used here; offsets that are not named, such as CR2, are simply stored in regs_.
constexpr size_t kCr1 = offsetof(VoraHalSpiRegs, CR1);
constexpr size_t kCfg1 = offsetof(VoraHalSpiRegs, CFG1);
constexpr size_t kCfg2 = offsetof(VoraHalSpiRegs, CFG2);
constexpr size_t kSr = offsetof(VoraHalSpiRegs, SR);
constexpr size_t kIfcr = offsetof(VoraHalSpiRegs, IFCR);
constexpr size_t kTxdr = offsetof(VoraHalSpiRegs, TXDR);
} // namespace

// Adapter that the register bus calls: each access goes straight to the owning SpiModel's read()
// or write(), so all state stays in SpiModel and this object only carries the pointer.
struct SpiModel::Registers : RegisterModel {
    SpiModel* owner;
    explicit Registers(SpiModel* model) : owner(model) {}
    uint32_t reg_read(size_t offset) override { return owner->read(offset); }
    void reg_write(size_t offset, uint32_t value) override { owner->write(offset, value); }
    void reg_write_address(size_t, const volatile void*) override {}
};

// The first call in each board run resets the model through ensure(), so a caller never sees
// registers left from an earlier run.
SpiModel& SpiModel::spi2() {
    static SpiModel model;
    model.ensure();
    return model;
}

void SpiModel::ensure() {
    if(run_ == board_run_id()) return;
    run_ = board_run_id();
    for(uint32_t& r : regs_) r = 0;
    regs_[kCfg1 / 4] = 7; // eight-bit frames at reset
    last_byte_ = 0;
    bytes_ = 0;
    // The adapter is allocated once and reused; only its attachment to the SPI2 range is renewed
    // on each run.
    if(!registers_) registers_ = new Registers(this);
    register_block_attach(VORA_HAL_SPI2, sizeof(VoraHalSpiRegs), registers_);
    // A peripheral reset through the bus clears the registers but keeps last_byte_ and bytes_,
    // which only a new run clears.
    bus_on_reset(VoraHalBusSPI2, [this] {
        for(uint32_t& r : regs_) r = 0;
        regs_[kCfg1 / 4] = 7;
    });
}

bool SpiModel::transmitting_with_dma() const {
    const uint32_t cr1 = regs_[kCr1 / 4], cfg1 = regs_[kCfg1 / 4], cfg2 = regs_[kCfg2 / 4];
    return bus_clock_enabled(VoraHalBusSPI2) && (cr1 & SPI_CR1_SPE) && (cr1 & SPI_CR1_CSTART) &&
           (cfg2 & SPI_CFG2_MASTER) && (cfg2 & SPI_CFG2_COMM_Msk) == SPI_CFG2_COMM_TRANSMITTER &&
           !(cfg2 & SPI_CFG2_LSBFRST) && (cfg1 & SPI_CFG1_DSIZE_Msk) == 7 && (cfg1 & SPI_CFG1_TXDMAEN);
}

uint8_t SpiModel::mode() const {
    const uint32_t cfg2 = regs_[kCfg2 / 4];
    // Example: CPOL set and CPHA clear give mode 2.
    return (uint8_t)(((cfg2 & SPI_CFG2_CPOL) ? 2 : 0) | ((cfg2 & SPI_CFG2_CPHA) ? 1 : 0));
}

uint32_t SpiModel::read(size_t offset) {
    if(offset == kSr) return SPI_SR_TXP | SPI_SR_TXC; // a byte leaves long before the next one comes
    if(offset == kTxdr || offset == kIfcr) return 0;
    return regs_[offset / 4];
}

void SpiModel::write(size_t offset, uint32_t value) {
    if(offset == kSr || offset == kIfcr) return;
    if(offset == kTxdr) {
        // Bytes written while SPE is clear are dropped and not counted; CSTART and the rest of the
        // configuration are not checked here.
        if(regs_[kCr1 / 4] & SPI_CR1_SPE) {
            last_byte_ = (uint8_t)value;
            bytes_++;
        }
        return;
    }
    // The configuration registers are locked while the peripheral is on.
    if((offset == kCfg1 || offset == kCfg2) && (regs_[kCr1 / 4] & SPI_CR1_SPE)) return;
    // Clearing SPE also clears CSTART, so a later enable does not find a transfer already started.
    if(offset == kCr1 && !(value & SPI_CR1_SPE)) value &= ~SPI_CR1_CSTART;
    regs_[offset / 4] = value;
}

} // namespace host
