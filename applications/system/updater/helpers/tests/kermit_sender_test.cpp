// The sender against the co-processor model's Kermit receiver, which checks
// every packet strictly, plus hand-made replies for the faults.
#include "system/updater/helpers/kermit.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "models/siwx917/kermit_receiver.h"
#include "testing/board_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using siwx917::KermitReceiver;
using siwx917::KermitReceiverOptions;

// Sender and receiver wired back to back; each buffer the sender hands over
// is fed to the receiver, whose replies are fed back to the sender.
struct Transfer {
    // The options set what the model receiver announces in its ACK of Send-Init; most tests use
    // the default value.
    explicit Transfer(Bytes content, KermitReceiverOptions options = {})
        : receiver(options), file(std::move(content)) {}

    KermitReceiver receiver;
    Bytes file;
    size_t position = 0;
    Bytes pending; // receiver to sender
    std::vector<Bytes> sent; // every buffer given to comms_send
    // Changes the receiver's reply to sent[index] before the sender sees it.
    std::function<void(size_t index, Bytes& reply)> mangle;
    // When sent.size() - 1 equals this index, send returns length - 1 without feeding the
    // receiver, so no reply is queued and the sender sees a short send.
    size_t short_send_at = SIZE_MAX;
    // Makes read return -1, which the sender logs as a file read error.
    bool read_error = false;

    static int32_t read(void* context, uint8_t* buffer, size_t length) {
        auto* self = static_cast<Transfer*>(context);
        if(self->read_error) return -1;
        size_t n = std::min(length, self->file.size() - self->position);
        std::copy_n(self->file.begin() + (long)self->position, n, buffer);
        self->position += n;
        return (int32_t)n;
    }

    static int32_t send(void* context, const uint8_t* buffer, size_t length) {
        auto* self = static_cast<Transfer*>(context);
        // Every buffer is recorded first, short ones and resends included, so sent.size() counts
        // send attempts and a resend can be compared with the original.
        self->sent.emplace_back(buffer, buffer + length);
        if(self->sent.size() - 1 == self->short_send_at) return (int32_t)length - 1;
        Bytes reply;
        // The receiver answers within this call, but the reply is only queued in pending; it
        // reaches the sender when run feeds it, after kermit_t has returned from sending.
        for(size_t i = 0; i < length; ++i) self->receiver.feed(buffer[i], reply);
        if(self->mangle) self->mangle(self->sent.size() - 1, reply);
        self->pending.insert(self->pending.end(), reply.begin(), reply.end());
        return (int32_t)length;
    }

    static constexpr kermit_io_t io{read, send};

    // Start, then feed replies until none come; true when the sender is done
    // and every feed succeeded.
    bool run(kermit_t* kermit) {
        if(!kermit_start(kermit, 2)) return false;
        // The loop stops once a round of feeding queues no reply, which after the ACK of Break is
        // the normal end; a feed that fails stops it at once.
        while(!pending.empty()) {
            // A moved-from vector is valid but unspecified, so pending is cleared before the feed
            // appends the replies to the packets sent meanwhile.
            Bytes chunk = std::move(pending);
            pending.clear();
            if(!kermit_feed_serial_data(kermit, chunk.data(), chunk.size())) return false;
        }
        // A transfer whose replies stopped before DONE counts as a failure here.
        return !kermit_is_active(kermit);
    }

    bool run() {
        kermit_t* kermit = kermit_alloc(&io, this);
        bool ok = run(kermit);
        kermit_free(kermit);
        return ok;
    }

    std::vector<char> packet_types() const {
        std::vector<char> types;
        for(const auto& packet : receiver.packets()) types.push_back(packet.type);
        return types;
    }
};

Bytes random_bytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for(auto& b : bytes) b = (uint8_t)generator();
    return bytes;
}

// Returns the board's console text, where the sender's log lines appear; the tests search it for
// them.
std::string on_board(const std::function<void()>& body) {
    return host::testing::run_on_board(body).console;
}

