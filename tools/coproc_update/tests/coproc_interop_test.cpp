// The Kermit sender through the desktop board's co-processor port (the UART
// model, in real time) to gkermit and C-Kermit on the other end of a pty
// pair: the files they store must be identical to the ones sent.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "kermit_peers.h"
#include "kermit_upload.h"
#include "serial_device.h"
#include "testing/board_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kermit_peers::Kind;

struct InteropCase {
    const char* name;
    Kind kind;
    std::vector<std::string> args;
    size_t size;
};

Bytes random_image(size_t size) {
    std::mt19937 generator(11);
    Bytes bytes(size);
    for(auto& b : bytes) b = (uint8_t)generator();
    return bytes;
}

class CoprocInteropTest : public ::testing::TestWithParam<InteropCase> {};

TEST_P(CoprocInteropTest, ReceiverStoresTheIdenticalFile) {
    const InteropCase& test_case = GetParam();
    kermit_peers::Peer peer(test_case.kind, test_case.args);
    ASSERT_TRUE(peer.ready()) << "socat or " << kermit_peers::kind_name(test_case.kind) << " did not start";
    Bytes image = random_image(test_case.size);
    coproc_update::SerialDevice device;
    ASSERT_TRUE(device.open(peer.sender_end()));
    bool ok = false;
    host::testing::RunOptions options;
    options.board.time_mode = sim::TimeMode::Real;
    auto result = host::testing::run_on_board(
        [&] {
            device.start(VoraHalSerialIdUsart2, false);
            ok = coproc_update::kermit_upload(VoraHalSerialIdUsart2, 921600, image, 10000);
            device.stop();
        },
        options);
    EXPECT_TRUE(ok) << result.console;
    EXPECT_EQ(peer.wait(std::chrono::seconds(10)), 0);
    EXPECT_EQ(peer.received_names(), std::vector<std::string>{"FIRMWA.RPS"});
    Bytes received = peer.received("FIRMWA.RPS");
    EXPECT_EQ(received.size(), image.size());
    EXPECT_TRUE(received == image) << "received file differs";
}

INSTANTIATE_TEST_SUITE_P(
    Receivers,
    CoprocInteropTest,
    ::testing::Values(
        InteropCase{"GKermitSmall", Kind::GKermit, {}, 3000},
        InteropCase{"GKermit1MiB", Kind::GKermit, {"-e", "9000"}, 1 << 20},
        InteropCase{"CKermitSmall", Kind::CKermit, {}, 3000},
        InteropCase{"CKermit1MiB", Kind::CKermit, {}, 1 << 20}),
    [](const ::testing::TestParamInfo<InteropCase>& info) { return std::string(info.param.name); });

// The host command itself, in its Kermit-only mode, against gkermit.
TEST(CoprocUpdateCommandTest, KermitOnlyModeDeliversTheImage) {
    kermit_peers::Peer peer(Kind::GKermit);
    ASSERT_TRUE(peer.ready());
    Bytes image = random_image(5000);
    // A name of its own: runs of other configurations may be under way.
    std::string image_path = (std::filesystem::temp_directory_path() / "coproc_update_command_XXXXXX.rps").string();
    const int fd = mkstemps(image_path.data(), 4);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(image_path, std::ios::binary);
        out.write((const char*)image.data(), (std::streamsize)image.size());
    }
    std::string command = std::string(COPROC_UPDATE_COMMAND) + " --device " + peer.sender_end() + " --image " +
                          image_path + " --kermit-only --baud 921600 2>/dev/null";
    int status = std::system(command.c_str());
    std::filesystem::remove(image_path);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(peer.wait(std::chrono::seconds(10)), 0);
    EXPECT_TRUE(peer.received("FIRMWA.RPS") == image);
    // Without a device there is nothing to do.
    EXPECT_NE(WEXITSTATUS(std::system((std::string(COPROC_UPDATE_COMMAND) + " 2>/dev/null").c_str())), 0);
}

} // namespace
