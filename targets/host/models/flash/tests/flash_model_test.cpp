// The flash model as the controller's silicon: geometry from the flash-size
// word, locking, erase and programming rules, timing, faults and the files
// that keep its contents across power-ons.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "board/board.h"
#include "models/flash/flash_model.h"
#include "sim/sim_clock.h"

namespace {

using host::FlashModelFault;
using host::FlashModelResult;

// Address of the first flash byte: the state-folder tests show that address kBase + n is byte n of
// flash.bin.
constexpr uint32_t kBase = 0x08000000U;
// Page size in bytes. Page p starts at kBase + p * kPage, so page 130 starts at 0x08104000.
constexpr uint32_t kPage = 8192;

// Each test starts from default settings and a fresh power-on. While dir is empty there is no
// state folder, so nothing outlives a power-on.
class FlashModel : public ::testing::Test {
protected:
    void SetUp() override {
        // flash_model_settings() is shared by every test, and power_on reads it. Resetting it
        // first keeps one test's size_word or OTP provisioning out of the next test.
        host::flash_model_settings() = {};
        power_on();
    }
    void TearDown() override {
        if(!dir.empty()) std::filesystem::remove_all(dir);
    }
    // Passes the current dir, so a power-on before use_state_dir() runs without a state folder.
    void power_on() {
        host::BoardOptions options;
        options.state_dir = dir;
        host::board_power_on(options);
    }
    void use_state_dir() {
        char name[] = "/tmp/flash_model_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        // Powers on again so the model opens its files in the new folder.
        power_on();
    }
    // The two keys must come in this order. The keys test shows that the reverse order leaves the
    // controller locked.
    static void unlock() {
        host::flash_model_write_key(0x45670123U);
        host::flash_model_write_key(0xCDEF89ABU);
        ASSERT_FALSE(host::flash_model_is_locked());
    }
    // Byte i is seed + 7i, wrapping at 256. Since 7 is odd, any 128 consecutive bytes differ, so a
    // shifted or partial copy fails the comparisons. For example, seed 3 gives 3, 10, 17 and so
    // on.
    static std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
        std::vector<uint8_t> bytes(size);
        for(size_t i = 0; i < size; i++) bytes[i] = (uint8_t)(seed + i * 7);
        return bytes;
    }
    std::string dir;
};

// The word counts KiB, split over two banks of whole pages. For 1000, 1000 KiB is 125 pages, which
// gives 62 pages per bank. The result is 2 * 62 * 8192 = 1015808 bytes. A word of 0 or 0xFFFF
// falls back to 4 MiB.
TEST_F(FlashModel, SizeFollowsTheFlashSizeWord) {
    struct Case {
        uint16_t word;
        uint32_t size;
    };
    const Case cases[] = {
        {4096, 4u << 20}, {2048, 2u << 20}, {0, 4u << 20}, {0xFFFF, 4u << 20}, {1000, 2 * 62 * kPage}};
    for(const Case& c : cases) {
        host::flash_model_settings().size_word = c.word;
        power_on();
        EXPECT_EQ(host::flash_model_size(), c.size) << c.word;
        // The model also exposes the word itself as two bytes, low byte first, at this address.
        EXPECT_EQ(host::flash_model_read_range(0x0BFA07A0U, 2),
                  (std::vector<uint8_t>{(uint8_t)c.word, (uint8_t)(c.word >> 8)}));
        EXPECT_TRUE(host::flash_model_read_range(kBase + c.size - 1, 1) == std::vector<uint8_t>{0xFF});
        // A read past the last byte returns no bytes at all, rather than erased 0xFF bytes.
        EXPECT_TRUE(host::flash_model_read_range(kBase + c.size, 1).empty());
    }
}