struct RoundTripCase {
    const char* name;
    Bytes content;
    KermitReceiverOptions receiver;
};

class KermitRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(KermitRoundTripTest, ReceiverGetsTheFileByteForByte) {
    const RoundTripCase& test_case = GetParam();
    Transfer transfer(test_case.content, test_case.receiver);
    bool ok = false;
    std::string console = on_board([&] { ok = transfer.run(); });
    EXPECT_TRUE(ok) << console;
    EXPECT_EQ(transfer.receiver.status(), KermitReceiver::Status::Done) << transfer.receiver.error();
    EXPECT_EQ(transfer.receiver.file_name(), "FIRMWA.RPS");
    EXPECT_TRUE(transfer.receiver.file() == test_case.content) << "file differs";
    EXPECT_NE(console.find("File transfer done"), std::string::npos);

    // The sender clamps an announced extended length to 9024 before logging it, so only that value
    // is clamped in the expected line.
    unsigned max_ext = std::min(test_case.receiver.max_ext_len, 9024u);
    EXPECT_NE(console.find("Established max len: " + std::to_string(test_case.receiver.max_len) +
                           ", max ext len: " + std::to_string(max_ext)),
              std::string::npos)
        << console;
    // S, F, the Data packets, Z, B; every Data packet is in the extended form.
    auto types = transfer.packet_types();
    // An empty file still gives S, F, Z and B, so four is the fewest packets.
    ASSERT_GE(types.size(), 4u);
    EXPECT_EQ(types.front(), 'S');
    EXPECT_EQ(types[1], 'F');
    EXPECT_EQ(types[types.size() - 2], 'Z');
    EXPECT_EQ(types.back(), 'B');
    for(size_t i = 2; i + 2 < types.size(); ++i) {
        EXPECT_EQ(types[i], 'D');
        EXPECT_TRUE(transfer.receiver.packets()[i].extended);
    }
}

Bytes filled(size_t size, uint8_t value) {
    return Bytes(size, value);
}

Bytes every_byte_value(size_t repeats) {
    Bytes bytes;
    for(size_t r = 0; r < repeats; ++r)
        for(int v = 0; v < 256; ++v) bytes.push_back((uint8_t)v);
    return bytes;
}

