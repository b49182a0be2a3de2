// One attempt of the bootloader dialogue against the co-processor model on
// the desktop board, in virtual time.
#include "system/updater/sl_updater/sl_updater.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "storage_fixture.h"
#include "models/siwx917/siwx917.h"
#include "system/updater/sl_updater/sl_updater_i.h"
#include "vora_hal/serial_control.h"

namespace {

using Bytes = std::vector<uint8_t>;
using siwx917::Fault;
using siwx917::ImageKind;

// The image is deterministic for a seed, so reruns compare against the same bytes; each byte is
// the low 8 bits of a generator draw.
Bytes random_image(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for(auto& b : bytes) b = (uint8_t)generator();
    return bytes;
}

// Holds what one attempt left behind, gathered inside the board run and read after it.
struct Attempt {
    SlUpdaterStatus status = SlUpdaterStatusFailure;
    Si917BootloaderState state = Si917BootloaderStateInit;
    std::string console;
    uint64_t duration_ms = 0;
    Bytes installed;
    siwx917::Stats stats;
    std::vector<std::pair<SlUpdaterProgressPhase, uint8_t>> progress;
};

struct AttemptSetup {
    // By default the attempt sends a 20000-byte firmware image, not a stack image, at throttle 0
    // (921600) with a 15 s install timeout.
    Bytes image = random_image(20000, 1);
    bool stack = false;
    uint8_t install_timeout_s = 15;
    uint8_t throttle = 0;
    siwx917::Options model;
    // This is the device path of the file that run_attempt writes under card.ext()/917/image.rps.
    const char* path = "/ext/917/image.rps";
};

// Every report is recorded in order, so tests can check the phases' sequence and their rise.
void record_progress(SlUpdaterProgressPhase phase, uint8_t percentage, void* context) {
    static_cast<Attempt*>(context)->progress.emplace_back(phase, percentage);
}

// Each call gets a fresh card folder, so repeated attempts in one test start from the same file.
Attempt run_attempt(const AttemptSetup& setup) {
    storage_test::CardFolder card;
    storage_test::write_host_file(card.ext() / "917" / "image.rps", std::string(setup.image.begin(), setup.image.end()));
    Attempt attempt;
    auto result = storage_test::run_with_storage([&](Storage*) {
        // Images are erased and the model attached before allocation, so the attempt talks to this
        // setup's model.
        siwx917::erase_images();
        siwx917::attach(setup.model);
        SlUpdater* updater = sl_updater_alloc();
        sl_updater_set_progress_callback(updater, record_progress, &attempt);
        uint64_t start = host::testing::now_ms();
        attempt.status =
            sl_updater_run(updater, setup.path, setup.stack, setup.install_timeout_s, setup.throttle);
        attempt.duration_ms = host::testing::now_ms() - start;
        attempt.state = sl_updater_get_state(updater);
        // Model stats and the installed image are read after the updater is freed, so they show
        // the whole attempt.
        sl_updater_free(updater);
        attempt.stats = siwx917::bootloader().stats();
        attempt.installed = siwx917::installed_image(setup.stack ? ImageKind::Nwp : ImageKind::M4);
    });
    attempt.console = result.console;
    // Setting SL_UPDATER_TEST_CONSOLE prints every attempt's console to stderr.
    if(getenv("SL_UPDATER_TEST_CONSOLE")) fprintf(stderr, "%s\n", attempt.console.c_str());
    return attempt;
}

bool has(const std::string& console, const std::string& text) {
    return console.find(text) != std::string::npos;
}

TEST(SlUpdaterTest, FirmwareImageIsInstalledAt921600) {
    AttemptSetup setup;
    Attempt attempt = run_attempt(setup);
    ASSERT_EQ(attempt.status, SlUpdaterStatusOk) << attempt.console;
    EXPECT_EQ(attempt.state, Si917BootloaderStateInstallSuccess);
    EXPECT_TRUE(attempt.installed == setup.image);
    // The menu answers come in order: 'b' for the rate menu, '4' for throttle 0, image type '4'
    // for a firmware image, then slot '1'.
    EXPECT_EQ(attempt.stats.choices, (std::vector<std::string>{"b", "4", "4", "1"}));
    EXPECT_EQ(attempt.stats.rates, std::vector<uint32_t>{921600});
    for(const char* line : {"[I][SlUpdater] \x1b[0mStarting", "Leader sent: U", "UART Baud Rate change request sent: b",
                            "UART Baud Rate speed request sent: 4", "Baud rate auto set", "New Leader sent: U",
                            "BL baud rate set to 921600", "Image type set to: 4", "Image slot set to: 1", "Kermit init",
                            "Kermit upload complete", "Install success", "Stopping event loop, state: 10", "Stopped"}) {
        EXPECT_TRUE(has(attempt.console, line)) << line << "\n" << attempt.console;
    }
    // Upload progress climbs to the end of the file, then the install phase starts at 0.
    ASSERT_FALSE(attempt.progress.empty());
    uint8_t last_upload = 0;
    for(auto& [phase, percentage] : attempt.progress) {
        if(phase == SlUpdaterProgressPhaseUploading) {
            EXPECT_GE(percentage, last_upload);
            last_upload = percentage;
        }
    }
    // At the end of the 20000-byte image the report is 20000 * 100 / 20001, which is 99.
    EXPECT_EQ(last_upload, 99);
    auto first_install = std::find_if(attempt.progress.begin(), attempt.progress.end(), [](auto& entry) {
        return entry.first == SlUpdaterProgressPhaseAwaitingInstall;
    });
    ASSERT_NE(first_install, attempt.progress.end());
    // handle_kermit_send reports 0 when the upload completes, before any tick.
    EXPECT_EQ(first_install->second, 0);
}

TEST(SlUpdaterTest, RadioStackOnTheSecondRateAnswersThreeAndMovesThePortTo460800) {
    AttemptSetup setup;
    setup.stack = true;
    setup.throttle = 1;
    setup.install_timeout_s = 30;
    setup.model.install_ms = 10000; // beyond the first 3 s: the install time-out takes over
    Attempt attempt = run_attempt(setup);
    ASSERT_EQ(attempt.status, SlUpdaterStatusOk) << attempt.console;
    EXPECT_TRUE(attempt.installed == setup.image);
    EXPECT_EQ(attempt.stats.choices, (std::vector<std::string>{"b", "3", "B", "0"}));
    EXPECT_EQ(attempt.stats.rates, std::vector<uint32_t>{460800});
    EXPECT_TRUE(has(attempt.console, "UART Baud Rate speed request sent: 3"));
    // Only the leading digits are matched, so a port rate near 460800 still passes.
    EXPECT_TRUE(has(attempt.console, "Reference baud set 46")) << attempt.console;
    EXPECT_TRUE(has(attempt.console, "Setting install timeout to 30 seconds"));
    // Install progress rises while the co-processor is quiet.
    uint8_t highest = 0;
    for(auto& [phase, percentage] : attempt.progress) {
        if(phase == SlUpdaterProgressPhaseAwaitingInstall) highest = std::max(highest, percentage);
    }
    // After 3 s of silence the 30 s install timeout starts. The 10 s install ends about 7 s into
    // it, so the peak is near 7000 * 100 / 30000, about 23.
    EXPECT_GE(highest, 15);
    EXPECT_LT(highest, 30);
}

TEST(SlUpdaterTest, MissingFileEndsAtOnce) {
    AttemptSetup setup;
    setup.path = "/ext/917/none.rps";
    Attempt attempt = run_attempt(setup);
    EXPECT_EQ(attempt.status, SlUpdaterStatusFileNotFound);
    EXPECT_TRUE(has(attempt.console, "Failed to open firmware file"));
    // There is no boot because sl_updater_run returns before the dialogue resets the co-processor.
    EXPECT_EQ(attempt.stats.boots, 0u);
}

TEST(SlUpdaterTest, AwaitedTextSplitAcrossTwoArrivalsIsFound) {
    AttemptSetup setup;
    setup.model.split_banner_ms = 500;
    Attempt attempt = run_attempt(setup);
    EXPECT_EQ(attempt.status, SlUpdaterStatusOk) << attempt.console;
    // The banner's second half arrives 500 ms later. The 64-character tail kept by
    // sl_updater_rx_ready is what lets the split text be found.
    EXPECT_GE(attempt.duration_ms, 500u);
}

TEST(SlUpdaterTest, InstallJustWithinItsTimeOutSucceeds) {
    AttemptSetup setup;
    setup.model.install_ms = 17000; // 3 s of silence, then 15 s of install time-out
    Attempt attempt = run_attempt(setup);
    // 17000 ms is below 3000 + 15000 ms, the idle interval plus the install timeout.
    EXPECT_EQ(attempt.status, SlUpdaterStatusOk) << attempt.console;
}

TEST(SlUpdaterTest, MoreThanTheReceiveBufferWhileTheLoopWaitsFailsTheAttempt) {
    // The menu after the rate change goes on for 2000 bytes while the
    // dialogue waits 10 ms before choosing the image type.
    AttemptSetup setup;
    // 2000 bytes exceed the 512-byte rx_buffer.
    setup.model.chatter_after_prompt = 2000;
    Attempt attempt = run_attempt(setup);
    EXPECT_EQ(attempt.status, SlUpdaterStatusFailure);
    EXPECT_TRUE(has(attempt.console, "Receive overrun, ")) << attempt.console;
    // State 6 is SetImageSlot: the image-type step had already answered and moved on before the
    // next arrival's overrun check failed the attempt.
    EXPECT_TRUE(has(attempt.console, "Stopping event loop, state: 6")) << attempt.console;
    // The same chatter within what the buffer holds does no harm.
    setup.model.chatter_after_prompt = 300;
    // 300 bytes fit in the 512-byte rx_buffer.
    EXPECT_EQ(run_attempt(setup).status, SlUpdaterStatusOk);
}

// A NAK or a damaged ACK once: the packet goes out again and the image
// arrives whole.
TEST(SlUpdaterTest, AOneOffNakOrDamagedAckCostsOneResend) {
    for(Fault fault : {Fault::Nak, Fault::CorruptPacket}) {
        AttemptSetup setup;
        setup.model.fault = fault;
        // Only one packet is hit, so one resend recovers.
        setup.model.fault_repeats = 1;
        Attempt attempt = run_attempt(setup);
        EXPECT_EQ(attempt.status, SlUpdaterStatusOk) << attempt.console;
        EXPECT_TRUE(has(attempt.console, "again (1/5)")) << attempt.console;
        EXPECT_TRUE(attempt.installed == setup.image);
    }
}

struct FaultCase {
    const char* name;
    Fault fault;
    std::set<uint32_t> refused_rates;
    Si917BootloaderState end_state;
    const char* log_line;
};

class SlUpdaterFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SlUpdaterFaultTest, FailsTheAttempt) {
    const FaultCase& test_case = GetParam();
    AttemptSetup setup;
    setup.model.fault = test_case.fault;
    setup.model.refused_rates = test_case.refused_rates;
    Attempt attempt = run_attempt(setup);
    EXPECT_EQ(attempt.status, SlUpdaterStatusFailure);
    EXPECT_EQ(attempt.state, test_case.end_state) << attempt.console;
    EXPECT_TRUE(has(attempt.console, test_case.log_line)) << attempt.console;
    // No case leaves an image installed, including an install failure after a full upload.
    EXPECT_TRUE(attempt.installed.empty());
    // The co-processor is always given a plain reset at the end.
    EXPECT_TRUE(has(attempt.console, "Stopped"));
}

