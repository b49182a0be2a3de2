// The internal flash driver on the desktop board: geometry, page numbers,
// erase and whole-page programming as the flash model records them, the
// crash on every misuse and hardware fault, and the start-up check.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "models/flash/flash_model.h"
#include "testing/board_fixture.h"
#include "vora/core/thread.h"
#include "vora/core/kernel.h"
#include "vora_hal/flash.h"

using host::FlashModelFault;
using host::testing::run_on_board;
using host::testing::RunResult;

namespace {

// Address of page 0: every page number in these tests maps to kBase + page * kPage, which is how
// the expected addresses below are formed.
constexpr uint32_t kBase = 0x08000000U;
// Page size in bytes; with kBase it puts page 1 at 0x08002000, the boundary checked in the
// page-number table.
constexpr uint32_t kPage = 8192;

// Deterministic test bytes: the seed changes every byte, i * 13 varies them within a page, and i
// >> 8 shifts the values every 256 bytes, so a copy that lands at the wrong offset is caught.
// Example: seed 0xA5, i = 1 gives 0xA5 ^ 0x0D ^ 0 = 0xA8.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for(size_t i = 0; i < size; i++) bytes[i] = (uint8_t)(seed ^ (i * 13) ^ (i >> 8));
    return bytes;
}

class Flash : public ::testing::Test {
protected:
    void SetUp() override {
        // Puts the model settings back to their defaults before each test, because tests set the
        // size word, the PA15 bit and OTP contents through this same reference before their runs.
        host::flash_model_settings() = {};
    }
    // A crash ends the run through a board reset (no debug flag), so its
    // report is in the console of the returned run.
    static RunResult run(const std::function<void()>& body) {
        return run_on_board(body);
    }
    // Both the reset stop and the exact console line "[CRASH][Test] <message>" must match, so a
    // clean stop or a crash with another message fails the test.
    static void expect_crash(const RunResult& result, const std::string& message) {
        EXPECT_EQ(result.reason, host::StopReason::Reset);
        EXPECT_NE(result.console.find("[CRASH][Test] " + message + "\r\n"), std::string::npos) << result.console;
    }
};

TEST_F(Flash, GeometryAndPageNumbersFollowTheFlashSizeWord) {
    struct Case {
        uint16_t word;
        size_t end;
    };
    // A word of 0 or 0xFFFF expects the same end as 4096, so the largest part is assumed for them;
    // a word of 1000 expects an end 124 pages past the base.
    const Case cases[] = {
        {4096, 0x08400000}, {2048, 0x08200000}, {0, 0x08400000}, {0xFFFF, 0x08400000}, {1000, 0x08000000 + 124 * kPage},
    };
    for(const Case& c : cases) {
        host::flash_model_settings().size_word = c.word;
        run([&] {
            EXPECT_EQ(vora_hal_flash_get_base(), kBase);
            EXPECT_EQ(vora_hal_flash_get_page_size(), kPage);
            EXPECT_EQ(vora_hal_flash_get_free_end_address(), c.end) << c.word;
            EXPECT_EQ(vora_hal_flash_get_end(), c.end - 1);
            // Number of the last page: for the 2048 case, (0x08200000 - 0x08000000) / 8192 - 1 =
            // 256 - 1 = 255.
            int16_t last = (int16_t)((c.end - kBase) / kPage - 1);
            // One byte below the base, the end address itself, 0 and SIZE_MAX must all give -1,
            // while both ends of page 0 and the first byte of page 1 must give 0 and 1.
            const std::pair<size_t, int16_t> numbers[] = {
                {0x07FFFFFF, -1}, {kBase, 0}, {kBase + kPage - 1, 0}, {0x08002000, 1},
                {c.end - 1, last}, {c.end, -1}, {0, -1}, {SIZE_MAX, -1},
            };
            for(auto [address, page] : numbers) EXPECT_EQ(vora_hal_flash_get_page_number(address), page) << address;
        });
    }
}