// With an extended length L each Data packet reads L / 2 file bytes and has room for L - 1 encoded
// ones: SmallestLengths gives one byte and room for two, the least a prefixed byte needs, with max
// len 13 being the ten-letter name plus 3; OddLength reads 500 ESC bytes and encodes them into
// exactly 1000.
INSTANTIATE_TEST_SUITE_P(
    Files,
    KermitRoundTripTest,
    ::testing::Values(
        RoundTripCase{"Empty", {}, {}},
        RoundTripCase{"OneByte", {0x42}, {}},
        RoundTripCase{"EveryByteValue", every_byte_value(40), {}},
        RoundTripCase{"Random100k", random_bytes(100000, 1), {}},
        // Exactly full packets of prefixed bytes: the encoding of the last
        // byte of each would overflow the announced length by one.
        RoundTripCase{"ControlCharactersOnly", filled(4512 * 3, 0x00), {}},
        RoundTripCase{"HashesOnly", filled(4512 * 2 + 7, '#'), {}},
        RoundTripCase{"SmallReceiver", every_byte_value(3), {20, 37, 13}},
        RoundTripCase{"SmallestLengths", {0x00, '#', 0x7F, 'a', 0xFF, 0x80}, {13, 3, 13}},
        RoundTripCase{"ReceiverOf4000", random_bytes(20000, 2), {94, 4000, 22}},
        RoundTripCase{"OddLength", filled(3000, 0x1B), {94, 1001, 13}}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST(KermitSenderTest, DataPacketsCarryHalfTheExtendedLength) {
    // 10000 plain bytes with 9024: 4512 + 4512 + 976 file bytes.
    Transfer transfer(filled(10000, 'A'));
    on_board([&] { EXPECT_TRUE(transfer.run()); });
    const auto& packets = transfer.receiver.packets();
    ASSERT_EQ(packets.size(), 7u);
    EXPECT_EQ(packets[2].data.size(), 4512u);
    EXPECT_EQ(packets[3].data.size(), 4512u);
    EXPECT_EQ(packets[4].data.size(), 976u);
    // The 9 is KERMIT_EXT_OVERHEAD: MARK, LEN, SEQ, TYPE, the two LENX bytes, the header check,
    // the block check and EOL.
    EXPECT_EQ(packets[2].wire_size, 4512u + 9);
    // Sequence numbers follow on from 0.
    for(size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i].seq, i);
}

// 4512 zero bytes are read as one chunk; each is encoded as '#' and ctl(0) = '@', so 4511 of them
// fill 9022 of the 9023 encoded bytes, and the last, which needs two more, is carried into the
// next Data packet.
TEST(KermitSenderTest, PrefixedBytesFillAPacketAndTheLastOneMovesOn) {
    Transfer transfer(filled(4512, 0x00));
    on_board([&] { EXPECT_TRUE(transfer.run()); });
    const auto& packets = transfer.receiver.packets();
    ASSERT_EQ(packets.size(), 6u); // S F D D Z B
    EXPECT_EQ(packets[2].data.size(), 9022u); // 4511 bytes as "#@", within 9024 with the check
    // The carried byte alone: the read after it returns 0, so this packet holds just that byte and
    // the next ACK brings Z.
    EXPECT_EQ(packets[3].data, (Bytes{'#', '@'}));
}

TEST(KermitSenderTest, EncodesControlHashAndHighBytes) {
    Transfer transfer(Bytes{0x0D, 0x7F, 0x9B, '#', 0xFF, 'z', 0x00, 0x1F, 0x80, 0x9F, 0xA0});
    on_board([&] { EXPECT_TRUE(transfer.run()); });
    ASSERT_GE(transfer.receiver.packets().size(), 3u);
    // Bytes with bits 5 and 6 both clear, and 0x7F, are prefixed and sent XOR 64: 0x0D gives 'M',
    // 0x7F '?', 0x9B 0xDB and 0x80 0xC0; there is no eighth-bit prefixing, so 0xFF and 0xA0 go as
    // they are, and '#' is doubled.
    EXPECT_EQ(transfer.receiver.packets()[2].data,
              (Bytes{'#', 'M', '#', '?', '#', 0xDB, '#', '#', 0xFF, 'z', '#', '@', '#', '_', '#', 0xC0, '#', 0xDF, 0xA0}));
}

TEST(KermitSenderTest, SendInitAnnouncesOurParametersAgainAfterReset) {
    // The defaults traced through kermit_start: tochar(94) = '~', timeout 2 gives '"', ctl(0) =
    // '@', tochar(13) = '-', and 9024 = 94 * 95 + 94 gives '~' '~'.
    const Bytes expected_init{'~', '"', ' ', '@', '-', '#', 'N', '1', ' ', '"', ' ', '~', '~'};
    // This receiver announces 40 and 500, which the first run adopts; the reset must bring back 94
    // and 9024, so the second Send-Init matches the first.
    Transfer transfer(filled(100, 'x'), {40, 500, 13});
    Bytes first_init;
    on_board([&] {
        kermit_t* kermit = kermit_alloc(&Transfer::io, &transfer);
        EXPECT_TRUE(transfer.run(kermit));
        EXPECT_EQ(kermit_get_max_packet_length(kermit), 40u);
        EXPECT_EQ(kermit_get_max_ext_packet_length(kermit), 500u);
        first_init = transfer.receiver.sender_params();
        kermit_reset_state(kermit);
        EXPECT_TRUE(kermit_is_active(kermit));
        EXPECT_EQ(kermit_get_max_packet_length(kermit), 94u);
        EXPECT_EQ(kermit_get_max_ext_packet_length(kermit), 9024u);
        // A fresh receiver and a rewound file; pending is already empty after a run that ended
        // normally.
        transfer.receiver = KermitReceiver();
        transfer.position = 0;
        EXPECT_TRUE(transfer.run(kermit));
        kermit_free(kermit);
    });
    EXPECT_EQ(first_init, expected_init);
    EXPECT_EQ(transfer.receiver.sender_params(), expected_init);
    EXPECT_EQ(transfer.receiver.packets()[0].seq, 0u);
    // 100 bytes fit one Data packet under the default 4512-byte chunk.
    EXPECT_EQ(transfer.receiver.packets()[2].data.size(), 100u);
}

TEST(KermitSenderTest, ResetAfterAFailureStartsAFreshTransfer) {
    Transfer transfer(random_bytes(3000, 3));
    transfer.mangle = [](size_t index, Bytes& reply) {
        // sent[2] is the first Data packet; the E reply carries its sequence number, so it passes
        // the sequence check and is rejected as an unsupported type.
        if(index == 2) reply = KermitReceiver::make_packet('E', 2, {'x'});
    };
    on_board([&] {
        kermit_t* kermit = kermit_alloc(&Transfer::io, &transfer);
        EXPECT_FALSE(transfer.run(kermit));
        // Only the reset leaves the failed sender state; the harness's own state, including any
        // reply left in pending, is rewound by hand.
        kermit_reset_state(kermit);
        transfer.receiver = KermitReceiver();
        transfer.mangle = nullptr;
        transfer.position = 0;
        transfer.pending.clear();
        EXPECT_TRUE(transfer.run(kermit));
        kermit_free(kermit);
    });
    EXPECT_EQ(transfer.receiver.status(), KermitReceiver::Status::Done);
    EXPECT_TRUE(transfer.receiver.file() == transfer.file);
}

// ----- Faults -------------------------------------------------------------------------

struct FaultCase {
    const char* name;
    size_t at; // index of the sent packet whose reply is replaced
    // Gets the model receiver's genuine reply and returns the one the sender is fed instead.
    std::function<Bytes(const Bytes& good_reply)> reply;
    const char* log_line;
};

Bytes with_check_flipped(Bytes packet) {
    // The block check is the byte before EOL; flipping its low bit keeps the packet framed but
    // fails the check.
    packet[packet.size() - 2] ^= 0x01;
    return packet;
}

class KermitFaultTest : public ::testing::TestWithParam<FaultCase> {};

// These replies are well formed but wrong, so the sender fails at once instead of sending again.
TEST_P(KermitFaultTest, FailsTheTransferWithItsLogLine) {
    const FaultCase& test_case = GetParam();
    Transfer transfer(random_bytes(20000, 4));
    transfer.mangle = [&](size_t index, Bytes& reply) {
        if(index == test_case.at) reply = test_case.reply(reply);
    };
    bool ok = true;
    std::string console = on_board([&] { ok = transfer.run(); });
    EXPECT_FALSE(ok);
    EXPECT_NE(console.find(test_case.log_line), std::string::npos) << console;
    EXPECT_EQ(console.find("File transfer done"), std::string::npos);
    // Nothing more was sent after the faulty reply.
    EXPECT_EQ(transfer.sent.size(), test_case.at + 1) << console;
}

// In AckOfAnOlderPacket the counter is 4 after sent[3] went out with sequence 3, and an ACK
// numbered 2 gives (2 + 1) % 64 = 3, which does not match.
INSTANTIATE_TEST_SUITE_P(
    Replies,
    KermitFaultTest,
    ::testing::Values(
        FaultCase{"AckOfAnOlderPacket", 3, [](const Bytes&) { return KermitReceiver::make_packet('Y', 2, {}); },
                  "Broken sequencing"},
        FaultCase{"ErrorPacket", 2, [](const Bytes&) { return KermitReceiver::make_packet('E', 2, {'x'}); },
                  "Unsupported packet type: 'E' (45h)"},
        FaultCase{"UnusablePacketLength", 0,
                  [](const Bytes&) {
                      // '+' is tochar(11), below the 13 that the name FIRMWA.RPS plus three needs;
                      // '~' '~' gives 94 * 95 + 94 = 9024.
                      return KermitReceiver::make_packet(
                          'Y', 0, {'+', '*', ' ', '@', '-', '#', 'N', '1', ' ', '"', ' ', '~', '~'});
                  },
                  "Unusable packet lengths: max len 11, max ext len 9024"},
        FaultCase{"UnusableExtendedLength", 0,
                  [](const Bytes&) {
                      // ' ' and '"' give 0 * 95 + 2 = 2, below the 3 that one prefixed byte and
                      // the check need.
                      return KermitReceiver::make_packet(
                          'Y', 0, {'~', '*', ' ', '@', '-', '#', 'N', '1', ' ', '"', ' ', ' ', '"'});
                  },
                  "Unusable packet lengths: max len 94, max ext len 2"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A NAK of the packet in flight, or a reply that arrives damaged, is taken
// as a NAK: the same packet goes out again and the transfer goes on; the
// receiver acknowledges a packet it already has once more.
const FaultCase kDamagedReplies[] = {
    {"Nak", 3, [](const Bytes&) { return KermitReceiver::make_packet('N', 3, {}); }, "NAK received"},
    {"CorruptedBlockCheck", 2, with_check_flipped, "Invalid block check"},
    {"CorruptedData", 3,
     [](const Bytes&) {
         // make_packet computes the block check for A and B; changing the first data byte, at
         // index 4 after MARK, LEN, SEQ and TYPE, leaves that check wrong.
         Bytes ack = KermitReceiver::make_packet('Y', 3, {'A', 'B'});
         ack[4] = 'C';
         return ack;
     },
     "Invalid block check"},
    {"CorruptedInitAck", 0, with_check_flipped, "Invalid block check"},
    {"NoEndOfLine", 2,
     [](const Bytes& good) {
         Bytes bad = good;
         // The last byte must be the EOL, 0x0D; any other byte there is rejected.
         bad.back() = '\n';
         return bad;
     },
     "Invalid end of packet"},
    {"LengthAboveMaximum", 2, [](const Bytes&) { return Bytes{0x01, 0x7F, '"', 'Y'}; },
     "Invalid packet length: 95 > 94"},
    {"LengthBelowThree", 2, [](const Bytes&) { return Bytes{0x01, '"', '"', 'Y'}; }, "Invalid packet length: 2 < 3"},
    {"ExtendedFormReply", 2, [](const Bytes&) { return Bytes{0x01, ' ', '"', 'Y'}; }, "Invalid packet length: 0 < 3"},
    {"EndOfLineInsideData", 3, [](const Bytes&) { return KermitReceiver::make_packet('Y', 3, {'A', 0x0D, 'B'}); },
     "End of line inside a packet"},
};

// The hand-made lengths: 0x7F - 32 = 95 exceeds 94, '"' - 32 = 2 is below three, and ' ' gives 0,
// the extended form, which the sender does not accept in replies.
class KermitDamagedReplyTest : public ::testing::TestWithParam<FaultCase> {};

// Only the reply to sent[at] is replaced, so a single resend, logged as 1/5, must repeat that
// packet byte for byte and the file still arrives whole.
TEST_P(KermitDamagedReplyTest, SendsThePacketAgainAndFinishes) {
    const FaultCase& test_case = GetParam();
    Transfer transfer(random_bytes(20000, 4));
    transfer.mangle = [&](size_t index, Bytes& reply) {
        if(index == test_case.at) reply = test_case.reply(reply);
    };
    bool ok = false;
    std::string console = on_board([&] { ok = transfer.run(); });
    EXPECT_TRUE(ok) << console;
    EXPECT_NE(console.find(test_case.log_line), std::string::npos) << console;
    EXPECT_NE(console.find("again (1/5)"), std::string::npos) << console;
    ASSERT_GT(transfer.sent.size(), test_case.at + 1);
    EXPECT_TRUE(transfer.sent[test_case.at + 1] == transfer.sent[test_case.at]);
    EXPECT_TRUE(transfer.receiver.file() == transfer.file);
}

// Every reply from sent[at] on is replaced, so the packet and its five resends all get damaged
// replies; at + 1 + 5 buffers go out and the sixth damaged reply ends the transfer.
TEST_P(KermitDamagedReplyTest, GivesUpAfterFiveResends) {
    const FaultCase& test_case = GetParam();
    Transfer transfer(random_bytes(20000, 4));
    transfer.mangle = [&](size_t index, Bytes& reply) {
        if(index >= test_case.at) reply = test_case.reply(reply);
    };
    bool ok = true;
    std::string console = on_board([&] { ok = transfer.run(); });
    EXPECT_FALSE(ok);
    EXPECT_NE(console.find("Too many retries"), std::string::npos) << console;
    EXPECT_EQ(transfer.sent.size(), test_case.at + 1 + 5) << console;
}

INSTANTIATE_TEST_SUITE_P(Replies, KermitDamagedReplyTest, ::testing::ValuesIn(kDamagedReplies),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The log shows this receiver's ACK of Send-Init carrying nine fields; kermit_process_ack still
// sends F before failing on the size, so S and F are the only two buffers, with 'F' at the TYPE
// byte.
TEST(KermitSenderTest, ShortInitAckFailsButTheFileHeaderStillGoesOut) {
    Transfer transfer(filled(10, 'a'), {94, 9024, 9});
    bool ok = true;
    std::string console = on_board([&] { ok = transfer.run(); });
    EXPECT_FALSE(ok);
    EXPECT_NE(console.find("Invalid ACK packet size: 9"), std::string::npos) << console;
    ASSERT_EQ(transfer.sent.size(), 2u);
    EXPECT_EQ(transfer.sent[1][3], 'F');
}

// 0xF0 - 32 = 208, so max len 208 is clamped to 94 and the extended length 208 * 95 + 208 = 19968
// is clamped to 9024.
TEST(KermitSenderTest, AnnouncedLengthsBeyondOurBuffersAreClamped) {
    Transfer transfer(random_bytes(30000, 5));
    transfer.mangle = [](size_t index, Bytes& reply) {
        if(index != 0) return;
        // The receiver claims more than can be encoded in printable fields.
        reply = KermitReceiver::make_packet('Y', 0, {0xF0, '*', ' ', '@', '-', '#', 'N', '1', ' ', '"', ' ', 0xF0, 0xF0});
    };
    std::string console;
    bool ok = false;
    // The model's receiver stays at 9024, so only clamped packets get through.
    console = on_board([&] { ok = transfer.run(); });
    EXPECT_TRUE(ok) << console;
    EXPECT_NE(console.find("Established max len: 94, max ext len: 9024"), std::string::npos) << console;
    EXPECT_TRUE(transfer.receiver.file() == transfer.file);
}

TEST(KermitSenderTest, NoiseBeforeTheMarkIsSkipped) {
    Transfer transfer(random_bytes(9000, 6));
    // None of these bytes is MARK, 0x01, so WAIT_MARK skips them all before each reply.
    transfer.mangle = [](size_t, Bytes& reply) { reply.insert(reply.begin(), {'x', 0x0D, 0x0A, 0xFF, 0x00}); };
    on_board([&] { EXPECT_TRUE(transfer.run()); });
    EXPECT_TRUE(transfer.receiver.file() == transfer.file);
}

// From F's reply on, each reply has LEN 2 and is answered with a resend; after five resends the
// next one sets the receive state to ERROR (0), which kermit_feed_byte rejects at every byte until
// kermit_reset_state, even a correct ACK of F numbered 1.
TEST(KermitSenderTest, StaysFailedUntilReset) {
    Transfer transfer(filled(10, 'a'));
    // Damaged replies until the sender gives up.
    transfer.mangle = [](size_t index, Bytes& reply) {
        if(index >= 1) reply = Bytes{0x01, '"', '"', 'Y'};
    };
    std::string console = on_board([&] {
        kermit_t* kermit = kermit_alloc(&Transfer::io, &transfer);
        EXPECT_FALSE(transfer.run(kermit));
        Bytes good = KermitReceiver::make_packet('Y', 1, {});
        EXPECT_FALSE(kermit_feed_serial_data(kermit, good.data(), good.size()));
        kermit_free(kermit);
    });
    EXPECT_NE(console.find("Error state"), std::string::npos) << console;
    EXPECT_NE(console.find("Invalid state: 0"), std::string::npos) << console;
}

// short_init fails on Send-Init itself, so one buffer is sent; short_data fails on the first Data
// packet, sent[2], after S and F were acknowledged.
TEST(KermitSenderTest, ShortSendsAndReadErrorsFailTheTransfer) {
    Transfer short_init(filled(10, 'a'));
    short_init.short_send_at = 0;
    Transfer short_data(filled(10, 'a'));
    short_data.short_send_at = 2;
    Transfer read_error(filled(10, 'a'));
    read_error.read_error = true;
    std::string console = on_board([&] {
        EXPECT_FALSE(short_init.run());
        EXPECT_FALSE(short_data.run());
        EXPECT_FALSE(read_error.run());
    });
    EXPECT_EQ(short_init.sent.size(), 1u);
    EXPECT_EQ(short_data.sent.size(), 3u);
    EXPECT_NE(console.find("File read error"), std::string::npos);
}

// After S, F, one Data packet, Z and B, with sequences 0 to 4, the counter is 5, so an ACK
// numbered 0 gives (0 + 1) % 64 = 1 and fails the check.
TEST(KermitSenderTest, AckAfterDoneIsABrokenSequence) {
    Transfer transfer(filled(10, 'a'));
    std::string console = on_board([&] {
        kermit_t* kermit = kermit_alloc(&Transfer::io, &transfer);
        EXPECT_TRUE(transfer.run(kermit));
        EXPECT_FALSE(kermit_is_active(kermit));
        Bytes stray = KermitReceiver::make_packet('Y', 0, {});
        EXPECT_FALSE(kermit_feed_serial_data(kermit, stray.data(), stray.size()));
        kermit_free(kermit);
    });
    EXPECT_NE(console.find("Broken sequencing"), std::string::npos);
}

// Each body breaks a precondition checked by vora_check: a null io table, a second kermit_start
// when the transfer is no longer IDLE, and a feed of zero bytes.
TEST(KermitSenderDeathTest, MisuseStopsTheSystem) {
    auto echo = [](const std::function<void()>& body) {
        host::testing::run_on_board(body, host::testing::halting_options());
    };
    EXPECT_DEATH(echo([] { kermit_alloc(nullptr, nullptr); }), "vora_check failed");
    Transfer transfer(filled(10, 'a'));
    EXPECT_DEATH(echo([&] {
                     kermit_t* kermit = kermit_alloc(&Transfer::io, &transfer);
                     kermit_start(kermit, 2);
                     kermit_start(kermit, 2);
                 }),
                 "vora_check failed");
    EXPECT_DEATH(echo([&] {
                     kermit_t* kermit = kermit_alloc(&Transfer::io, &transfer);
                     uint8_t byte = 0;
                     kermit_feed_serial_data(kermit, &byte, 0);
                 }),
                 "vora_check failed");
}

} // namespace
