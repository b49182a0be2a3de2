// Block transfers through the card driver: what lands in the card's image,
// buffers of any alignment, range checks, and how failures end.
#include <gtest/gtest.h>

#include <cstring>

#include "sdmmc_test_support.h"
#include "testing/board_fixture.h"
#include "vora/core/kernel.h"

using namespace sdmmc_test;

namespace {

// Runs the card driver's block read and write calls against an emulated card and checks their
// results against the card's image, the host model's command counters and the console text. Each
// test builds a CardSlot first, then makes the driver calls inside run(), whose result carries the
// console output. card_of fills in only the kind and the capacity; the 64 MiB default gives 131072
// blocks of 512 bytes. Parameterised round trips cover card kinds, buffer offsets of 0 to 3 bytes
// and a range of addresses. The plain tests cover the block-by-block path, range checks, DMA
// time-outs, injected faults, a card left busy, runs across resets and requests longer than 65535
// blocks.
host::SdmmcCardOptions card_of(host::SdmmcCardKind kind, uint64_t capacity = 64ULL << 20) {
    host::SdmmcCardOptions options;
    options.kind = kind;
    options.capacity = capacity;
    return options;
}

// One round-trip case. name becomes the generated test's suffix. misalignment is added to a
// 4-byte-aligned address, so 0 gives an aligned buffer and 1 to 3 give odd ones. address and count
// are in 512-byte blocks.
struct RoundTrip {
    const char* name;
    host::SdmmcCardKind kind;
    size_t misalignment; // of the caller's buffer
    uint32_t address;
    uint32_t count;
};

// Every entry keeps address + count inside the default 131072-block card and leaves at least one
// block after the range, which the second test reads back. For example, SdhcOffByTwo ends at block
// 131071, the card's last block.
const RoundTrip kRoundTrips[] = {
    {"SdscAligned", host::SdmmcCardKind::SdscV2, 0, 3, 37},
    {"SdscOdd", host::SdmmcCardKind::SdscV2, 1, 100, 9},
    {"SdhcAligned", host::SdmmcCardKind::Sdhc, 0, 70000, 128},
    {"SdhcOffByTwo", host::SdmmcCardKind::Sdhc, 2, 131070, 1}, // the last block but one
    {"SdhcOffByThree", host::SdmmcCardKind::Sdhc, 3, 5, 17},
    {"EmmcAligned", host::SdmmcCardKind::MmcHighCapacity, 0, 12345, 64},
    {"EmmcOdd", host::SdmmcCardKind::MmcHighCapacity, 1, 8, 3},
    {"EmmcLowCapacityOdd", host::SdmmcCardKind::MmcLowCapacity, 3, 77, 5},
};

class Transfer : public ::testing::TestWithParam<RoundTrip> {};

// What the driver writes is what the image holds, and what the image holds
// is what the driver reads, with the bytes around the caller's buffer left
// alone.
TEST_P(Transfer, ImageAndDriverAgreeBothWays) {
    const RoundTrip& t = GetParam();
    CardSlot slot(card_of(t.kind));
    // The count is widened to size_t before multiplying, so count 128 gives 65536 bytes.
    const size_t size = (size_t)t.count * 512;
    // The two patterns come from different second arguments, so the memcmp at the end can tell the
    // image's data from what the driver wrote.
    const std::vector<uint8_t> outgoing = pattern(size, t.address);
    const std::vector<uint8_t> incoming = pattern(size, t.address + 1);
    const uint64_t offset = (uint64_t)t.address * 512;
    constexpr size_t kGuard = 16;
    // The area holds the transfer, 16 guard bytes on each side and 4 spare bytes for the rounding
    // below, all filled with 0xA5.
    std::vector<uint8_t> area(size + 2 * kGuard + 4, 0xA5);
    // data() + 19 is rounded down to a multiple of 4 and the misalignment is added. The buffer
    // therefore starts 16 to 22 bytes into the area and leaves 14 to 20 guard bytes after it. For
    // example, data() at 0x1001 gives 0x1014, and with misalignment 3 the buffer starts at 0x1017,
    // 22 bytes in.
    uint8_t* buffer = (uint8_t*)(((uintptr_t)area.data() + kGuard + 3) & ~(uintptr_t)3) + t.misalignment;

    bool wrote = false, read = false, alive = false;
    auto result = run([&] {
        memcpy(buffer, outgoing.data(), size);
        wrote = vora_hal_sdmmc_write_blocks(buffer, t.address, t.count, 10000);
        // The buffer is cleared so the memcmp below can only pass if the read filled it.
        memset(buffer, 0, size);
        // The image is replaced between the write and the read, so the read has to fetch the
        // image's current bytes rather than return the written ones.
        slot.write_image(offset, incoming);
        read = vora_hal_sdmmc_read_blocks(buffer, t.address, t.count, 10000);
        alive = vora_hal_sd_alive();
    });
    EXPECT_TRUE(wrote) << result.console;
    EXPECT_TRUE(read);
    EXPECT_TRUE(alive);
    // The driver's write reached the image before the host overwrote it.
    EXPECT_EQ(host::sdmmc_card()->blocks_written(), t.count);
    EXPECT_EQ(memcmp(buffer, incoming.data(), size), 0);
    // ASSERT stops at the first changed guard byte instead of reporting every one of them.
    for(uint8_t* p = area.data(); p < buffer; p++) ASSERT_EQ(*p, 0xA5);
    for(uint8_t* p = buffer + size; p < area.data() + area.size(); p++) ASSERT_EQ(*p, 0xA5);
}

TEST_P(Transfer, WrittenBlocksLandInTheImageAtTheirPlace) {
    const RoundTrip& t = GetParam();
    CardSlot slot(card_of(t.kind));
    const size_t size = (size_t)t.count * 512;
    const std::vector<uint8_t> outgoing = pattern(size, t.address + 7);
    std::vector<uint8_t> area(size + 8);
    // The rounded address lies 0 to 3 bytes into the area and the misalignment adds up to 3 more,
    // so the 8 spare bytes always hold the buffer.
    uint8_t* buffer = (uint8_t*)(((uintptr_t)area.data() + 3) & ~(uintptr_t)3) + t.misalignment;
    memcpy(buffer, outgoing.data(), size);
    bool wrote = false;
    run([&] { wrote = vora_hal_sdmmc_write_blocks(buffer, t.address, t.count, 10000); });
    ASSERT_TRUE(wrote);
    // The image is addressed in bytes, at block address times 512, for every card kind in the
    // table.
    EXPECT_EQ(slot.image_bytes((uint64_t)t.address * 512, size), outgoing);
    // The neighbours stay blank.
    EXPECT_EQ(slot.image_bytes((uint64_t)(t.address + t.count) * 512, 512), std::vector<uint8_t>(512, 0));
}

// Generated names look like Cards/Transfer.ImageAndDriverAgreeBothWays/SdscOdd.
INSTANTIATE_TEST_SUITE_P(Cards, Transfer, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

// Image blocks 40 to 44 are preloaded. The same 5 blocks are then read into a 4-byte-aligned
// buffer and into one offset by 1 byte, each in its own area.
TEST(Transfer, AnOddBufferGoesBlockByBlockWithTheSameResult) {
    CardSlot slot(card_of(host::SdmmcCardKind::Sdhc));
    slot.write_image(40 * 512, pattern(5 * 512, 40));
    std::vector<uint8_t> aligned_area(5 * 512 + 8), odd_area(5 * 512 + 8);
    uint8_t* aligned = (uint8_t*)(((uintptr_t)aligned_area.data() + 3) & ~(uintptr_t)3);
    uint8_t* odd = (uint8_t*)(((uintptr_t)odd_area.data() + 3) & ~(uintptr_t)3) + 1;
    uint32_t multi = 0, single = 0;
    run([&] {
        auto& model = host::SdmmcHostModel::instance();
        ASSERT_TRUE(vora_hal_sdmmc_read_blocks(aligned, 40, 5, 1000));
        // This uses the absolute CMD18 (READ_MULTIPLE_BLOCK) count, so it also asserts that
        // nothing earlier in the run sent CMD18.
        multi = model.commands_sent(18);
        // The CMD17 (READ_SINGLE_BLOCK) count is taken as a difference, so single-block commands
        // sent before the odd read are not counted.
        const uint32_t before = model.commands_sent(17);
        ASSERT_TRUE(vora_hal_sdmmc_read_blocks(odd, 40, 5, 1000));
        single = model.commands_sent(17) - before;
    });
    EXPECT_EQ(memcmp(aligned, odd, 5 * 512), 0);
    EXPECT_EQ(memcmp(aligned, pattern(5 * 512, 40).data(), 5 * 512), 0);
    EXPECT_EQ(multi, 1u) << "an aligned buffer takes one multi-block command";
    EXPECT_EQ(single, 5u) << "an odd buffer takes one command per block";
}

// A 16 MiB card has blocks 0 to 32767. Each case reads into a fresh run and checks the result,
// liveness, the commands sent, the console line and, for count 0, the buffer.
TEST(Transfer, NothingToMoveTouchesNothingAndOutOfRangeKeepsTheCardAlive) {
    CardSlot slot(card_of(host::SdmmcCardKind::Sdhc, 16ULL << 20)); // 32768 blocks
    struct Case {
        uint32_t address;
        uint32_t count;
        bool ok;
    };
    // {32767, 1} is the last block and is accepted, while {32767, 2} and {32768, 1} run past the
    // end. The wrapping case expects a rejection even though its wrapped end, 0x10, lies inside
    // the card.
    const Case cases[] = {
        {5, 0, true},
        {32767, 1, true},
        {32767, 2, false},
        {32768, 1, false},
        {0xFFFFFFF0U, 0x20, false}, // wraps to 0x10 in 32 bits
        {0xFFFFFFFFU, 1, false},
    };
    for(const Case& c : cases) {
        // ok starts opposite to the expected value, so a call that never ran still fails the
        // check.
        bool ok = !c.ok, alive = false;
        uint32_t commands = 0;
        // The buffer holds 2 blocks, enough for every case expected to succeed. It is aligned so
        // an accepted request goes through the multi-block path.
        alignas(4) static uint8_t block[1024];
        // The buffer is refilled on each pass, so the count-0 check sees this pass's 0x5A and not
        // an earlier pass's data.
        memset(block, 0x5A, sizeof(block));
        auto result = run([&] {
            auto& model = host::SdmmcHostModel::instance();
            // CMD17 and CMD18 are summed, so the check counts a transfer whichever read command
            // the driver picks.
            const uint32_t before = model.commands_sent(17) + model.commands_sent(18);
            ok = vora_hal_sdmmc_read_blocks(block, c.address, c.count, 1000);
            commands = model.commands_sent(17) + model.commands_sent(18) - before;
            alive = vora_hal_sd_alive();
        });
        EXPECT_EQ(ok, c.ok) << c.address << "+" << c.count;
        EXPECT_TRUE(alive) << c.address << "+" << c.count;
        // A valid request with blocks takes exactly one command; count 0 and rejected requests
        // send none.
        EXPECT_EQ(commands, c.ok ? (c.count ? 1u : 0u) : 0u) << c.address << "+" << c.count;
        // Each rejection logs the range message exactly once; accepted requests never do.
        EXPECT_EQ(count(result.console, "Address out of range"), c.ok ? 0u : 1u);
        if(c.count == 0) {
            EXPECT_EQ(block[0], 0x5A);
        }
    }
}

TEST(Transfer, ADmaTimeoutStopsTheTransferAndMarksTheCardDead) {
    host::SdmmcCardOptions options = card_of(host::SdmmcCardKind::Sdhc);
    // 128 blocks at 300 µs each take about 38.4 ms, far longer than the 5 ms allowed below.
    options.read_gap_us = 300; // 128 blocks take about 40 ms
    CardSlot slot(options);
    slot.write_image(0, pattern(128 * 512, 3));
    std::vector<uint8_t> buffer(128 * 512, 0x11);
    std::vector<uint8_t> at_return;
    bool ok = true, alive = true, again = false;
    auto result = run([&] {
        // The 5 ms time-out expires partway through the transfer.
        ok = vora_hal_sdmmc_read_blocks(buffer.data(), 0, 128, 5);
        alive = vora_hal_sd_alive();
        // The buffer is snapshotted at return and compared after 100 ms. Any DMA still running
        // would have changed it in between.
        at_return = buffer;
        vora_delay_ms(100); // long enough for the whole transfer to have run
        EXPECT_EQ(buffer, at_return) << "the DMA went on writing after the call returned";
        // The card still answers, and the next transfer installs its handler again.
        again = vora_hal_sdmmc_read_blocks(buffer.data(), 0, 128, 1000);
    });
    // The timed-out call fails and marks the card dead, yet the next call with a 1000 ms limit
    // succeeds and fills the buffer from the image.
    EXPECT_FALSE(ok);
    EXPECT_FALSE(alive);
    EXPECT_TRUE(again);
    EXPECT_EQ(buffer, pattern(128 * 512, 3));
    // The message prints the block address in hex, here 0.
    EXPECT_EQ(count(result.console, "DMA operation timeout for 128 blocks at 0x00000000"), 1u) << result.console;
}

TEST(Transfer, WithTheKernelEventFlagTransfersAndTimeOutsWorkAlike) {
    host::SdmmcCardOptions options = card_of(host::SdmmcCardKind::Sdhc);
    options.read_gap_us = 300;
    CardSlot slot(options);
    slot.write_image(512 * 9, pattern(512 * 64, 9));
    std::vector<uint8_t> buffer(64 * 512);
    bool ok = false, timed_out = true;
    auto result = run([&] {
        // The run's second argument is false. The lambda itself initialises the driver with true
        // and brings up the card before any transfer.
        vora_hal_sdmmc_init(true);
        ASSERT_TRUE(vora_hal_sdmmc_init_card());
        // 64 blocks at 300 µs take about 19.2 ms: within the 1000 ms limit here, but not within
        // the 2 ms limit on the next line.
        ok = vora_hal_sdmmc_read_blocks(buffer.data(), 9, 64, 1000);
        timed_out = !vora_hal_sdmmc_read_blocks(buffer.data(), 9, 64, 2);
    }, false);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(timed_out);
    // Block 9 appears in the message as 0x00000009.
    EXPECT_EQ(count(result.console, "DMA operation timeout for 64 blocks at 0x00000009"), 1u) << result.console;
}

// One injected failure. name also names the test, write chooses between a write and a read, and
// count is the block count. inject changes the card's faults before the transfer, and line must
// appear exactly once in the console.
struct Fault {
    const char* name;
    bool write;
    uint32_t count;
    std::function<void(host::SdmmcCard&)> inject;
    const char* line;
};

class Faults : public ::testing::TestWithParam<Fault> {};

TEST_P(Faults, FailTheTransferWithTheirErrorAndMarkTheCardDead) {
    const Fault& f = GetParam();
    host::SdmmcCardOptions options = card_of(host::SdmmcCardKind::Sdhc);
    // Only the case named WriteProtected gets a write-protected card, selected by comparing the
    // name.
    options.write_protected = std::string(f.name) == "WriteProtected";
    CardSlot slot(options);
    // The same buffer serves as the source of a write and the destination of a read.
    std::vector<uint8_t> buffer = pattern(f.count * 512, 1);
    bool ok = true, alive = true;
    auto result = run([&] {
        // Faults are injected inside the run, on the card that the slot set up.
        f.inject(*host::sdmmc_card());
        // Every case transfers from block 16, which is why each expected message shows 0x00000010.
        ok = f.write ? vora_hal_sdmmc_write_blocks(buffer.data(), 16, f.count, 10000) :
                       vora_hal_sdmmc_read_blocks(buffer.data(), 16, f.count, 10000);
        alive = vora_hal_sd_alive();
    });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(alive);
    EXPECT_EQ(count(result.console, f.line), 1u) << result.console;
    // Block 17 lies inside every write case's range (16 to 19, or 16 to 17) and is also the block
    // the CRC cases break.
    if(f.write) {
        // Nothing of a refused or broken block reached the image.
        EXPECT_EQ(slot.image_bytes(17 * 512, 512), std::vector<uint8_t>(512, 0));
    }
}

// CommandCrc breaks command 18, the multi-block read that a 3-block read issues. The other cases
// fail in the data phase, in the write call or in the read call.
const Fault kFaults[] = {
    {"BlockCrcOnRead", false, 4, [](host::SdmmcCard& c) { c.faults().crc_error_block = 17; },
     "DMA operation error 0x00000002 for 4 blocks at 0x00000010"},
    {"BlockCrcOnWrite", true, 4, [](host::SdmmcCard& c) { c.faults().crc_error_block = 17; },
     "DMA operation error 0x00000002 for 4 blocks at 0x00000010"},
    {"DataTimeout", false, 2, [](host::SdmmcCard& c) { c.faults().data_timeout = true; },
     "DMA operation error 0x00000008 for 2 blocks at 0x00000010"},
    {"WriteDataTimeout", true, 2, [](host::SdmmcCard& c) { c.faults().data_timeout = true; },
     "DMA operation error 0x00000008 for 2 blocks at 0x00000010"},
    {"WriteProtected", true, 2, [](host::SdmmcCard&) {}, "sdmmc_write_blocks_dma failed with error 0x00000400"},
    {"CommandCrc", false, 3, [](host::SdmmcCard& c) { c.faults().crc_error_command = 18; },
     "SDMMC_CmdReadMultiBlock failed with error 0x00000001"},
    {"SilentCard", false, 1, [](host::SdmmcCard& c) { c.faults().silent = true; },
     "sdmmc_read_blocks_dma call failed for 1 blocks at 0x00000010"},
};

INSTANTIATE_TEST_SUITE_P(Cards, Faults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) { return info.param.name; });

// Each pass gets a fresh card and writes one block at address 5 with a 100 ms limit, once with the
// card left busy programming and once without.
TEST(Transfer, ACardStillProgrammingGetsTheCallersTimeInMilliseconds) {
    for(bool stuck : {false, true}) {
        CardSlot slot(card_of(host::SdmmcCardKind::Sdhc));
        const std::vector<uint8_t> data = pattern(512, 5);
        bool ok = false;
        uint64_t took_ms = 0;
        auto result = run([&] {
            host::sdmmc_card()->faults().stuck_programming = stuck;
            const uint64_t start = host::testing::now_ms();
            ok = vora_hal_sdmmc_write_blocks(data.data(), 5, 1, 100);
            took_ms = host::testing::now_ms() - start;
        });
        // Even when the card stays busy, the write reports success and its data is in the image.
        // Only the console line and the elapsed time differ.
        EXPECT_TRUE(ok) << "a card that stays busy is only logged";
        EXPECT_EQ(slot.image_bytes(5 * 512, 512), data);
        const char* line = "sdmmc_wait_for_transfer_state failed after DMA for 1 blocks at 0x00000005";
        EXPECT_EQ(count(result.console, line), stuck ? 1u : 0u) << result.console;
        if(stuck) {
            // A busy card holds the call for the full 100 ms, and under 200 ms, so the limit is
            // counted in milliseconds.
            EXPECT_GE(took_ms, 100u);
            EXPECT_LT(took_ms, 200u);
        } else {
            EXPECT_LT(took_ms, 10u);
        }
    }
}

// The write and the read-back happen in two separate runs on the same slot. The second run reads
// what the first one wrote.
TEST(Transfer, TheImageKeepsItsBlocksAcrossResets) {
    CardSlot slot(card_of(host::SdmmcCardKind::MmcHighCapacity));
    const std::vector<uint8_t> data = pattern(8 * 512, 77);
    run([&] { ASSERT_TRUE(vora_hal_sdmmc_write_blocks(data.data(), 1000, 8, 1000)); });
    std::vector<uint8_t> back(8 * 512);
    run([&] { ASSERT_TRUE(vora_hal_sdmmc_read_blocks(back.data(), 1000, 8, 1000)); });
    EXPECT_EQ(back, data);
}

TEST(Transfer, ARequestBeyondTheDataLengthRegisterGoesInRuns) {
    CardSlot slot(card_of(host::SdmmcCardKind::Sdhc, 64ULL << 20));
    // 65538 blocks, which is 3 more than 65535, must be split; the test expects exactly two CMD18
    // runs.
    constexpr uint32_t kBlocks = 65535 + 3;
    // Blocks 65534 to 65537 are preloaded. If the first run takes 65535 blocks, they straddle the
    // boundary between the runs.
    slot.write_image((uint64_t)65534 * 512, pattern(4 * 512, 65534));
    std::vector<uint8_t> buffer(kBlocks * 512, 0xEE);
    bool ok = false;
    uint32_t runs = 0;
    run([&] {
        ok = vora_hal_sdmmc_read_blocks(buffer.data(), 0, kBlocks, 20000);
        runs = host::SdmmcHostModel::instance().commands_sent(18);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(runs, 2u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 65534 * 512, buffer.end()), pattern(4 * 512, 65534));
    // Block 0 was blank in the image, so 0 replacing the 0xEE fill shows that the first run also
    // landed.
    EXPECT_EQ(buffer[0], 0);
}

} // namespace
