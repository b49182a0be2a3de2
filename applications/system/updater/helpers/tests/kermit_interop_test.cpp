// The sender against real Kermit receivers (gkermit, C-Kermit) across a pty:
// the files they store must be identical to the ones sent.
#include "system/updater/helpers/kermit.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <random>

#include "kermit_peers.h"
#include "testing/board_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kermit_peers::Kind;

// Both callbacks of kermit_io_t take a PtyLink as context: read hands out the in-memory file from
// position onwards, send writes to the sender's end of the pty, and run feeds back whatever the
// receiver writes there.
struct PtyLink {
    int fd = -1;
    const Bytes* file = nullptr;
    size_t position = 0;

    static int32_t read(void* context, uint8_t* buffer, size_t length) {
        auto* self = static_cast<PtyLink*>(context);
        // Once position reaches the file size, n is 0, which the sender takes as the end of the
        // file and answers with the EOF packet.
        size_t n = std::min(length, self->file->size() - self->position);
        std::copy_n(self->file->begin() + (long)self->position, n, buffer);
        self->position += n;
        return (int32_t)n;
    }

    static int32_t send(void* context, const uint8_t* buffer, size_t length) {
        auto* self = static_cast<PtyLink*>(context);
        size_t done = 0;
        // The fd is opened non-blocking, so a write may take only part of the buffer or none; each
        // pass waits up to five seconds for room, and on a timeout the count so far is returned,
        // which the sender treats as a failed send.
        while(done < length) {
            pollfd p{self->fd, POLLOUT, 0};
            if(poll(&p, 1, 5000) <= 0) break;
            ssize_t n = write(self->fd, buffer + done, length - done);
            if(n > 0) done += (size_t)n;
        }
        return (int32_t)done;
    }

    // Feeds what arrives until the sender is done; false on a protocol fault
    // or ten seconds of silence.
    bool run(kermit_t* kermit) {
        // The 2 goes into the timeout field of Send-Init for the receiver; the sender itself keeps
        // no timer.
        if(!kermit_start(kermit, 2)) return false;
        uint8_t buffer[512];
        while(kermit_is_active(kermit)) {
            pollfd p{fd, POLLIN, 0};
            if(poll(&p, 1, 10000) <= 0) return false;
            ssize_t n = ::read(fd, buffer, sizeof(buffer));
            // A read of zero or fewer bytes feeds nothing and the loop polls again.
            if(n > 0 && !kermit_feed_serial_data(kermit, buffer, (size_t)n)) return false;
        }
        return true;
    }
};

struct InteropCase {
    const char* name;
    Kind kind;
    std::vector<std::string> args;
    size_t size;
};

// A fixed seed gives the same pseudo-random file on every run.
Bytes image(size_t size) {
    std::mt19937 generator(7);
    Bytes bytes(size);
    for(auto& b : bytes) b = (uint8_t)generator();
    // Make sure the bytes that need prefixing and the prefix itself appear.
    for(size_t i = 0; i < std::min<size_t>(size, 256); ++i) bytes[i] = (uint8_t)i;
    if(size > 300) bytes[300] = '#';
    return bytes;
}

class KermitInteropTest : public ::testing::TestWithParam<InteropCase> {};

TEST_P(KermitInteropTest, ReceiverStoresTheIdenticalFile) {
    const InteropCase& test_case = GetParam();
    kermit_peers::Peer peer(test_case.kind, test_case.args);
    ASSERT_TRUE(peer.ready()) << "socat or " << kermit_peers::kind_name(test_case.kind) << " did not start";
    Bytes file = image(test_case.size);
    PtyLink link;
    link.fd = kermit_peers::open_raw(peer.sender_end());
    ASSERT_GE(link.fd, 0);
    link.file = &file;
    bool ok = false;
    auto result = host::testing::run_on_board([&] {
        static const kermit_io_t io{PtyLink::read, PtyLink::send};
        kermit_t* kermit = kermit_alloc(&io, &link);
        ok = link.run(kermit);
        kermit_free(kermit);
    });
    close(link.fd);
    EXPECT_TRUE(ok) << result.console;
    // The receiver must exit with status 0 within ten seconds, and its folder must hold only the
    // announced name.
    EXPECT_EQ(peer.wait(std::chrono::seconds(10)), 0);
    EXPECT_EQ(peer.received_names(), std::vector<std::string>{"FIRMWA.RPS"});
    Bytes received = peer.received("FIRMWA.RPS");
    EXPECT_EQ(received.size(), file.size());
    EXPECT_TRUE(received == file) << "received file differs";
}

// The sizes are 1000 bytes and 1 << 20 = 1048576 bytes; any extra arguments are appended to the
// receiver's command line.
INSTANTIATE_TEST_SUITE_P(
    Receivers,
    KermitInteropTest,
    ::testing::Values(
        InteropCase{"GKermitSmall", Kind::GKermit, {}, 1000},
        InteropCase{"GKermit1MiB", Kind::GKermit, {}, 1 << 20},
        InteropCase{"GKermitLongPackets1MiB", Kind::GKermit, {"-e", "9000"}, 1 << 20},
        InteropCase{"CKermitSmall", Kind::CKermit, {}, 1000},
        InteropCase{"CKermit1MiB", Kind::CKermit, {}, 1 << 20}),
    [](const ::testing::TestParamInfo<InteropCase>& info) { return std::string(info.param.name); });

} // namespace