TEST_F(Flash, ProgrammingWritesBurstsThenPaddedQuadWordsOverAnErasedPage) {
    struct Case {
        uint32_t length, bursts, quad_words;
    };
    // Bursts are 128 bytes and the remainder goes in 16-byte quad words, rounded up: 200 bytes are
    // one burst plus 72 bytes, which take five quad words; 8191 bytes are 63 bursts plus 127
    // bytes, which take eight.
    const Case cases[] = {{1, 0, 1}, {16, 0, 1}, {17, 0, 2}, {127, 0, 8}, {128, 1, 0}, {200, 1, 5},
                          {8191, 63, 8}, {8192, 64, 0}};
    for(const Case& c : cases) {
        const uint32_t length = c.length;
        // The page is filled first, so the programming that is measured must erase it; this is why
        // the erase count below is two.
        std::vector<uint8_t> old_data = pattern(kPage, 0xA5);
        std::vector<uint8_t> data = pattern(length, (uint8_t)length);
        run([&] {
            vora_hal_flash_program_page(3, old_data.data(), kPage); // the page holds something before
            // Taking the model's busy time here means the difference below counts only the second
            // call.
            uint64_t busy = host::flash_model_busy_ns();
            vora_hal_flash_program_page(3, data.data(), (uint16_t)length);
            EXPECT_EQ(host::flash_model_busy_ns() - busy, host::kFlashModelEraseNs +
                                                              c.bursts * host::kFlashModelBurstNs +
                                                              c.quad_words * host::kFlashModelQuadWordNs)
                << length;
            EXPECT_TRUE(vora_hal_flash_compare(kBase + 3 * kPage, data.data(), length));
        });
        // The model keeps its contents after the board stops, so the whole page can be read back
        // outside the run.
        std::vector<uint8_t> page = host::flash_model_read_range(kBase + 3 * kPage, kPage);
        std::vector<uint8_t> expected = data;
        // Bytes past the programmed length must read as erased 0xFF, proving that none of the
        // earlier pattern survived the erase.
        expected.resize(kPage, 0xFF);
        EXPECT_EQ(page, expected) << length;
        // One erase for each of the two program_page calls.
        EXPECT_EQ(host::flash_model_erase_count(3), 2u);
        // The neighbouring pages must stay erased: programming page 3 touches nothing outside it.
        EXPECT_EQ(host::flash_model_read_range(kBase + 2 * kPage, kPage), std::vector<uint8_t>(kPage, 0xFF));
        EXPECT_EQ(host::flash_model_read_range(kBase + 4 * kPage, kPage), std::vector<uint8_t>(kPage, 0xFF));
        // The driver locks the controller again once it is done.
        EXPECT_TRUE(host::flash_model_is_locked());
    }
}

TEST_F(Flash, PagesAboveABankGoToTheSecondBank) {
    host::flash_model_settings().size_word = 2048; // 128 pages per bank
    std::vector<uint8_t> data = pattern(300, 7);
    run([&] {
        vora_hal_flash_program_page(130, data.data(), 300);
        vora_hal_flash_program_page(255, data.data(), 300);
        vora_hal_flash_erase(127);
    });
    // 0x08104000 is kBase + 130 * kPage; page 2 having no erase shows that page 130 was not taken
    // as page 2 of the first bank.
    EXPECT_EQ(host::flash_model_read_range(0x08104000, 300), data);
    EXPECT_EQ(host::flash_model_erase_count(130), 1u);
    EXPECT_EQ(host::flash_model_erase_count(2), 0u);
    EXPECT_EQ(host::flash_model_read_range(kBase + 255 * kPage, 300), data);
    // Page 127, the last page of the first bank, is erased where it is.
    EXPECT_EQ(host::flash_model_erase_count(127), 1u);

    // A 4 MiB part: every 8-bit page is in the first bank.
    host::flash_model_settings().size_word = 4096;
    // Page 255 of a 4096 part is also expected at its plain linear address.
    run([&] { vora_hal_flash_program_page(255, data.data(), 300); });
    EXPECT_EQ(host::flash_model_read_range(kBase + 255 * kPage, 300), data);
    EXPECT_EQ(host::flash_model_erase_count(255), 1u);
}

