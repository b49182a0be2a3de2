// SPI1 at register level on the desktop board: the back display's frame
// (master, mode 3, eight bits, the divider that keeps to the preset's
// 10 MHz), transfers that take the time of that clock, full-duplex bytes,
// configuration taken only while off, and a gated peripheral.
#include <gtest/gtest.h>

#include <vector>

#include "board/spi_bus.h"
#include "sim/sim_clock.h"
#include "testing/board_fixture.h"
#include "vora_hal/bus.h"
#include "vora_hal/regs/spi.h"
#include "vora_hal/spi.h"

using host::testing::run_on_board;

namespace {

// The pin only selects the test device: host::spi_attach binds the device to it, and each test
// drives it as an output.
const GpioPin kCs = {GpioPortE, 1U << 10}; // a pin no signal uses

// Answers each byte with its complement; records transfers as they come.
struct Device : host::SpiDevice {
    // Each exchange adds one copy of the bytes sent, so a test can count how many exchanges a
    // transfer took and check their contents.
    std::vector<std::vector<uint8_t>> transfers;
    void exchange(const uint8_t* tx, uint8_t* rx, size_t size) override {
        transfers.emplace_back(tx, tx + size);
        if(rx) {
            // Complementing gives answers the test can predict, for example 0x0F in gives 0xF0
            // out; a transmit-only transfer passes no rx and reads nothing.
            for(size_t i = 0; i < size; i++) rx[i] = (uint8_t)~tx[i];
        }
    }
};

// The first test checks how this preset reaches the registers: MBR 3, which divides 160 MHz by 16
// to give 10 MHz, and both CPOL and CPHA set.
const VoraHalSpiPreset kPreset = {10000000, 3};
VoraHalSpiBusHandle handle = {&vora_hal_spi_bus_1, nullptr, nullptr, &gpio_back_display_spi_sdin,
    &gpio_back_display_spi_sclk, &kCs, &kPreset};

TEST(Spi1Registers, ATransmitOnlyTransferRunsAtThePresetsRate) {
    run_on_board([] {
        Device device;
        host::spi_attach(kCs, &device);
        // The pin is written high before it becomes an output, so it starts out deselected.
        vora_hal_gpio_write(&kCs, true);
        vora_hal_gpio_init_simple(&kCs, GpioModeOutputPushPull);
        vora_hal_spi_acquire(&handle);
        // Only the first five bytes are set and the other 95 are zero; all 100 go out.
        const uint8_t data[100] = {0xA5, 0x5A, 1, 2, 3};
        const uint64_t start = sim::clock_now_ns();
        EXPECT_TRUE(vora_hal_spi_bus_tx(&handle, data, sizeof(data), 100));
        const uint64_t took = sim::clock_now_ns() - start;
        EXPECT_GE(took, 100u * 800u) << "eight clocks a byte at 160 MHz / 16";
        EXPECT_LE(took, 100u * 800u + 2000u);
        ASSERT_EQ(device.transfers.size(), 1u) << "one exchange while the chip select is low";
        EXPECT_EQ(device.transfers[0], std::vector<uint8_t>(data, data + sizeof(data)));

        VoraHalSpiRegs* spi = VORA_HAL_SPI1;
        const uint32_t cfg1 = vora_hal_reg_read(&spi->CFG1);
        const uint32_t cfg2 = vora_hal_reg_read(&spi->CFG2);
        EXPECT_EQ((cfg1 & SPI_CFG1_MBR_Msk) >> SPI_CFG1_MBR_Pos, 3u);
        EXPECT_EQ(cfg1 & SPI_CFG1_DSIZE_Msk, 7u);
        // LSBFRST is in the mask but not in the expected value, so bytes go MSB first; COMM must
        // read transmit-only for a transfer that has no receive buffer.
        EXPECT_EQ(cfg2 & (SPI_CFG2_MASTER | SPI_CFG2_SSM | SPI_CFG2_CPOL | SPI_CFG2_CPHA | SPI_CFG2_LSBFRST |
                             SPI_CFG2_COMM_Msk),
            SPI_CFG2_MASTER | SPI_CFG2_SSM | SPI_CFG2_CPOL | SPI_CFG2_CPHA | SPI_CFG2_COMM_TRANSMITTER);
        EXPECT_FALSE(vora_hal_reg_read(&spi->CFG1) & SPI_CFG1_CRCEN);
        vora_hal_spi_release(&handle);
    });
}

TEST(Spi1Registers, AFullDuplexTransferReadsWhatTheDeviceAnswers) {
    run_on_board([] {
        Device device;
        host::spi_attach(kCs, &device);
        vora_hal_gpio_write(&kCs, true);
        vora_hal_gpio_init_simple(&kCs, GpioModeOutputPushPull);
        vora_hal_spi_acquire(&handle);
        const uint8_t out[3] = {0x0F, 0x33, 0x81};
        uint8_t in[3] = {};
        EXPECT_TRUE(vora_hal_spi_bus_trx(&handle, out, in, sizeof(in), 100));
        EXPECT_EQ(in[0], 0xF0);
        EXPECT_EQ(in[1], 0xCC);
        EXPECT_EQ(in[2], 0x7E);
        vora_hal_spi_release(&handle);
    });
}

TEST(Spi1Registers, FrameIsTakenOnlyWhileOffAndAGatedPeripheralIsSilent) {
    run_on_board([] {
        VoraHalSpiRegs* spi = VORA_HAL_SPI1;
        vora_hal_bus_enable(VoraHalBusSPI1);
        // This write is taken because SPE is still clear: DSIZE 7 for eight bits, with MBR 1.
        vora_hal_reg_write(&spi->CFG1, 7U | (1U << SPI_CFG1_MBR_Pos));
        vora_hal_reg_set_bits(&spi->CR1, SPI_CR1_SPE);
        // This write comes while SPE is set, so it is dropped and MBR still reads 1.
        vora_hal_reg_write(&spi->CFG1, 7U | (5U << SPI_CFG1_MBR_Pos));
        EXPECT_EQ((vora_hal_reg_read(&spi->CFG1) & SPI_CFG1_MBR_Msk) >> SPI_CFG1_MBR_Pos, 1u);
        vora_hal_reg_clear_bits(&spi->CR1, SPI_CR1_SPE);
        vora_hal_reg_write(&spi->CFG1, 7U | (5U << SPI_CFG1_MBR_Pos));
        EXPECT_EQ((vora_hal_reg_read(&spi->CFG1) & SPI_CFG1_MBR_Msk) >> SPI_CFG1_MBR_Pos, 5u);
        vora_hal_bus_disable(VoraHalBusSPI1);
        // A gated peripheral reads as zero even though CFG1 was just written with MBR 5.
        EXPECT_EQ(vora_hal_reg_read(&spi->CFG1), 0u);
        // Without its clock a transfer never ends: the time-out tells.
        static const VoraHalSpiPreset preset = {10000000, 0};
        // SPI1's clock is off, so the single byte never finishes and the call returns false after
        // its time-out of 5.
        EXPECT_FALSE(vora_hal_spi_port_exchange(1, &preset, (const uint8_t*)"x", nullptr, 1, 5));
    });
}

} // namespace