// Silence and Garbage never produce the first prompt, so they end in Init. RefusedRate stops at
// NewLeader because 921600 is never confirmed. InstallSlow ends in WaitInstall after the switch to
// the install timeout.
INSTANTIATE_TEST_SUITE_P(
    Faults,
    SlUpdaterFaultTest,
    ::testing::Values(
        FaultCase{"Silence", Fault::Silence, {}, Si917BootloaderStateInit, "Watchdog expired"},
        FaultCase{"Garbage", Fault::Garbage, {}, Si917BootloaderStateInit, "Watchdog expired"},
        FaultCase{"Nak", Fault::Nak, {}, Si917BootloaderStateKermitSend, "Too many retries"},
        FaultCase{"WrongSequence", Fault::WrongSequence, {}, Si917BootloaderStateKermitSend, "Broken sequencing"},
        FaultCase{"CorruptPacket", Fault::CorruptPacket, {}, Si917BootloaderStateKermitSend, "Too many retries"},
        FaultCase{"CutLink", Fault::CutLink, {}, Si917BootloaderStateKermitSend, "Watchdog expired"},
        FaultCase{"InstallFails", Fault::InstallFails, {}, Si917BootloaderStateInstallFail, "Install failed"},
        FaultCase{"InstallSlow", Fault::InstallSlow, {}, Si917BootloaderStateWaitInstall,
                  "Setting install timeout to 15 seconds"},
        FaultCase{"RefusedRate", Fault::None, {921600}, Si917BootloaderStateChangeBaudRateNewLeader,
                  "Watchdog expired"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The last ACK and the verdict in one arrival: the verdict must not be fed
// to the finished sender.
TEST(SlUpdaterTest, VerdictInTheSameArrivalAsTheLastAckIsSeen) {
    storage_test::CardFolder card;
    storage_test::write_host_file(card.ext() / "fw.rps", "tiny image");
    Si917BootloaderState state = Si917BootloaderStateInit;
    auto result = storage_test::run_with_storage([&](Storage*) {
        SlUpdater* updater = sl_updater_alloc();
        // The test drives sl_updater_handle_rx directly, with no event loop or watchdog running.
        // The firmware file must be open for the sender's reads.
        ASSERT_TRUE(storage_file_open(updater->firmware_file, "/ext/fw.rps", FSAM_READ, FSOM_OPEN_EXISTING));
        // Nothing is attached to the port: what the sender sends goes nowhere.
        updater->serial_handle = vora_hal_serial_control_acquire(VoraHalSerialIdUsart2);
        vora_hal_serial_init(updater->serial_handle, 115200);
        // The test starts as if the KermitInit prompt had just been seen.
        updater->bootloader_state = Si917BootloaderStateKermitSend;
        kermit_start(updater->kermit, 2);
        auto arrive = [&](const Bytes& bytes) {
            for(uint8_t b : bytes) vora_string_push_back(updater->rx_string, (char)b);
            sl_updater_handle_rx(updater);
        };
        // These are acknowledgements from the receiver model with sequence numbers 0 to 4; the
        // first carries its parameters in the data field.
        arrive(siwx917::KermitReceiver::make_packet('Y', 0, {'~', '*', ' ', '@', '-', '#', 'N', '1', ' ', '"', ' ', '~', '~'}));
        arrive(siwx917::KermitReceiver::make_packet('Y', 1, {})); // F
        arrive(siwx917::KermitReceiver::make_packet('Y', 2, {})); // D
        arrive(siwx917::KermitReceiver::make_packet('Y', 3, {})); // Z
        Bytes last = siwx917::KermitReceiver::make_packet('Y', 4, {}); // B
        const std::string verdict = "\r\nUpgradation Successful\r\n";
        last.insert(last.end(), verdict.begin(), verdict.end());
        // The last ACK and the verdict come in one arrival, so handle_kermit_send must stop
        // feeding at the ACK and leave the verdict for the install wait.
        arrive(last);
        state = updater->bootloader_state;
        // The port is released and the handle cleared before sl_updater_free, which requires a
        // null serial_handle.
        vora_hal_serial_control_release(updater->serial_handle);
        updater->serial_handle = nullptr;
        storage_file_close(updater->firmware_file);
        sl_updater_free(updater);
    });
    EXPECT_EQ(state, Si917BootloaderStateInstallSuccess) << result.console;
    EXPECT_TRUE(has(result.console, "Kermit upload complete"));
    EXPECT_TRUE(has(result.console, "Install success"));
}

} // namespace