TEST_F(Flash, ProgrammingHoldsTheCpuUntilThePageIsDone) {
    // Static, because the thread entry is a lambda without captures (it must convert to a function
    // pointer) and still has to reach these.
    static uint32_t wakes;
    static bool stop;
    run([] {
        wakes = 0;
        stop = false;
        // A higher-priority thread that wants the CPU at every tick.
        VoraThread* ticker = vora_thread_alloc_ex("Ticker", 1024, [](void*) -> int32_t {
            while(!stop) {
                wakes++;
                vora_delay_ms(1);
            }
            return 0;
        }, nullptr);
        vora_thread_set_priority(ticker, VoraThreadPriorityHigh);
        vora_thread_start(ticker);
        // Lets the ticker start and settle into its 1 ms loop before the count is taken.
        vora_delay_ms(5);
        std::vector<uint8_t> data = pattern(kPage, 1);
        uint32_t before = wakes;
        uint32_t tick = vora_get_tick();
        vora_hal_flash_program_page(0, data.data(), kPage);
        uint32_t elapsed = vora_get_tick() - tick;
        EXPECT_GE(elapsed, 23u); // 1.5 ms erase + 64 bursts
        // It ran only where the erase gives the CPU back and at the end.
        EXPECT_LE(wakes - before, 2u);
        // The ticker is told to stop and then joined, so that it has ended before its thread is
        // freed.
        stop = true;
        vora_thread_join(ticker);
        vora_thread_free(ticker);
    });
}

TEST_F(Flash, MisuseIsAFailedCheckBeforeAnythingIsErased) {
    // With 128 pages the valid numbers are 0 to 127, so 128 is one past the end.
    host::flash_model_settings().size_word = 1024; // 128 pages
    // Static, so that lambdas without captures can use it; kPage + 1 bytes lets the too-long
    // length point at real memory.
    static std::vector<uint8_t> data(kPage + 1, 0x42);
    const std::function<void()> misuses[] = {
        [] { vora_hal_flash_program_page(1, data.data(), 0); },
        [] { vora_hal_flash_program_page(1, data.data(), kPage + 1); },
        [] { vora_hal_flash_program_page(1, nullptr, 16); },
        [] { vora_hal_flash_program_page(128, data.data(), 16); },
        [] { vora_hal_flash_erase(128); },
        [] {
            vora_hal_flash_unlock();
            vora_hal_flash_unlock();
        },
        [] { vora_hal_flash_ob_unlock(); },
        [] { vora_hal_flash_otp_get_block_address((VoraHalFlashOtpBlock)0); },
        [] { vora_hal_flash_otp_get_block_address((VoraHalFlashOtpBlock)5); },
        [] {
            uint8_t byte;
            // A 2-byte read at the last byte of a 1 MiB part runs one byte past the end.
            vora_hal_flash_read(kBase + 1024 * 1024 - 1, &byte, 2);
        },
        [] {
            uint8_t byte;
            // This address lies past the fourth OTP block at 0x0BFA0180.
            vora_hal_flash_read(0x0BFA0800U, &byte, 1);
        },
    };
    for(const auto& misuse : misuses) {
        expect_crash(run(misuse), "vora_check failed");
        // Pages 1 and 127 are never erased, so each check fails before the controller does any
        // work.
        EXPECT_EQ(host::flash_model_erase_count(1), 0u);
        EXPECT_EQ(host::flash_model_erase_count(127), 0u);
    }
}