// At power-on, program and erase fail, and a failed erase is not counted.
TEST_F(FlashModel, KeysOpenTheControllerInOrderAndAWrongKeyShutsItUntilPowerOn) {
    std::vector<uint8_t> data(16, 0x11);
    EXPECT_TRUE(host::flash_model_is_locked());
    EXPECT_EQ(host::flash_model_program(kBase, data.data(), 16), FlashModelResult::Error);
    EXPECT_EQ(host::flash_model_erase(0, 0), FlashModelResult::Error);
    EXPECT_EQ(host::flash_model_erase_count(0), 0u);

    // Starting with the wrong key shuts the controller. Even the right pair that follows leaves it
    // locked until the next power-on.
    host::flash_model_write_key(0xCDEF89ABU); // second key first
    host::flash_model_write_key(0x45670123U);
    host::flash_model_write_key(0xCDEF89ABU);
    EXPECT_TRUE(host::flash_model_is_locked());
    power_on();
    unlock();
    // Option bytes open only after the controller, and lock with it.
    EXPECT_TRUE(host::flash_model_is_option_locked());
    // Option keys work only once the controller is unlocked. A single lock closes both.
    host::flash_model_write_option_key(0x08192A3BU);
    host::flash_model_write_option_key(0x4C5D6E7FU);
    EXPECT_FALSE(host::flash_model_is_option_locked());
    host::flash_model_lock();
    EXPECT_TRUE(host::flash_model_is_locked());
    EXPECT_TRUE(host::flash_model_is_option_locked());
}

TEST_F(FlashModel, EraseMapsBanksCountsErasesAndTakesItsTime) {
    // With 2048 the part has 2 MiB, which is 256 pages split 128 per bank. So page 130 is page 2
    // of bank 1.
    host::flash_model_settings().size_word = 2048; // 128 pages per bank
    power_on();
    unlock();
    std::vector<uint8_t> data = pattern(128, 3);
    uint32_t page_130 = kBase + 130 * kPage;
    ASSERT_EQ(host::flash_model_program(page_130, data.data(), 128), FlashModelResult::Ok);
    uint64_t before = sim::clock_now_ns();
    // The erase is addressed by bank and page, while the count is kept by global page. Page 130 is
    // counted, and page 2 of bank 0 stays at zero.
    EXPECT_EQ(host::flash_model_erase(1, 2), FlashModelResult::Ok);
    // The erase advances the simulated clock by exactly the erase time.
    EXPECT_EQ(sim::clock_now_ns() - before, host::kFlashModelEraseNs);
    EXPECT_EQ(host::flash_model_read_range(page_130, 128), std::vector<uint8_t>(128, 0xFF));
    EXPECT_EQ(host::flash_model_erase_count(130), 1u);
    EXPECT_EQ(host::flash_model_erase_count(2), 0u);
    EXPECT_EQ(host::flash_model_erase(1, 128), FlashModelResult::Error); // no such page in the bank
    EXPECT_EQ(host::flash_model_erase(2, 0), FlashModelResult::Error);
    // Busy time adds up only the successful burst and the successful erase. The two rejected
    // erases add nothing.
    EXPECT_EQ(host::flash_model_busy_ns(), host::kFlashModelBurstNs + host::kFlashModelEraseNs);
}

