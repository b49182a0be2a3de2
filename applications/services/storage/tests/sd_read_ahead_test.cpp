// Reads in runs: what reaches the card for a sequence of reads and writes,
// and that every read returns the card's own bytes.
#include "services/storage/storages/sd_read_ahead.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kCardBlocks = 1000;
static_assert(kSdReadAheadBlocks > 20 && 1 + 4 * kSdReadAheadBlocks < kCardBlocks - 30, "the cases fit the fake card");

struct FakeCard {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kCardBlocks * kSdReadAheadBlockSize);
    std::vector<std::pair<uint32_t, uint32_t>> reads; // (block, count) as the card saw them
    bool fail = false;

    FakeCard() {
        for(size_t i = 0; i < bytes.size(); i++) bytes[i] = (uint8_t)(i * 7 + i / 512);
    }
    static bool read(uint8_t* buffer, uint32_t block, uint32_t count, void* context) {
        auto* card = (FakeCard*)context;
        card->reads.emplace_back(block, count);
        if(card->fail || block + count > kCardBlocks) return false;
        std::copy_n(&card->bytes[block * kSdReadAheadBlockSize], count * kSdReadAheadBlockSize, buffer);
        return true;
    }
};

struct Step {
    bool write; // a write of the blocks, else a read
    uint32_t block;
    uint32_t count;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<uint32_t, uint32_t>> card_reads;
};

class SdReadAheadTest : public ::testing::TestWithParam<Case> {};

TEST_P(SdReadAheadTest, ReachesTheCardInRunsAndReturnsItsBytes) {
    FakeCard card;
    static SdReadAhead ahead;
    ahead = SdReadAhead{};
    for(const Step& step : GetParam().steps) {
        if(step.write) {
            sd_read_ahead_forget(&ahead, step.block, step.count);
            for(size_t i = 0; i < step.count * kSdReadAheadBlockSize; i++) {
                card.bytes[step.block * kSdReadAheadBlockSize + i] ^= 0xFF;
            }
            continue;
        }
        std::vector<uint8_t> buffer(step.count * kSdReadAheadBlockSize);
        ASSERT_TRUE(sd_read_ahead_read(&ahead, buffer.data(), step.block, step.count, kCardBlocks, FakeCard::read,
                                       &card));
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), &card.bytes[step.block * kSdReadAheadBlockSize]))
            << "read of " << step.count << " at " << step.block;
    }
    EXPECT_EQ(card.reads, GetParam().card_reads);
}

constexpr uint32_t N = kSdReadAheadBlocks;

INSTANTIATE_TEST_SUITE_P(Reads, SdReadAheadTest,
    ::testing::Values(
        // A file read block by block: the second read starts a run, which
        // serves the reads that follow it; the next run starts where it ended.
        Case{"Sequential", {{false, 100, 1}, {false, 101, 1}, {false, 102, 1}, {false, 100 + N, 1}, {false, 101 + N, 1}},
             {{100, 1}, {101, N}, {101 + N, N}}},
        // Reads elsewhere (a FAT sector) between the reads of a file keep
        // its run.
        Case{"Interleaved", {{false, 100, 1}, {false, 101, 1}, {false, 7, 1}, {false, 102, 1}, {false, 101 + N, 1}},
             {{100, 1}, {101, N}, {7, 1}, {101 + N, N}}},
        // Jumps take exactly what they ask for.
        Case{"Random", {{false, 500, 1}, {false, 10, 2}, {false, 300, 1}}, {{500, 1}, {10, 2}, {300, 1}}},
        // A read as large as a run goes straight to the card.
        Case{"Large", {{false, 0, 1}, {false, 1, 2 * N}, {false, 1 + 2 * N, N + 8}},
             {{0, 1}, {1, 2 * N}, {1 + 2 * N, N + 8}}},
        // A write into the blocks held drops them; one beside them does not.
        Case{"Writes", {{false, 100, 1}, {false, 101, 1}, {true, 101 + N, 4}, {false, 102, 1}, {true, 110, 1},
                        {false, 103, 1}, {false, 110, 1}},
             {{100, 1}, {101, N}, {103, N}}},
        // At the card's end the run stops at its last block.
        Case{"CardEnd", {{false, 980, 1}, {false, 981, 1}, {false, 999, 1}}, {{980, 1}, {981, 19}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SdReadAhead, FailedRunHoldsNothing) {
    FakeCard card;
    static SdReadAhead ahead;
    ahead = SdReadAhead{};
    uint8_t buffer[kSdReadAheadBlockSize];
    ASSERT_TRUE(sd_read_ahead_read(&ahead, buffer, 100, 1, kCardBlocks, FakeCard::read, &card));
    card.fail = true;
    EXPECT_FALSE(sd_read_ahead_read(&ahead, buffer, 101, 1, kCardBlocks, FakeCard::read, &card));
    card.fail = false;
    ASSERT_TRUE(sd_read_ahead_read(&ahead, buffer, 102, 1, kCardBlocks, FakeCard::read, &card));
    EXPECT_EQ(card.reads.back(), (std::pair<uint32_t, uint32_t>(102, kSdReadAheadBlocks)));
    EXPECT_TRUE(std::equal(buffer, buffer + sizeof(buffer), &card.bytes[102 * kSdReadAheadBlockSize]));
}

} // namespace