TEST_F(Flash, HardwareFaultsStopWithTheirMessages) {
    struct Case {
        FlashModelFault fault;
        // A 16-byte length is the erase and one quad word; 256 is the erase and two bursts; 144 is
        // the erase, one burst and one quad word. After 1 therefore strikes the first write and
        // after 2 strikes the second.
        uint32_t after; // operations before the fault strikes (the page erase is the first)
        uint16_t length;
        const char* message;
        uint64_t min_ms; // device time spent waiting for the controller
    };
    const Case cases[] = {
        {FlashModelFault::Busy, 0, 16, "BSY timeout: Erase pre-op", 1000},
        {FlashModelFault::Hang, 0, 16, "erase timeout", 3000},
        {FlashModelFault::Fail, 0, 16, "vora_check failed", 0},
        {FlashModelFault::Hang, 1, 256, "BSY clear timeout: Burst write", 1000},
        {FlashModelFault::Fail, 2, 256, "vora_check failed", 0},
        {FlashModelFault::Hang, 1, 16, "BSY clear timeout: QW write", 1000},
        {FlashModelFault::Fail, 2, 144, "error: QW write", 0},
    };
    for(const Case& c : cases) {
        // Nothing on the host heap: the crash ends the thread without unwinding.
        static const std::vector<uint8_t> data(kPage, 0x3C);
        RunResult result = run([&] {
            host::flash_model_inject(c.fault, c.after);
            vora_hal_flash_program_page(9, data.data(), c.length);
            // Reached only if program_page returns, which a fault must not let happen.
            ADD_FAILURE() << "programming went on after the fault";
        });
        expect_crash(result, c.message);
        // end_ns is device time, so the timeout cases must have waited at least their limit in ms
        // before the crash.
        EXPECT_GE(result.end_ns / 1000000, c.min_ms) << c.message;
    }
}

TEST_F(Flash, QuadWordsOverProgrammedMemoryAreRefused) {
    static const std::vector<uint8_t> data = pattern(40, 2);
    RunResult result = run([] {
        // Forty bytes take three quad words, so bytes 32 to 47 of page 5 are now programmed.
        vora_hal_flash_program_page(5, data.data(), 40);
        // done counts the bytes already written: the remainder starts at byte 32 of both the data
        // and the page.
        uint16_t done = 32;
        vora_hal_flash_unlock();
        EXPECT_TRUE(vora_hal_flash_program_quad_word_remainder(kBase + 6 * kPage, &done, data.data(), 40));
        // The 8 remaining bytes are padded to one 16-byte quad word: 32 + 16 = 48.
        EXPECT_EQ(done, 48);
        done = 32;
        // On page 5 the quad word at offset 32 is already programmed, so this write is refused and
        // crashes.
        vora_hal_flash_program_quad_word_remainder(kBase + 5 * kPage, &done, data.data(), 40);
    });
    expect_crash(result, "error: QW write");
    std::vector<uint8_t> tail = host::flash_model_read_range(kBase + 6 * kPage + 32, 16);
    std::vector<uint8_t> expected = pattern(40, 2);
    expected.erase(expected.begin(), expected.begin() + 32);
    // Page 6 must hold data bytes 32 to 39 and then eight bytes of 0xFF padding.
    expected.resize(16, 0xFF);
    EXPECT_EQ(tail, expected);
}