// A 16-byte quad-word needs 16-byte alignment, and a 128-byte burst needs 128-byte alignment. Both
// need every target byte still erased.
TEST_F(FlashModel, ProgrammingTakesAlignedQuadWordsAndBurstsOverErasedMemoryOnly) {
    unlock();
    std::vector<uint8_t> data = pattern(128, 9);
    struct Case {
        uint32_t address;
        uint32_t size;
        FlashModelResult result;
    };
    // The cases run in order and depend on each other. The second write to 0x100 fails because the
    // first filled it. The burst at 0x100 fails because it would cover that quad-word. The last
    // quad-word of the default 4 MiB part is accepted, and the quad-words just past each end are
    // refused.
    const Case cases[] = {
        {kBase + 0x100, 16, FlashModelResult::Ok},
        {kBase + 0x100, 16, FlashModelResult::Error}, // programmed already
        {kBase + 0x180, 128, FlashModelResult::Ok},
        {kBase + 0x200, 128, FlashModelResult::Ok},
        {kBase + 0x208, 16, FlashModelResult::Error}, // misaligned
        {kBase + 0x240, 128, FlashModelResult::Error}, // misaligned burst
        {kBase + 0x300, 32, FlashModelResult::Error}, // no such size
        {kBase + 0x100, 128, FlashModelResult::Error}, // holds the programmed quad-word
        {kBase + (4u << 20) - 16, 16, FlashModelResult::Ok},
        {kBase + (4u << 20), 16, FlashModelResult::Error},
        {kBase - 16, 16, FlashModelResult::Error},
    };
    for(const Case& c : cases) {
        // A rejected program must leave both the bytes and the busy time untouched, so both are
        // sampled before the call.
        std::vector<uint8_t> before = host::flash_model_read_range(c.address, c.size);
        uint64_t busy = host::flash_model_busy_ns();
        EXPECT_EQ(host::flash_model_program(c.address, data.data(), c.size), c.result) << std::hex << c.address;
        std::vector<uint8_t> after = host::flash_model_read_range(c.address, c.size);
        if(c.result == FlashModelResult::Ok) {
            // The data holds 128 bytes. A quad-word compares only its first 16.
            EXPECT_TRUE(std::equal(after.begin(), after.end(), data.begin()));
            EXPECT_EQ(host::flash_model_busy_ns() - busy,
                      c.size == 16 ? host::kFlashModelQuadWordNs : host::kFlashModelBurstNs);
        } else {
            EXPECT_EQ(after, before);
            EXPECT_EQ(host::flash_model_busy_ns(), busy);
        }
    }
}

TEST_F(FlashModel, OtpBlocksAreWrittenOnceAndProvisionedAtPowerOn) {
    use_state_dir(); // OTP keeps what it was given across power-ons
    host::FlashModelOtp1 otp1;
    otp1.hw_timestamp = 0x01020304;
    otp1.u5_usb_mac = {1, 2, 3, 4, 5, 6};
    otp1.hw_model = {'R', '4', '8', 0, 0, 0, 0, 0};
    otp1.hw_version = 2;
    otp1.hw_target = 21;
    otp1.hw_body = 3;
    otp1.hw_connect = 4;
    std::vector<uint8_t> encoded = host::flash_model_otp1_encode(otp1);
    // Four leading bytes come first. Then the timestamp follows low byte first, then the MAC and
    // the 8-byte model, then version, target, body and connect, for 26 bytes in all.
    const std::vector<uint8_t> expected = {0x13, 0x37, 1, 1, 4, 3, 2, 1, 1, 2, 3, 4, 5,
                                           6, 'R', '4', '8', 0, 0, 0, 0, 0, 2, 21, 3, 4};
    EXPECT_EQ(encoded, expected);

    // Settings index 0 is OTP1, at 0x0BFA0000.
    host::flash_model_settings().otp_provision[0] = encoded;
    power_on();
    EXPECT_EQ(host::flash_model_read_range(0x0BFA0000U, 26), encoded);
    EXPECT_EQ(host::flash_model_read_range(0x0BFA0000U + 26, 1), std::vector<uint8_t>{0xFF});
    // flash_model_otp_provision counts blocks from 1, so block 1 is OTP1. It already holds the
    // provisioned bytes and refuses more.
    EXPECT_FALSE(host::flash_model_otp_provision(1, {0}));
    ::testing::internal::CaptureStderr();
    power_on(); // the same bytes again: nothing to say
    EXPECT_EQ(host::flash_model_read_range(0x0BFA0000U, 26), encoded);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Byte 23 is hw_target. Different bytes for a written block leave its contents as they are,
    // and the model warns on stderr.
    host::flash_model_settings().otp_provision[0][23] = 22;
    ::testing::internal::CaptureStderr();
    power_on();
    EXPECT_EQ(host::flash_model_read_range(0x0BFA0000U, 26), encoded);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("OTP1 already holds other bytes"), std::string::npos);
    // Block n sits at 0x0BFA0000 + (n - 1) * 128, so block 4 is at 0x0BFA0180. Only blocks 1 to 4
    // exist, and each holds at most 128 bytes.
    EXPECT_TRUE(host::flash_model_otp_provision(4, std::vector<uint8_t>(128, 0x44)));
    EXPECT_EQ(host::flash_model_read_range(0x0BFA0180U, 128), std::vector<uint8_t>(128, 0x44));
    EXPECT_FALSE(host::flash_model_otp_provision(5, {0}));
    EXPECT_FALSE(host::flash_model_otp_provision(2, std::vector<uint8_t>(129, 0)));

    // The controller programs OTP quad-words like flash, once.
    unlock();
    std::vector<uint8_t> data(16, 0x22);
    EXPECT_EQ(host::flash_model_program(0x0BFA0080U, data.data(), 16), FlashModelResult::Ok);
    EXPECT_EQ(host::flash_model_program(0x0BFA0080U, data.data(), 16), FlashModelResult::Error);
    // 0x0BFA0200 lies past the four 128-byte OTP blocks.
    EXPECT_EQ(host::flash_model_program(0x0BFA0200U, data.data(), 16), FlashModelResult::Error);
}

