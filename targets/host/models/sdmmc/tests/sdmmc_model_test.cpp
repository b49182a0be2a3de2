// The SDMMC host model at register level: command timing and flags, the
// FIFO with and without flow control, the data time-out, bus-width
// mismatches, the internal DMA with its interrupt, the sparse image and a
// power cut in the middle of a block's programming.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "models/sdmmc/sdmmc_host_model.h"
#include "sim/sim_clock.h"
#include "testing/board_fixture.h"
#include "vora_hal/bus.h"
#include "vora_hal/cortex.h"
#include "vora_hal/gpio.h"
#include "vora_hal/interrupt.h"
#include "vora_hal/regs/sdmmc.h"
#include "vora_hal/sdmmc.h"

namespace {

// Google Test cases that drive the SDMMC host model through its registers and the driver inside
// host::testing::run_on_board, then check flags, timings and data outside the run. Slot puts a
// card with a fresh image in a per-process temporary folder and removes both when it leaves scope.
// command issues one command and polls STA in simulated time, wait_for polls for data flags, and
// host_on powers the host without the driver. Tests needing a working card first run
// vora_hal_sdmmc_init_card, then program registers directly for the case under test.
struct Slot {
    std::filesystem::path folder;
    // Capacity defaults to 64 MiB; the folder is named by process id and emptied first, so nothing
    // left from an earlier test survives.
    explicit Slot(host::SdmmcCardKind kind, uint64_t capacity = 64ULL << 20) {
        folder = std::filesystem::temp_directory_path() / ("sdmmc_model_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        host::SdmmcCardOptions options;
        options.kind = kind;
        options.capacity = capacity;
        options.image_path = folder / "card.img";
        EXPECT_TRUE(host::sdmmc_card_insert(options));
    }
    // Empties the slot before deleting the image folder.
    ~Slot() {
        host::sdmmc_card_remove();
        std::filesystem::remove_all(folder);
    }
};

VoraHalSdmmcRegs* regs() {
    return VORA_HAL_SDMMC1;
}

// Issues a command and waits (in device time) for a command flag.
uint32_t command(uint32_t index, uint32_t argument, uint32_t waitresp, uint32_t extra = 0) {
    // Clearing the static flags first stops a flag from an earlier command from ending the wait at
    // once.
    vora_hal_reg_write(&regs()->ICR, SDMMC_STATIC_FLAGS);
    vora_hal_reg_write(&regs()->ARG, argument);
    vora_hal_reg_write(&regs()->CMD, index | waitresp | SDMMC_CMD_CPSMEN | extra);
    const uint32_t done = SDMMC_STA_CMDSENT | SDMMC_STA_CMDREND | SDMMC_STA_CTIMEOUT | SDMMC_STA_CCRCFAIL;
    // Gives up after 100000 polls and returns 0; each poll steps the clock by 100 between STA
    // reads, and the STA read itself finishes a command that is due.
    for(int i = 0; i < 100000; i++) {
        const uint32_t sta = vora_hal_reg_read(&regs()->STA);
        if(sta & done) return sta & done;
        sim::clock_busy_step(100);
    }
    return 0;
}

// Waits until `flags` shows in STA; the device time it took, in ns.
uint64_t wait_for(uint32_t flags, uint64_t limit_ns = 1000000000ULL) {
    const uint64_t start = sim::clock_now_ns();
    while(!(vora_hal_reg_read(&regs()->STA) & flags)) {
        // UINT64_MAX marks a wait past limit_ns, 1 s of device time by default.
        if(sim::clock_now_ns() - start > limit_ns) return UINT64_MAX;
        sim::clock_busy_step(100);
    }
    return sim::clock_now_ns() - start;
}

// The host runs on its kernel clock once its bus clock is on.
void host_on(uint32_t clkcr) {
    // POWER is written last; before it card_clock_hz is 0 and a command would be counted but never
    // flagged.
    vora_hal_bus_enable(VoraHalBusSDMMC1);
    vora_hal_reg_write(&regs()->CLKCR, clkcr);
    vora_hal_reg_write(&regs()->POWER, SDMMC_POWER_PWRCTRL_ON);
}

// No card, so every command with a response times out. At CLKDIV 200 the card clock is 400 kHz,
// 2.5 us a clock: CMD0 takes 48 clocks, 120 us, and CMD8 48 + 64 clocks, 280 us.
TEST(SdmmcModel, CommandsTakeTheirBitsOnTheCardClockAndAnEmptySlotTimesOut) {
    uint64_t sent_ns = 0, timeout_ns = 0;
    uint32_t idle = 0, no_answer = 0;
    host::testing::run_on_board([&] {
        // The card pins are not needed without a card: nothing answers anyway.
        host_on(200); // 160 MHz / 400: 400 kHz
        uint64_t start = sim::clock_now_ns();
        idle = command(0, 0, SDMMC_CMD_WAITRESP_NONE);
        sent_ns = sim::clock_now_ns() - start;
        start = sim::clock_now_ns();
        no_answer = command(8, 0x1AA, SDMMC_CMD_WAITRESP_SHORT);
        timeout_ns = sim::clock_now_ns() - start;
    });
    EXPECT_EQ(idle, SDMMC_STA_CMDSENT);
    EXPECT_EQ(no_answer, SDMMC_STA_CTIMEOUT);
    EXPECT_NEAR((double)sent_ns, 48 * 2500.0, 500.0); // 48 bits at 2.5 us
    EXPECT_NEAR((double)timeout_ns, (48 + 64) * 2500.0, 500.0);
}

TEST(SdmmcModel, AnSdCardAnswersItsInterfaceConditionWithTheResponseTimed) {
    Slot slot(host::SdmmcCardKind::Sdhc);
    uint32_t flags = 0, response = 0, respcmd = 0;
    uint64_t took_ns = 0;
    host::testing::run_on_board([&] {
        // With a card in the slot, CK and CMD must be in alternate-function mode or the card never
        // hears a command.
        const GpioPin* pins[] = {&gpio_sd_card_ck, &gpio_sd_card_cmd};
        for(const GpioPin* pin : pins) vora_hal_gpio_init_ex(pin, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedMedium, 12);
        host_on(2); // 40 MHz
        command(0, 0, SDMMC_CMD_WAITRESP_NONE);
        const uint64_t start = sim::clock_now_ns();
        // At 40 MHz (25 ns a clock) CMD8 takes 48 + 8 + 48 = 104 clocks, 2600 ns, and RESP1 echoes
        // the argument 0x1AA.
        flags = command(8, 0x1AA, SDMMC_CMD_WAITRESP_SHORT);
        took_ns = sim::clock_now_ns() - start;
        response = vora_hal_reg_read(&regs()->RESP1);
        respcmd = vora_hal_reg_read(&regs()->RESPCMD);
    });
    EXPECT_EQ(flags, SDMMC_STA_CMDREND);
    EXPECT_EQ(response, 0x1AAu);
    EXPECT_EQ(respcmd, 8u);
    EXPECT_NEAR((double)took_ns, (48 + 8 + 48) * 25.0, 150.0);
}

// The EXT_CSD of an eMMC through the FIFO: with flow control the card waits
// for the reader; without it, a reader that does not keep up loses data.
TEST(SdmmcModel, TheFifoHoldsTheCardWithFlowControlAndOverrunsWithout) {
    // An 8 GiB eMMC: its EXT_CSD sector count must read 8 GiB / 512 = 16777216.
    Slot slot(host::SdmmcCardKind::MmcHighCapacity, 8ULL << 30);
    uint32_t overrun = 0, stalled_sta = 0, end_sta = 0;
    uint32_t words = 0;
    uint8_t ext_csd[512] = {};
    host::testing::run_on_board([&] {
        ASSERT_TRUE(vora_hal_sdmmc_init_card());
        // Pass 0 runs without flow control, pass 1 with it, on the same card.
        for(int flow = 0; flow < 2; flow++) {
            vora_hal_reg_modify(&regs()->CLKCR, SDMMC_CLKCR_HWFC_EN, flow ? SDMMC_CLKCR_HWFC_EN : 0U);
            vora_hal_reg_write(&regs()->DTIMER, 5000000);
            vora_hal_reg_write(&regs()->DLEN, 512);
            // DTEN with DTDIR arms a 512-byte read (block size 2^9) before CMD8 is sent, so the
            // card's reply starts the data path.
            vora_hal_reg_write(&regs()->DCTRL, SDMMC_DCTRL_DTEN | SDMMC_DCTRL_DTDIR | (9U << 4));
            EXPECT_EQ(command(8, 1U << 16, SDMMC_CMD_WAITRESP_SHORT), SDMMC_STA_CMDREND);
            if(!flow) {
                // Nobody reads: the FIFO fills and the next bytes have nowhere to go.
                EXPECT_NE(wait_for(SDMMC_STA_RXOVERR | SDMMC_STA_DATAEND), UINT64_MAX);
                overrun = vora_hal_reg_read(&regs()->STA) & (SDMMC_STA_RXOVERR | SDMMC_STA_DATAEND);
                // FIFORST drops what the overrun left, and writing 0 leaves DTEN low so the next
                // pass's write is a rising edge.
                vora_hal_reg_write(&regs()->DCTRL, SDMMC_DCTRL_FIFORST);
                vora_hal_reg_write(&regs()->DCTRL, 0);
                continue;
            }
            for(int i = 0; i < 5000; i++) vora_hal_cpu_get_cycle_count(); // 5 ms: far longer than the block takes
            // The card has stalled: FIFO full, with neither data end nor overrun yet.
            stalled_sta = vora_hal_reg_read(&regs()->STA);
            // Drains 128 words, one 512-byte block, stepping the clock only while the FIFO is
            // empty.
            while(words < 128) {
                const uint32_t sta = vora_hal_reg_read(&regs()->STA);
                if(!(sta & SDMMC_STA_RXFIFOE)) {
                    const uint32_t word = vora_hal_reg_read(&regs()->FIFO[0]);
                    memcpy(ext_csd + 4 * words++, &word, 4);
                } else if(sta & SDMMC_STA_DATAEND) {
                    break;
                } else {
                    sim::clock_busy_step(100);
                }
            }
            EXPECT_NE(wait_for(SDMMC_STA_DATAEND), UINT64_MAX);
            end_sta = vora_hal_reg_read(&regs()->STA);
        }
    });
    EXPECT_EQ(overrun, SDMMC_STA_RXOVERR);
    EXPECT_TRUE(stalled_sta & SDMMC_STA_RXFIFOF);
    EXPECT_FALSE(stalled_sta & (SDMMC_STA_DATAEND | SDMMC_STA_RXOVERR));
    EXPECT_EQ(words, 128u);
    EXPECT_TRUE(end_sta & SDMMC_STA_DATAEND);
    EXPECT_FALSE(end_sta & SDMMC_STA_RXOVERR);
    // EXT_CSD bytes 212 to 215 hold the sector count, little-endian.
    const uint32_t sectors = ext_csd[212] | ext_csd[213] << 8 | ext_csd[214] << 16 | (uint32_t)ext_csd[215] << 24;
    EXPECT_EQ(sectors, 16777216u);
    EXPECT_EQ(ext_csd[183], 5) << "4-bit dual data rate after the bring-up";
}

TEST(SdmmcModel, TheDataTimerRunsOutOnTheCardClockWhenNoDataComes) {
    Slot slot(host::SdmmcCardKind::Sdhc);
    uint64_t took_ns = 0;
    uint32_t card_hz = 0;
    host::testing::run_on_board([&] {
        ASSERT_TRUE(vora_hal_sdmmc_init_card());
        card_hz = host::SdmmcHostModel::instance().card_clock_hz();
        // No command follows: only the armed data timer runs, so DTIMEOUT comes after 40000 /
        // card_hz seconds, 1 ms at 40 MHz.
        vora_hal_reg_write(&regs()->DTIMER, 40000);
        vora_hal_reg_write(&regs()->DLEN, 512);
        vora_hal_reg_write(&regs()->DCTRL, SDMMC_DCTRL_DTEN | SDMMC_DCTRL_DTDIR | (9U << 4));
        const uint64_t start = sim::clock_now_ns();
        took_ns = wait_for(SDMMC_STA_DTIMEOUT);
        took_ns = took_ns == UINT64_MAX ? took_ns : sim::clock_now_ns() - start;
    });
    ASSERT_NE(card_hz, 0u);
    EXPECT_NEAR((double)took_ns, 40000.0 * 1e9 / card_hz, 1000.0);
}

TEST(SdmmcModel, ABusWidthTheCardDoesNotUseGarblesTheBlock) {
    Slot slot(host::SdmmcCardKind::Sdhc);
    uint32_t sta = 0;
    host::testing::run_on_board([&] {
        ASSERT_TRUE(vora_hal_sdmmc_init_card());
        // The card keeps the width the driver set at bring-up; a host width that differs makes the
        // block fail its CRC.
        vora_hal_reg_modify(&regs()->CLKCR, SDMMC_CLKCR_WIDBUS_Msk, SDMMC_CLKCR_WIDBUS_1);
        alignas(4) static uint8_t block[512];
        vora_hal_reg_write(&regs()->DTIMER, 5000000);
        vora_hal_reg_write(&regs()->DLEN, 512);
        // No DTEN: CMDTRANS on the command starts the data path, and the block goes through the
        // internal DMA.
        vora_hal_reg_write(&regs()->DCTRL, SDMMC_DCTRL_DTDIR | (9U << 4));
        vora_hal_reg_write_address(&regs()->IDMABASE, block);
        vora_hal_reg_write(&regs()->IDMACTRL, SDMMC_IDMACTRL_IDMAEN);
        command(17, 0, SDMMC_CMD_WAITRESP_SHORT, SDMMC_CMD_CMDTRANS);
        wait_for(SDMMC_STA_DCRCFAIL | SDMMC_STA_DATAEND);
        sta = vora_hal_reg_read(&regs()->STA);
    });
    EXPECT_TRUE(sta & SDMMC_STA_DCRCFAIL);
    EXPECT_FALSE(sta & SDMMC_STA_DATAEND);
}

// A card takes data above 25 MHz only once switched to high speed: the
// driver switches a card that offers it and clocks one that does not at
// default speed; forcing the faster clock on that one garbles its blocks.
TEST(SdmmcModel, ACardClockedAboveItsTimingsRatingGarblesTheBlock) {
    for(const bool offers_high_speed : {true, false}) {
        // Slot prepares the folder; its default card is swapped for one with the chosen high-speed
        // option on the same image path.
        Slot slot(host::SdmmcCardKind::Sdhc);
        host::sdmmc_card_remove();
        host::SdmmcCardOptions options;
        options.kind = host::SdmmcCardKind::Sdhc;
        options.capacity = 64ULL << 20;
        options.image_path = slot.folder / "card.img";
        options.high_speed = offers_high_speed;
        ASSERT_TRUE(host::sdmmc_card_insert(options));
        uint32_t driver_hz = 0, forced_sta = 0;
        VoraHalSdInfo info{};
        host::testing::run_on_board([&] {
            ASSERT_TRUE(vora_hal_sdmmc_init_card());
            vora_hal_sdmmc_get_card_info(&info);
            driver_hz = host::SdmmcHostModel::instance().card_clock_hz();
            alignas(4) static uint8_t block[512];
            EXPECT_TRUE(vora_hal_sdmmc_read_blocks(block, 0, 1, 1000)) << "at the driver's clock";
            // 160 MHz / (2 x 2): 40 MHz.
            vora_hal_reg_modify(&regs()->CLKCR, SDMMC_CLKCR_CLKDIV_Msk, 2);
            vora_hal_reg_write(&regs()->DTIMER, 5000000);
            vora_hal_reg_write(&regs()->DLEN, 512);
            vora_hal_reg_write(&regs()->DCTRL, SDMMC_DCTRL_DTDIR | (9U << 4));
            vora_hal_reg_write_address(&regs()->IDMABASE, block);
            vora_hal_reg_write(&regs()->IDMACTRL, SDMMC_IDMACTRL_IDMAEN);
            // A read at 40 MHz: only a card switched to high speed is rated for it; the other
            // card's block fails its CRC instead of ending.
            command(17, 0, SDMMC_CMD_WAITRESP_SHORT, SDMMC_CMD_CMDTRANS);
            wait_for(SDMMC_STA_DCRCFAIL | SDMMC_STA_DATAEND);
            forced_sta = vora_hal_reg_read(&regs()->STA);
        });
        SCOPED_TRACE(offers_high_speed ? "offers high speed" : "default speed only");
        EXPECT_EQ(info.speed, offers_high_speed ? VoraHalSdSpeedHigh : VoraHalSdSpeedNormal);
        // The driver's clock stays within the card's rating yet above half of it.
        EXPECT_LE(driver_hz, offers_high_speed ? 50000000u : 25000000u);
        EXPECT_GT(driver_hz, 12500000u) << "as fast as the timing allows";
        EXPECT_EQ((forced_sta & SDMMC_STA_DATAEND) != 0, offers_high_speed);
        EXPECT_EQ((forced_sta & SDMMC_STA_DCRCFAIL) != 0, !offers_high_speed);
    }
}

TEST(SdmmcModel, TheInternalDmaFillsMemoryAndTheUnmaskedDataEndInterrupts) {
    Slot slot(host::SdmmcCardKind::Sdhc);
    // Statics, since the handler is a captureless lambda and cannot reach locals.
    static int interrupts = 0;
    static uint32_t sta_in_handler = 0;
    alignas(4) static uint8_t blocks[1024];
    host::testing::run_on_board([&] {
        ASSERT_TRUE(vora_hal_sdmmc_init_card());
        // Writes 0x3C over blocks 20 and 21 through the driver, then reads them back by hand
        // below.
        ASSERT_TRUE(vora_hal_sdmmc_write_blocks(std::vector<uint8_t>(1024, 0x3C).data(), 20, 2, 1000));
        vora_hal_interrupt_set_isr(VoraHalInterruptIdSdMmc1, [](void*) {
            interrupts++;
            sta_in_handler = vora_hal_reg_read(&regs()->STA);
            // Masking everything in the handler keeps later flags from raising the interrupt
            // again, so exactly one is expected.
            vora_hal_reg_write(&regs()->MASK, 0);
        }, nullptr);
        vora_hal_reg_write(&regs()->DTIMER, 5000000);
        vora_hal_reg_write(&regs()->DLEN, 1024);
        vora_hal_reg_write(&regs()->DCTRL, SDMMC_DCTRL_DTDIR | (9U << 4));
        vora_hal_reg_write_address(&regs()->IDMABASE, blocks);
        vora_hal_reg_write(&regs()->IDMACTRL, SDMMC_IDMACTRL_IDMAEN);
        command(18, 20, SDMMC_CMD_WAITRESP_SHORT, SDMMC_CMD_CMDTRANS);
        // DATAEND alone is unmasked, and only after the command, so the command's CMDREND does not
        // interrupt.
        vora_hal_reg_write(&regs()->MASK, SDMMC_STA_DATAEND);
        wait_for(SDMMC_STA_DATAEND);
        sim::clock_busy_step(1000);
        vora_hal_reg_read(&regs()->STA); // the interrupt is taken at a register access
        // CMD12 with CMDSTOP ends the multi-block read on the card; the data path has already
        // ended.
        command(12, 0, SDMMC_CMD_WAITRESP_SHORT, SDMMC_CMD_CMDSTOP);
        vora_hal_interrupt_set_isr(VoraHalInterruptIdSdMmc1, nullptr, nullptr);
    });
    EXPECT_EQ(interrupts, 1);
    EXPECT_TRUE(sta_in_handler & SDMMC_STA_DATAEND);
    EXPECT_EQ(std::vector<uint8_t>(blocks, blocks + 1024), std::vector<uint8_t>(1024, 0x3C));
}

TEST(SdmmcModel, ASixteenGibibyteImageIsSparse) {
    Slot slot(host::SdmmcCardKind::Sdhc, 16ULL << 30);
    host::testing::run_on_board([&] {
        ASSERT_TRUE(vora_hal_sdmmc_init_card());
        // The last 8 sectors of 16 GiB: 33554424 + 8 = 33554432 = 16 GiB / 512.
        ASSERT_TRUE(vora_hal_sdmmc_write_blocks(std::vector<uint8_t>(4096, 1).data(), 33554424, 8, 1000));
    });
    struct stat info {};
    ASSERT_EQ(stat((slot.folder / "card.img").c_str(), &info), 0);
    EXPECT_EQ((uint64_t)info.st_size, 16ULL << 30);
    // st_blocks counts 512-byte units: the image reports its full 16 GiB size yet has under 1 MiB
    // allocated.
    EXPECT_LT((uint64_t)info.st_blocks * 512, 1ULL << 20);
}

// A power cut while the card programs a block of a multi-block write: the
// blocks before it hold the new data, the blocks after it the old, and the
// block under way is old, new or torn (its first half new) as the card's
// option says.
TEST(SdmmcModel, APowerCutLeavesTheBlockUnderWayOldNewOrTorn) {
    struct Case {
        host::SdmmcCutBlock block;
        size_t new_bytes; // of the block under way
    };
    for(const Case& c : {Case{host::SdmmcCutBlock::Old, 0}, Case{host::SdmmcCutBlock::New, 512},
            Case{host::SdmmcCutBlock::Torn, 256}}) {
        SCOPED_TRACE(c.new_bytes);
        const auto folder = std::filesystem::temp_directory_path() / ("sdmmc_cut_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        host::testing::RunOptions options;
        options.card.emplace();
        options.card->capacity = 64ULL << 20;
        options.card->image_path = (folder / "card.img").string();
        options.card->cut_block = c.block;
        options.board.state_dir = folder.string();
        // The cut falls while the third of the four blocks is being programmed.
        options.board.power_cut.at_operation = 3; // the third block written
        const auto run = host::testing::run_on_board([] {
            ASSERT_TRUE(vora_hal_sdmmc_init_card());
            // Static: the cut ends the run inside the write, leaving this stack.
            alignas(4) static uint8_t blocks[4 * 512];
            memset(blocks, 0xAB, sizeof(blocks));
            vora_hal_sdmmc_write_blocks(blocks, 100, 4, 1000);
        }, options);
        // The card leaves the slot before its image is read back from the file.
        host::sdmmc_card_remove();
        EXPECT_EQ(run.reason, host::StopReason::PowerOff);
        // Blocks 100 and 101 hold 0xAB, block 102 its first new_bytes bytes (0, 512 or 256), and
        // the rest stays zero.
        std::vector<uint8_t> want(4 * 512, 0);
        std::fill_n(want.begin(), 2 * 512 + c.new_bytes, 0xAB);
        std::vector<uint8_t> got(4 * 512);
        FILE* image = fopen((folder / "card.img").c_str(), "rb");
        ASSERT_NE(image, nullptr);
        fseek(image, 100 * 512, SEEK_SET);
        EXPECT_EQ(fread(got.data(), 1, got.size(), image), got.size());
        fclose(image);
        EXPECT_EQ(got, want);
        std::filesystem::remove_all(folder);
    }
}

} // namespace
