// SPI1 on its registers: master, 8-bit frames, most significant bit first,
// software slave select, no CRC, the clock polarity and phase of the
// handle's preset and the fastest divider of the kernel clock that keeps to
// the preset's rate; transmit only when nothing is read, full duplex
// otherwise. Polled, with the transfer's time-out. The same code runs on the
// chip and against the desktop board's SPI model.
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora_hal/cortex.h"
#include "vora_hal/regs/spi.h"
#include "vora_hal/spi.h"

namespace {

constexpr uint32_t kMaxDivider = 7; // MBR: the kernel clock divided by 2 << MBR

VoraHalSpiRegs* regs(uint32_t peripheral) {
    vora_check(peripheral == 1);
    return VORA_HAL_SPI1;
}

// SPI1 runs from its bus clock, which the clock plan keeps at the system
// clock.
uint32_t kernel_clock_hz() {
    return vora_hal_cpu_get_cycles_per_us() * 1000000U;
}

// The smallest divider whose rate does not exceed `baud_rate_hz`.
uint32_t divider_for(uint32_t baud_rate_hz) {
    const uint32_t kernel = kernel_clock_hz();
    uint32_t mbr = 0;
    while(mbr < kMaxDivider && kernel / (2U << mbr) > baud_rate_hz) mbr++;
    return mbr;
}

bool wait_for(VoraHalSpiRegs* spi, uint32_t flags, uint32_t start, uint32_t timeout_ms) {
    while(!(vora_hal_reg_read(&spi->SR) & flags)) {
        if(vora_get_tick() - start >= timeout_ms) return false;
    }
    return true;
}

void stop(VoraHalSpiRegs* spi) {
    vora_hal_reg_write(&spi->IFCR, SPI_IFCR_EOTC | SPI_IFCR_TXTFC | SPI_IFCR_OVRC);
    vora_hal_reg_clear_bits(&spi->CR1, SPI_CR1_SPE);
}

} // namespace

void vora_hal_spi_port_configure(uint32_t peripheral, bool enabled) {
    VoraHalSpiRegs* spi = regs(peripheral);
    // Disabled between transfers; each transfer sets up its own frame.
    vora_hal_reg_clear_bits(&spi->CR1, SPI_CR1_SPE);
    if(!enabled) return;
    vora_hal_reg_write(&spi->CR1, SPI_CR1_SSI);
}

bool vora_hal_spi_port_exchange(uint32_t peripheral, const VoraHalSpiPreset* preset, const uint8_t* tx, uint8_t* rx,
    size_t size, uint32_t timeout) {
    VoraHalSpiRegs* spi = regs(peripheral);
    vora_check(preset && preset->baud_rate_hz > 0 && preset->mode <= 3);
    vora_check(size <= SPI_CR2_TSIZE_Msk);
    if(size == 0) return true;
    const uint32_t start = vora_get_tick();
    // The frame is taken only while the peripheral is off.
    vora_hal_reg_clear_bits(&spi->CR1, SPI_CR1_SPE);
    vora_hal_reg_write(&spi->CFG1, (divider_for(preset->baud_rate_hz) << SPI_CFG1_MBR_Pos) | 7U);
    vora_hal_reg_write(&spi->CFG2, SPI_CFG2_MASTER | SPI_CFG2_SSM | ((preset->mode & 2U) ? SPI_CFG2_CPOL : 0U) |
                                       ((preset->mode & 1U) ? SPI_CFG2_CPHA : 0U) |
                                       (rx ? SPI_CFG2_COMM_FULL_DUPLEX : SPI_CFG2_COMM_TRANSMITTER));
    vora_hal_reg_write(&spi->CR2, (uint32_t)size);
    vora_hal_reg_write(&spi->CR1, SPI_CR1_SSI | SPI_CR1_SPE);
    vora_hal_reg_write(&spi->CR1, SPI_CR1_SSI | SPI_CR1_SPE | SPI_CR1_CSTART);
    bool ok = true;
    for(size_t i = 0; ok && i < size; i++) {
        ok = wait_for(spi, SPI_SR_TXP, start, timeout);
        // One frame a write: a word written to TXDR would be four frames.
        if(ok) vora_hal_reg_write_byte(&spi->TXDR, tx ? tx[i] : 0xFF);
        if(ok && rx) {
            ok = wait_for(spi, SPI_SR_RXP, start, timeout);
            if(ok) rx[i] = (uint8_t)vora_hal_reg_read(&spi->RXDR);
        }
    }
    if(ok) ok = wait_for(spi, SPI_SR_EOT, start, timeout);
    stop(spi);
    return ok;
}
