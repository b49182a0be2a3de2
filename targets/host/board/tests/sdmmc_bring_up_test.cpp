// Bringing up each kind of card: the log lines of the way there, what the
// driver reports of the card, and the bus the host ends up with.
#include <gtest/gtest.h>

#include "sdmmc_test_support.h"

using namespace sdmmc_test;

namespace {

// Capacities below are in bytes, and the block counts expected are capacity / 512.
constexpr uint64_t kMiB = 1024 * 1024, kGiB = 1024 * kMiB;

// Expected results of one card kind, checked after bring-up.
struct Kind {
    const char* name;
    host::SdmmcCardKind kind;
    uint64_t capacity;
    VoraHalSdType type;
    VoraHalSdVersion version;
    // 256 MiB / 512 = 524288. The high-capacity MMC has 8 GiB + 3 blocks, so 16777216 + 3 =
    // 16777219.
    uint32_t blocks;
    const char* finding; // the debug line that names the kind
    uint32_t max_card_hz; // the data clock the card allows
    // 3584 (7 * 512) for byte-addressed cards, 7 for block-addressed ones.
    uint32_t card_address_of_block_7;
};

const Kind kKinds[] = {
    {"SdscV1", host::SdmmcCardKind::SdscV1, 256 * kMiB, VoraHalSdTypeSC, VoraHalSdVersion1, 524288,
     "No response to CMD8, assume SD card v1.x", 25000000, 7 * 512},
    {"SdscV2Of4GiB", host::SdmmcCardKind::SdscV2, 4 * kGiB, VoraHalSdTypeSC, VoraHalSdVersion2, 8388608,
     "Response to CMD8, assume SD card v2.x", 25000000, 7 * 512},
    {"Sdhc", host::SdmmcCardKind::Sdhc, 16 * kGiB, VoraHalSdTypeHCXC, VoraHalSdVersion2, 33554432,
     "Response to CMD8, assume SD card v2.x", 50000000, 7},
    {"MmcLowCapacity", host::SdmmcCardKind::MmcLowCapacity, 512 * kMiB, VoraHalSdTypeMMCLowCapacity,
     VoraHalSdVersion1, 1048576, "Found low capacity MMC", 52000000, 7 * 512},
    {"MmcHighCapacity", host::SdmmcCardKind::MmcHighCapacity, 8 * kGiB + 512 * 3, VoraHalSdTypeMMCHighCapacity,
     VoraHalSdVersion1, 16777219, "Found high capacity MMC", 52000000, 7},
};

class BringUp : public ::testing::TestWithParam<Kind> {};

// run brings the card up before the body, so the body sees a card that is already initialised.
TEST_P(BringUp, ReportsTheCardAndAddressesItsBlocks) {
    const Kind& kind = GetParam();
    host::SdmmcCardOptions options;
    options.kind = kind.kind;
    options.capacity = kind.capacity;
    options.manufacturer_id = 0x27;
    options.oem_id = "PH";
    options.product_name = "SD16G";
    // Revision 0x31 is reported as major 3 and minor 1, one nibble each.
    options.revision = 0x31;
    options.serial = 0xC0FFEE01;
    options.month = 11;
    options.year = 2023;
    CardSlot slot(options);
    ASSERT_TRUE(slot.inserted);

    VoraHalSdInfo info{};
    bool alive = false;
    uint32_t card_hz = 0;
    uint32_t width = 0;
    uint32_t address = 0;
    bool read = false;
    // The capture ends before the model objects are read outside the run, so the clock, width and
    // last argument are taken inside the body.
    auto result = run([&] {
        alive = vora_hal_sd_alive();
        vora_hal_sdmmc_get_card_info(&info);
        card_hz = host::SdmmcHostModel::instance().card_clock_hz();
        width = host::SdmmcHostModel::instance().bus_width();
        alignas(4) static uint8_t block[512];
        read = vora_hal_sdmmc_read_blocks(block, 7, 1, 1000);
        // The argument of the last data command shows whether block 7 was addressed by byte or by
        // block.
        address = host::SdmmcHostModel::instance().last_data_argument();
    });
    EXPECT_TRUE(alive);
    EXPECT_EQ(info.type, kind.type);
    EXPECT_EQ(info.version, kind.version);
    EXPECT_EQ(info.logical_block_count, kind.blocks);
    EXPECT_EQ(info.logical_block_size, 512u);
    EXPECT_EQ(info.manufacturer_id, 0x27);
    EXPECT_STREQ(info.oem_id, "PH");
    EXPECT_STREQ(info.product_name, "SD16G");
    EXPECT_EQ(info.product_revision_major, 3);
    EXPECT_EQ(info.product_revision_minor, 1);
    EXPECT_EQ(info.product_serial_number, 0xC0FFEE01u);
    EXPECT_EQ(info.manufacturing_month, 11);
    EXPECT_EQ(info.manufacturing_year, 2023);
    EXPECT_EQ(count(result.console, kind.finding), 1u) << result.console;
    EXPECT_EQ(width, 4u);
    // The clock must be above 400 kHz, the SD identification clock, so the bus was switched to the
    // data clock.
    EXPECT_GT(card_hz, 400000u);
    EXPECT_LE(card_hz, kind.max_card_hz);
    EXPECT_TRUE(read);
    EXPECT_EQ(address, kind.card_address_of_block_7) << "block or byte addressing";
    const bool sd = kind.type == VoraHalSdTypeSC || kind.type == VoraHalSdTypeHCXC;
    // The driver tries MMC first, so only the two SD kinds log one MMC failure.
    EXPECT_EQ(count(result.console, "MMC init failed, trying SD card"), sd ? 1u : 0u);
    EXPECT_EQ(count(result.console, "SD card init failed"), 0u) << result.console;
}

INSTANTIATE_TEST_SUITE_P(Cards, BringUp, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return info.param.name; });