TEST_F(Flash, ReadsCoverTheOtpBlocksAndCompareFindsAnyDifference) {
    // Index 1 is read back below as block Otp2; only five bytes are provisioned.
    host::flash_model_settings().otp_provision[1] = {0x13, 0x37, 2, 1, 9};
    run([] {
        const size_t addresses[] = {0x0BFA0000, 0x0BFA0080, 0x0BFA0100, 0x0BFA0180};
        for(uint8_t block = 1; block <= 4; block++) {
            EXPECT_EQ(vora_hal_flash_otp_get_block_address((VoraHalFlashOtpBlock)block), addresses[block - 1]);
        }
        uint8_t otp2[6];
        vora_hal_flash_read(vora_hal_flash_otp_get_block_address(VoraHalOtpBlockOtp2), otp2, sizeof(otp2));
        // The sixth byte was never provisioned and reads as erased 0xFF.
        EXPECT_EQ(std::vector<uint8_t>(otp2, otp2 + 6), (std::vector<uint8_t>{0x13, 0x37, 2, 1, 9, 0xFF}));

        std::vector<uint8_t> data = pattern(kPage, 4);
        vora_hal_flash_program_page(255, data.data(), kPage);
        EXPECT_TRUE(vora_hal_flash_compare(kBase + 255 * kPage, data.data(), kPage));
        // A single bit flipped at the first byte, the last byte and on either side of offset 64
        // must each be detected.
        for(size_t at : {size_t{0}, size_t{63}, size_t{64}, size_t{kPage - 1}}) {
            std::vector<uint8_t> changed = data;
            changed[at] ^= 1;
            EXPECT_FALSE(vora_hal_flash_compare(kBase + 255 * kPage, changed.data(), kPage)) << at;
        }
        // A zero-length compare is true even with a null pointer.
        EXPECT_TRUE(vora_hal_flash_compare(kBase, nullptr, 0));
    });
}

TEST_F(Flash, ContentsSurviveAResetInTheStateFolder) {
    char name[] = "/tmp/flash_test_XXXXXX";
    // mkdtemp replaces the X's in place, so name then holds the path of the new folder.
    ASSERT_NE(mkdtemp(name), nullptr);
    host::testing::RunOptions options;
    options.board.state_dir = name;
    // Static so that the lambdas without captures can reach it across both runs.
    static std::vector<uint8_t> data = pattern(1000, 5);
    run_on_board([] { vora_hal_flash_program_page(42, data.data(), 1000); }, options);
    run_on_board([] {
        EXPECT_TRUE(vora_hal_flash_compare(kBase + 42 * kPage, data.data(), 1000));
    }, options);
    // One erase over both runs: the second run only reads what the first run left in the folder.
    EXPECT_EQ(host::flash_model_erase_count(42), 1u);
    std::filesystem::remove_all(name);
}

TEST_F(Flash, StartUpClearsThePa15PullUpOptionOnlyWhenSet) {
    // The bit is set before start-up, so the board's own init must clear it.
    host::flash_model_settings().pa15_pupen = true;
    RunResult result = run([] {
        // The board start-up has run the check.
        EXPECT_FALSE(host::flash_model_pa15_pupen());
        EXPECT_TRUE(host::flash_model_is_locked());
        EXPECT_TRUE(host::flash_model_is_option_locked());
        // With the bit clear the controller is left alone: a fault would stop it.
        host::flash_model_inject(FlashModelFault::Busy);
        vora_hal_flash_init();
    });
    // A requested stop shows that the injected Busy fault never struck: init with the bit clear
    // did not use the controller.
    EXPECT_EQ(result.reason, host::StopReason::Requested);
    size_t first = result.console.find("[I][VoraHalFlash] \x1b[0mInit OK\r\n");
    ASSERT_NE(first, std::string::npos);
    // Init OK appears twice, once for the start-up and once for the explicit call.
    EXPECT_NE(result.console.find("[I][VoraHalFlash] \x1b[0mInit OK\r\n", first + 1), std::string::npos);

    const std::pair<FlashModelFault, const char*> faults[] = {
        {FlashModelFault::Busy, "BSY timeout"},
        {FlashModelFault::Hang, "BSY timeout: programming option bytes"},
        {FlashModelFault::Fail, "vora_check failed"},
    };
    for(auto [fault, message] : faults) {
        // Copied so that the lambda captures the fault by value.
        FlashModelFault injected = fault;
        expect_crash(run([injected] {
            host::flash_model_set_pa15_pupen(true);
            host::flash_model_inject(injected);
            vora_hal_flash_init();
        }), message);
    }
}

} // namespace