TEST_F(FlashModel, InjectedFaultsStrikeTheChosenOperation) {
    unlock();
    std::vector<uint8_t> data(16, 0x5A);
    // With this count the next program still succeeds, the one after it fails without writing, and
    // the fault is then spent.
    host::flash_model_inject(FlashModelFault::Fail, 1);
    EXPECT_EQ(host::flash_model_program(kBase, data.data(), 16), FlashModelResult::Ok);
    EXPECT_EQ(host::flash_model_program(kBase + 16, data.data(), 16), FlashModelResult::Error);
    EXPECT_EQ(host::flash_model_read_range(kBase + 16, 16), std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(host::flash_model_program(kBase + 16, data.data(), 16), FlashModelResult::Ok);

    // With no count, the hang strikes the next operation. The controller stays busy and keeps
    // answering Hang until a power-on clears it.
    host::flash_model_inject(FlashModelFault::Hang);
    EXPECT_FALSE(host::flash_model_is_busy());
    EXPECT_EQ(host::flash_model_erase(0, 0), FlashModelResult::Hang);
    EXPECT_TRUE(host::flash_model_is_busy());
    EXPECT_EQ(host::flash_model_erase(0, 0), FlashModelResult::Hang);
    power_on();
    EXPECT_FALSE(host::flash_model_is_busy());
    host::flash_model_inject(FlashModelFault::Busy);
    EXPECT_TRUE(host::flash_model_is_busy());
}

TEST_F(FlashModel, ContentsCountsAndOtpSurvivePowerOnInTheStateFolder) {
    use_state_dir();
    unlock();
    std::vector<uint8_t> data = pattern(128, 1);
    // With the default 4 MiB there are 256 pages per bank, so bank 1 page 255 is global page 511.
    ASSERT_EQ(host::flash_model_erase(1, 255), FlashModelResult::Ok);
    ASSERT_EQ(host::flash_model_program(kBase + 511 * kPage + 128, data.data(), 128), FlashModelResult::Ok);
    ASSERT_EQ(host::flash_model_program(kBase, data.data(), 128), FlashModelResult::Ok);
    ASSERT_TRUE(host::flash_model_otp_provision(2, {7, 7}));
    power_on();
    EXPECT_EQ(host::flash_model_read_range(kBase + 511 * kPage + 128, 128), data);
    EXPECT_EQ(host::flash_model_erase_count(511), 1u);
    EXPECT_EQ(host::flash_model_read_range(0x0BFA0080U, 3), (std::vector<uint8_t>{7, 7, 0xFF}));
    // Lock state and busy time do not survive a power-on. Only the array, the erase counts and the
    // OTP do.
    EXPECT_TRUE(host::flash_model_is_locked());
    EXPECT_EQ(host::flash_model_busy_ns(), 0u);

    // flash.bin is the raw array; a tool reads it without the model.
    std::ifstream file(dir + "/flash.bin", std::ios::binary);
    std::vector<uint8_t> raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(raw.size(), 4u << 20);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), raw.begin() + 511 * kPage + 128));
    // This is the byte just after the burst at kBase, still erased.
    EXPECT_EQ(raw[128], 0xFF);
    // The OTP file holds four 128-byte blocks, and the count file holds 4 bytes for each of the
    // 512 pages.
    EXPECT_EQ(std::filesystem::file_size(dir + "/flash_otp.bin"), 512u);
    EXPECT_EQ(std::filesystem::file_size(dir + "/flash_erase_counts.bin"), 512u * 4);

    // A smaller part keeps the start of the stored array.
    host::flash_model_settings().size_word = 2048;
    power_on();
    // Shrinking the part keeps the first 2 MiB and truncates flash.bin to match.
    EXPECT_EQ(host::flash_model_read_range(kBase, 128), data);
    EXPECT_EQ(std::filesystem::file_size(dir + "/flash.bin"), 2u << 20);
}