// Capacity alone gives normal or high speed. A UHS grade of 1 is reported as ultra-high while the
// clock still stays at 50 MHz or below.
TEST(BringUp, SpeedFollowsTheCapacityAndTheUhsGrade) {
    struct Case {
        host::SdmmcCardKind kind;
        uint8_t uhs_grade;
        VoraHalSdSpeed speed;
    };
    const Case cases[] = {
        {host::SdmmcCardKind::SdscV2, 0, VoraHalSdSpeedNormal},
        {host::SdmmcCardKind::Sdhc, 0, VoraHalSdSpeedHigh},
        {host::SdmmcCardKind::Sdhc, 1, VoraHalSdSpeedUltraHigh},
    };
    for(const Case& c : cases) {
        host::SdmmcCardOptions options;
        options.kind = c.kind;
        options.uhs_speed_grade = c.uhs_grade;
        CardSlot slot(options);
        VoraHalSdInfo info{};
        uint32_t card_hz = 0;
        run([&] {
            vora_hal_sdmmc_get_card_info(&info);
            card_hz = host::SdmmcHostModel::instance().card_clock_hz();
        });
        EXPECT_EQ(info.speed, c.speed) << (int)c.kind << " uhs " << (int)c.uhs_grade;
        // No SD card here is switched out of its default bus timing beyond 50 MHz.
        EXPECT_LE(card_hz, 50000000u);
    }
}

TEST(BringUp, AnEmmcRunsItsBusAtDualDataRateAfterTheSwitches) {
    host::SdmmcCardOptions options;
    options.kind = host::SdmmcCardKind::MmcHighCapacity;
    CardSlot slot(options);
    bool ddr = false;
    // The card model outlives the run until slot goes out of scope, so its bus width can still be
    // read afterwards.
    run([&] { ddr = host::sdmmc_card()->ddr(); });
    EXPECT_TRUE(ddr);
    // Bus width 4, high-speed timing, then 4-bit dual data rate.
    EXPECT_EQ(host::sdmmc_card()->bus_width(), 4u);
}

// Pass 0 runs with no card at all; pass 1 inserts a card and makes it silent. Without bring-up the
// body calls init itself, and both the MMC and the SD attempt must log their failure once.
TEST(BringUp, WithoutACardOrWithASilentOneItFailsAndTheCardStaysDead) {
    for(int silent = 0; silent < 2; silent++) {
        std::unique_ptr<CardSlot> slot;
        if(silent) slot = std::make_unique<CardSlot>();
        bool up = true;
        auto result = run(
            [&] {
                if(host::sdmmc_card()) host::sdmmc_card()->faults().silent = true;
                up = vora_hal_sdmmc_init_card();
            },
            false);
        EXPECT_FALSE(up);
        EXPECT_EQ(count(result.console, "sdmmc_mmc_power_on failed with error 0x10000000"), 1u) << result.console;
        EXPECT_EQ(count(result.console, "sdmmc_power_on failed with error 0x00000004"), 1u) << result.console;
        EXPECT_EQ(count(result.console, "[E][VoraHalSDMMC] \x1b[0mSD card init failed"), 1u) << result.console;
    }
}

TEST(BringUp, ACommandCrcErrorDuringIdentificationFailsTheBringUp) {
    host::SdmmcCardOptions options;
    options.kind = host::SdmmcCardKind::Sdhc;
    CardSlot slot(options);
    bool up = true;
    auto result = run(
        [&] {
            // Command 9 is the CSD read of identification, so the failure is reported by
            // sdmmc_init_card.
            host::sdmmc_card()->faults().crc_error_command = 9; // the CSD
            up = vora_hal_sdmmc_init_card();
        },
        false);
    EXPECT_FALSE(up);
    EXPECT_EQ(count(result.console, "sdmmc_init_card failed with error 0x00000001"), 1u) << result.console;
}

// The card comes from RunOptions rather than CardSlot, so the test removes it itself and deletes
// the image it named.
TEST(BringUp, TheBoardFixtureCanPutTheCardInTheSlot) {
    const std::filesystem::path image =
        std::filesystem::temp_directory_path() / ("sdmmc_fixture_" + std::to_string(getpid()) + ".img");
    host::testing::RunOptions options;
    options.card.emplace();
    options.card->kind = host::SdmmcCardKind::MmcLowCapacity;
    options.card->capacity = 32ULL << 20;
    options.card->image_path = image;
    VoraHalSdInfo info{};
    host::testing::run_on_board([&] {
        ASSERT_TRUE(vora_hal_sdmmc_init_card());
        vora_hal_sdmmc_get_card_info(&info);
    }, options);
    host::sdmmc_card_remove();
    EXPECT_EQ(info.type, VoraHalSdTypeMMCLowCapacity);
    // 32 MiB / 512 = 65536 blocks.
    EXPECT_EQ(info.logical_block_count, 65536u);
    // After the run the image file has the full card size.
    EXPECT_EQ(std::filesystem::file_size(image), 32ULL << 20);
    std::filesystem::remove(image);
}

// The body never calls init, so "Init OK" comes from the board's own start and the card is not
// alive.
TEST(BringUp, InitLogsInitOkAndLeavesTheCardDead) {
    CardSlot slot;
    bool alive = true;
    auto result = run([&] { alive = vora_hal_sd_alive(); }, false);
    EXPECT_FALSE(alive);
    EXPECT_EQ(count(result.console, "[I][VoraHalSDMMC] \x1b[0mInit OK"), 1u);
}

} // namespace
