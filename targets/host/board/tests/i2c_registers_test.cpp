// I2C1 at register level on the desktop board: the timing register the
// driver computes, transfers that take the bus time TIMINGR gives, long
// transfers in reload chunks, NACKs, a held bus that times out and the
// peripheral that recovers, and a gated peripheral that does not respond.
#include <gtest/gtest.h>

#include <vector>

#include "models/bq25798/bq25798_model.h"
#include "models/i2c/i2c_model.h"
#include "sim/sim_clock.h"
#include "testing/board_fixture.h"
#include "vora/core/kernel.h"
#include "vora_hal/bus.h"
#include "vora_hal/i2c.h"
#include "vora_hal/regs/i2c.h"

using host::testing::run_on_board;

namespace {

constexpr uint8_t kAddress = 0xA0;
const VoraHalI2cBusHandle* const kHandle = &vora_hal_i2c_handle_1;

// A memory device that records how it was reached.
struct Memory : host::I2cDevice {
    // 1024 cells; indexes wrap modulo the size.
    std::vector<uint8_t> cells = std::vector<uint8_t>(1024);
    size_t pointer = 0;
    // The size of each write and read part as the model delivers it, so chunking can be checked.
    std::vector<size_t> writes;
    std::vector<size_t> reads;
    // When set, write returns false; the NACK test expects this to fail the transfer.
    bool refuse = false;
    // The first byte sets the pointer and the rest are stored from it on, without moving it; a
    // zero-size write changes nothing.
    bool write(const uint8_t* data, size_t size) override {
        writes.push_back(size);
        if(refuse) return false;
        if(size == 0) return true;
        pointer = data[0];
        for(size_t i = 1; i < size; i++) cells[(pointer + i - 1) % cells.size()] = data[i];
        return true;
    }
    bool read(uint8_t* data, size_t size) override {
        reads.push_back(size);
        // Reads from the pointer and advances it, so consecutive chunks continue where the last
        // one stopped.
        for(size_t i = 0; i < size; i++) data[i] = cells[pointer++ % cells.size()];
        return true;
    }
};

struct Timing {
    double low_ns;
    double high_ns;
    double scl_hz;
};

// Rebuilds SCL from TIMINGR: one tick is (PRESC + 1) kernel cycles, low and high are (SCLL + 1)
// and (SCLH + 1) ticks, and the period adds the sync cycles. Example: PRESC 3 at 16 MHz gives a
// 250 ns tick.
Timing timing_of(uint32_t timingr, uint32_t kernel_hz) {
    const double tick = 1e9 * (((timingr & I2C_TIMINGR_PRESC_Msk) >> I2C_TIMINGR_PRESC_Pos) + 1) / kernel_hz;
    const double sync = 1e9 * kVoraHalI2cSyncCycles / kernel_hz;
    const double low = tick * (((timingr & I2C_TIMINGR_SCLL_Msk) >> I2C_TIMINGR_SCLL_Pos) + 1);
    const double high = tick * (((timingr & I2C_TIMINGR_SCLH_Msk) >> I2C_TIMINGR_SCLH_Pos) + 1);
    return {low, high, 1e9 / (low + high + sync)};
}

TEST(I2cRegisters, TheTimingRegisterMeetsFastModeAtEveryKernelClock) {
    for(uint32_t kernel_hz : {16000000U, 48000000U, 80000000U, 160000000U, 320000000U}) {
        const uint32_t timingr = vora_hal_i2c_timing_for(kernel_hz, 400000);
        const Timing t = timing_of(timingr, kernel_hz);
        EXPECT_LE(t.scl_hz, 400000.0) << kernel_hz;
        EXPECT_GE(t.scl_hz, 380000.0) << kernel_hz;
        // The fast-mode minimums: SCL low at least 1300 ns and high at least 600 ns.
        EXPECT_GE(t.low_ns, 1300.0) << kernel_hz;
        EXPECT_GE(t.high_ns, 600.0) << kernel_hz;
        const double tick = 1e9 * (((timingr & I2C_TIMINGR_PRESC_Msk) >> I2C_TIMINGR_PRESC_Pos) + 1) / kernel_hz;
        // The setup delay is (SCLDEL + 1) ticks.
        const double setup = tick * (((timingr & I2C_TIMINGR_SCLDEL_Msk) >> I2C_TIMINGR_SCLDEL_Pos) + 1);
        EXPECT_GE(setup, 400.0) << kernel_hz << ": rise time and data setup";
    }
}

TEST(I2cRegisters, ATransferTakesTheBusTimeOfItsTimingRegister) {
    struct Case {
        uint32_t bus_hz;
        uint64_t byte_ns; // nine SCL periods on the 160 MHz kernel clock
    } cases[] = {{400000, 22500}, {100000, 90000}};
    for(const Case& c : cases) {
        run_on_board([&c] {
            Memory memory;
            host::i2c_attach(kAddress, &memory);
            vora_hal_i2c_acquire(kHandle);
            if(c.bus_hz != 400000) {
                VoraHalI2cRegs* i2c = VORA_HAL_I2C1;
                // TIMINGR takes a value only while PE is clear, as the last test shows, so the
                // peripheral is turned off around the write.
                vora_hal_reg_clear_bits(&i2c->CR1, I2C_CR1_PE);
                vora_hal_reg_write(&i2c->TIMINGR, vora_hal_i2c_timing_for(160000000, c.bus_hz));
                vora_hal_reg_set_bits(&i2c->CR1, I2C_CR1_PE);
            }
            EXPECT_EQ(host::i2c_byte_ns(), c.byte_ns);
            const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
            const uint64_t start = sim::clock_now_ns();
            EXPECT_TRUE(vora_hal_i2c_write_mem(kHandle, kAddress, 0x20, data, sizeof(data), 50));
            const uint64_t took = sim::clock_now_ns() - start;
            // The address, the memory address and ten bytes, then the stop.
            const uint64_t bus = 12 * c.byte_ns + c.byte_ns / 9;
            EXPECT_GE(took, bus) << c.bus_hz;
            EXPECT_LE(took, bus + c.byte_ns) << c.bus_hz;
            vora_hal_i2c_release(kHandle);
        });
    }
}

TEST(I2cRegisters, LongTransfersGoInReloadChunksOf255) {
    run_on_board([] {
        Memory memory;
        host::i2c_attach(kAddress, &memory);
        vora_hal_i2c_acquire(kHandle);
        std::vector<uint8_t> data(600);
        for(size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 7);
        EXPECT_TRUE(vora_hal_i2c_write_mem(kHandle, kAddress, 0x10, data.data(), data.size(), 100));
        std::vector<uint8_t> back(600);
        EXPECT_TRUE(vora_hal_i2c_read_mem(kHandle, kAddress, 0x10, back.data(), back.size(), 100));
        EXPECT_EQ(back, data);
        // One write part of 601 bytes (three chunks on the bus), and the
        // read part's chunks as the peripheral asks for them.
        EXPECT_EQ(memory.writes, (std::vector<size_t>{601, 1}));
        // The 600 bytes read back arrive as 255 + 255 + 90.
        EXPECT_EQ(memory.reads, (std::vector<size_t>{255, 255, 90}));
        vora_hal_i2c_release(kHandle);
    });
}

TEST(I2cRegisters, ANackFailsTheTransferAndTheNextOneWorks) {
    struct Case {
        const char* name;
        bool attached;
        bool refuse;
    } cases[] = {
        {"no device at the address", false, false},
        {"the device refuses the write", true, true},
    };
    for(const Case& c : cases) {
        run_on_board([&c] {
            Memory memory;
            Memory other;
            memory.refuse = c.refuse;
            if(c.attached) host::i2c_attach(kAddress, &memory);
            // A second device on the bus proves that it still works after the failed transfer.
            host::i2c_attach(0xB0, &other);
            vora_hal_i2c_acquire(kHandle);
            const uint64_t start = sim::clock_now_ns();
            EXPECT_FALSE(vora_hal_i2c_write_reg_8(kHandle, kAddress, 0x01, 0x55, 50)) << c.name;
            // Told within the transfer's bus time, not at the time-out.
            EXPECT_LT(sim::clock_now_ns() - start, 4 * host::i2c_byte_ns()) << c.name;
            VoraHalI2cRegs* i2c = VORA_HAL_I2C1;
            // The driver must leave no NACK, stop or busy flag behind.
            EXPECT_EQ(vora_hal_reg_read(&i2c->ISR) & (I2C_ISR_NACKF | I2C_ISR_STOPF | I2C_ISR_BUSY), 0u) << c.name;
            EXPECT_TRUE(vora_hal_i2c_write_reg_8(kHandle, 0xB0, 0x01, 0x55, 50)) << c.name;
            EXPECT_EQ(other.cells[0x01], 0x55) << c.name;
            vora_hal_i2c_release(kHandle);
        });
    }
}

TEST(I2cRegisters, AChargerThatStopsAnsweringNacks) {
    run_on_board([] {
        host::Bq25798Model& charger = host::Bq25798Model::instance();
        vora_hal_i2c_acquire(kHandle);
        uint8_t value = 0;
        // Makes only the next transfer fail, so the retry must succeed and return the model's
        // register.
        charger.fail_transfers(1);
        EXPECT_FALSE(vora_hal_i2c_read_reg_8(kHandle, 0xD6, 0x48, &value, 50));
        EXPECT_TRUE(vora_hal_i2c_read_reg_8(kHandle, 0xD6, 0x48, &value, 50));
        EXPECT_EQ(value, charger.reg(0x48));
        vora_hal_i2c_release(kHandle);
    });
}

TEST(I2cRegisters, AHeldBusTimesOutAndThePeripheralRecovers) {
    run_on_board([] {
        Memory memory;
        host::i2c_attach(kAddress, &memory);
        vora_hal_i2c_acquire(kHandle);
        host::i2c_hold_bus(true);
        uint8_t value = 0;
        const uint32_t start = vora_get_tick();
        EXPECT_FALSE(vora_hal_i2c_read_reg_8(kHandle, kAddress, 0x01, &value, 20));
        const uint32_t took = vora_get_tick() - start;
        // The 20 ms time-out, with at most two ticks of slack.
        EXPECT_GE(took, 20u);
        EXPECT_LE(took, 22u);
        VoraHalI2cRegs* i2c = VORA_HAL_I2C1;
        EXPECT_TRUE(vora_hal_reg_is_set(&i2c->CR1, I2C_CR1_PE)) << "enabled again after its reset";
        host::i2c_hold_bus(false);
        memory.cells[0x01] = 0x66;
        EXPECT_TRUE(vora_hal_i2c_read_reg_8(kHandle, kAddress, 0x01, &value, 20));
        EXPECT_EQ(value, 0x66);
        vora_hal_i2c_release(kHandle);
    });
}

TEST(I2cRegisters, TimingIsTakenOnlyWhileOffAndAGatedPeripheralIsSilent) {
    run_on_board([] {
        vora_hal_i2c_acquire(kHandle);
        VoraHalI2cRegs* i2c = VORA_HAL_I2C1;
        const uint32_t timingr = vora_hal_reg_read(&i2c->TIMINGR);
        EXPECT_EQ(timingr, vora_hal_i2c_timing_for(160000000, 400000));
        // Written while the peripheral is on, so the value is ignored.
        vora_hal_reg_write(&i2c->TIMINGR, 0x10420F13);
        EXPECT_EQ(vora_hal_reg_read(&i2c->TIMINGR), timingr);
        vora_hal_i2c_release(kHandle);
        // Released: the bus clock is off and the registers read as zero.
        EXPECT_FALSE(vora_hal_bus_is_enabled(VoraHalBusI2C1));
        EXPECT_EQ(vora_hal_reg_read(&i2c->TIMINGR), 0u);
        EXPECT_EQ(vora_hal_reg_read(&i2c->CR1), 0u);
    });
}

} // namespace