TEST_F(FlashModel, WhatWasProgrammedIsInTheFilesWhenTheHostProcessDies) {
    use_state_dir();
    // EXPECT_EXIT runs the block in a child process. _exit skips destructors and exit handlers, so
    // the child's writes count only if they are already in the files. Exit code 1 marks a failed
    // step, 7 a finished run, and the empty pattern accepts any stderr.
    const std::vector<uint8_t> data = pattern(128, 9);
    // The process ends without a power-off, a stop or any clean-up.
    EXPECT_EXIT(
        {
            unlock();
            if(host::flash_model_erase(0, 3) != FlashModelResult::Ok) _exit(1);
            if(host::flash_model_program(kBase + 3 * kPage + 256, data.data(), 128) != FlashModelResult::Ok) _exit(1);
            if(!host::flash_model_otp_provision(1, {1, 2, 3})) _exit(1);
            _exit(7);
        },
        ::testing::ExitedWithCode(7), "");

    // The parent reads the file written by the child directly, before any power-on of its own.
    std::ifstream file(dir + "/flash.bin", std::ios::binary);
    std::vector<uint8_t> raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(raw.size(), 4u << 20);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), raw.begin() + 3 * kPage + 256));
    power_on();
    EXPECT_EQ(host::flash_model_read_range(kBase + 3 * kPage + 256, 128), data);
    EXPECT_EQ(host::flash_model_erase_count(3), 1u);
    // Block 1 is OTP1, so the three bytes land at 0x0BFA0000.
    EXPECT_EQ(host::flash_model_read_range(0x0BFA0000U, 4), (std::vector<uint8_t>{1, 2, 3, 0xFF}));
}

TEST_F(FlashModel, WithoutAStateFolderEachPowerOnStartsErased) {
    unlock();
    std::vector<uint8_t> data(16, 0);
    ASSERT_EQ(host::flash_model_program(kBase, data.data(), 16), FlashModelResult::Ok);
    ASSERT_TRUE(host::flash_model_otp_provision(3, {1}));
    power_on();
    EXPECT_EQ(host::flash_model_read_range(kBase, 16), std::vector<uint8_t>(16, 0xFF));
    // 0x0BFA0100 is block 3, back to erased without a state folder.
    EXPECT_EQ(host::flash_model_read_range(0x0BFA0100U, 1), std::vector<uint8_t>{0xFF});
}

} // namespace
