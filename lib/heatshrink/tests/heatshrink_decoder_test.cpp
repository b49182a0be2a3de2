/*
 * Checks the streaming decoder against the manifest's reference vectors, hand-built bit streams,
 * the parameter limits, the sink and poll contract, reset, truncated input and random input. Most
 * tests go through decode(), which repeats one pattern per round: sink what the decoder will take,
 * poll until it reports Empty, and call finish only once every input byte has been taken. A
 * Chunking picks the sizes for that loop, so one stream is tried from one byte per call up to
 * everything at once. BitWriter builds exact token streams so a case can hit a single field or
 * boundary.
 */
#include "heatshrink/heatshrink_decoder.h"

#include "heatshrink_vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Folder of the vector files and their MANIFEST.txt, taken from the macro HEATSHRINK_TESTDATA_DIR.
const std::string kDataDir = HEATSHRINK_TESTDATA_DIR;

using heatshrink_test::read_file;
using heatshrink_test::Vector;

std::vector<Vector> load_vectors() {
    return heatshrink_test::load_vectors(kDataDir);
}

// Sizes for one streaming run; kWhole as sink_chunk offers all remaining input per call, and as
// poll_chunk gives a 1 MiB output buffer.
struct Chunking {
    const char* name;
    size_t input_buffer_size; // decoder's own input buffer
    size_t sink_chunk; // bytes offered per sink call
    size_t poll_chunk; // output buffer per poll call
};

// Lets gtest show a parameter by its name in failure messages instead of raw bytes.
void PrintTo(const Chunking& chunking, std::ostream* stream) { *stream << chunking.name; }

// Sentinel for "all of it": std::min with the remaining input turns SIZE_MAX into the whole rest.
constexpr size_t kWhole = SIZE_MAX;
// Bytes after each poll buffer, filled with kCanary; any other value there means poll wrote past
// size.
constexpr size_t kGuard = 16;
constexpr uint8_t kCanary = 0xC5;

struct DecodeResult {
    Bytes output;
    // Set only when finish answered Done before the round limit ran out.
    bool finished = false;
};

// Streams `input` through a decoder in the given pieces. Every poll gets an
// exactly sized heap buffer followed by a canary zone that must stay intact.
DecodeResult decode(const Bytes& input, uint8_t window_sz2, uint8_t lookahead_sz2, const Chunking& chunking) {
    DecodeResult result;
    HeatshrinkDecoder* decoder = heatshrink_decoder_alloc(chunking.input_buffer_size, window_sz2, lookahead_sz2);
    EXPECT_NE(decoder, nullptr);
    // A failed allocation is already a test failure; the empty, unfinished result makes the
    // caller's checks fail too.
    if(!decoder) return result;
    const size_t poll_size = chunking.poll_chunk == kWhole ? (1u << 20) : chunking.poll_chunk;
    Bytes out(poll_size + kGuard, kCanary);
    size_t position = 0;
    // The round cap stops a decoder that never reports Done from hanging the test; finished then
    // stays false.
    for(size_t rounds = 0; rounds < 100000000; rounds++) {
        if(position < input.size()) {
            // Sink may take fewer bytes than offered when its buffer is full; position only moves
            // by what was taken, so the rest is offered again next round.
            const size_t offer = std::min(chunking.sink_chunk, input.size() - position);
            position += heatshrink_decoder_sink(decoder, input.data() + position, offer);
        }
        HeatshrinkPollResult poll;
        do {
            // Preset to SIZE_MAX so a poll that never sets produced fails the check below.
            size_t produced = SIZE_MAX;
            poll = heatshrink_decoder_poll(decoder, out.data(), poll_size, &produced);
            EXPECT_LE(produced, poll_size);
            if(produced > poll_size) break;
            result.output.insert(result.output.end(), out.begin(), out.begin() + static_cast<long>(produced));
        } while(poll == HeatshrinkPollMore);
        // Checked after every batch of polls, since each poll reuses the same buffer and guard
        // zone.
        for(size_t i = poll_size; i < out.size(); i++) {
            EXPECT_EQ(out[i], kCanary) << "poll wrote past its buffer";
            if(out[i] != kCanary) return result;
        }
        // Finish is meaningful only once all input is sunk; More means output is still pending, so
        // the loop polls again.
        if(position == input.size()) {
            if(heatshrink_decoder_finish(decoder) == HeatshrinkFinishDone) {
                result.finished = true;
                break;
            }
        }
    }
    heatshrink_decoder_free(decoder);
    return result;
}

class HeatshrinkVectors : public ::testing::TestWithParam<Chunking> {};

// Each vector is decoded as a raw stream under every Chunking, so header bytes are cut off first.
TEST_P(HeatshrinkVectors, EveryVectorDecodesToItsOriginal) {
    const std::vector<Vector> vectors = load_vectors();
    ASSERT_FALSE(vectors.empty()) << "no vectors found in " << kDataDir;
    for(const Vector& vector : vectors) {
        SCOPED_TRACE(vector.stream_file);
        const Bytes stream = read_file(kDataDir + "/" + vector.stream_file);
        const Bytes original = read_file(kDataDir + "/" + vector.original_file);
        ASSERT_GE(stream.size(), vector.header_size);
        const Bytes raw(stream.begin() + static_cast<long>(vector.header_size), stream.end());
        if(vector.header_size) {
            // For the 7-byte HSDS form, bytes 5 and 6 of the header must match the manifest's
            // window and lookahead.
            EXPECT_EQ(stream[5], vector.window_sz2);
            EXPECT_EQ(stream[6], vector.lookahead_sz2);
        }
        const DecodeResult result = decode(raw, vector.window_sz2, vector.lookahead_sz2, GetParam());
        EXPECT_TRUE(result.finished);
        // Sizes are asserted first so a mismatch stops before the large vectors are compared; ==
        // keeps gtest from printing their contents.
        ASSERT_EQ(result.output.size(), original.size());
        EXPECT_TRUE(result.output == original);
    }
}

INSTANTIATE_TEST_SUITE_P(Chunkings, HeatshrinkVectors,
                         ::testing::Values(Chunking{"OneByteIn_OneByteOut", 1, 1, 1},
                                           Chunking{"OddIn_SmallOut", 5, 7, 3},
                                           Chunking{"OddIn_LargeOut", 64, 13, 4096},
                                           Chunking{"WholeIn_OddOut", 16384, kWhole, 333},
                                           Chunking{"WholeIn_WholeOut", 16384, kWhole, kWhole}),
                         [](const auto& info) { return std::string(info.param.name); });

// Writes the stream's tokens bit by bit, most significant bit first.
class BitWriter {
public:
    // Writes the low `bits` bits of value, highest first, starting a zero byte every 8 bits.
    // Example: a literal 'h' is 1 then 0x68, giving 0xB4 and a second byte whose top bit is 0.
    void put(uint32_t value, int bits) {
        for(int i = bits - 1; i >= 0; i--) {
            if(used_ % 8 == 0) bytes_.push_back(0);
            if((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
            used_++;
        }
    }
    void literal(uint8_t byte) {
        put(1, 1);
        put(byte, 8);
    }
    // Both fields are stored minus one, so distance runs 1..2^window_sz2 and count
    // 1..2^lookahead_sz2.
    void reference(uint32_t distance, uint32_t count, int window_sz2, int lookahead_sz2) {
        put(0, 1);
        put(distance - 1, window_sz2);
        put(count - 1, lookahead_sz2);
    }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    size_t used_ = 0;
};

TEST(HeatshrinkFormat, HandMadeStreams) {
    const Chunking whole{"whole", 64, kWhole, kWhole};
    struct Case {
        const char* name;
        int window_sz2;
        int lookahead_sz2;
        void (*write)(BitWriter&, int, int);
        Bytes expected;
    };
    const Case cases[] = {
        {"literals", 8, 4,
         [](BitWriter& w, int, int) {
             w.literal('h');
             w.literal('i');
         },
         {'h', 'i'}},
        {"overlapping reference repeats the last byte", 8, 4,
         [](BitWriter& w, int ws, int ls) {
             // Distance 1 copies the byte just written each time, so one 'x' becomes six.
             w.literal('x');
             w.reference(1, 5, ws, ls);
         },
         {'x', 'x', 'x', 'x', 'x', 'x'}},
        {"reference before the first byte copies zeros", 8, 4,
         [](BitWriter& w, int ws, int ls) {
             // From position 1, distance 3 reaches two zeros before 'a': copies give 0, 0, 'a',
             // then the first copied 0 again.
             w.literal('a');
             w.reference(3, 4, ws, ls);
         },
         {'a', 0, 0, 'a', 0}},
        {"largest distance and count, smallest window", 4, 3,
         [](BitWriter& w, int ws, int ls) {
             // Sixteen literals fill the 16-byte window; distance 16 and count 8 set every bit of
             // the 4-bit and 3-bit fields.
             for(uint8_t c = 1; c <= 16; c++) w.literal(c);
             w.reference(16, 8, ws, ls);
         },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"distance wraps around the window", 4, 3,
         [](BitWriter& w, int ws, int ls) {
             // After 20 bytes in a 16-byte window, distance 16 from position 20 lands on position
             // 4, value 5, then 6.
             for(uint8_t c = 1; c <= 20; c++) w.literal(c);
             w.reference(16, 2, ws, ls);
         },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 5, 6}},
        {"widest fields", 15, 14,
         [](BitWriter& w, int ws, int ls) {
             w.literal(7);
             // Distance 32768 sets all 15 window bits; with one byte written it reaches only the
             // zeroed window, giving three zeros.
             w.reference(32768, 3, ws, ls);
         },
         {7, 0, 0, 0}},
    };
    for(const Case& test : cases) {
        SCOPED_TRACE(test.name);
        BitWriter writer;
        test.write(writer, test.window_sz2, test.lookahead_sz2);
        // Zero padding of the last byte must not add output.
        const DecodeResult result = decode(writer.bytes(), static_cast<uint8_t>(test.window_sz2),
                                           static_cast<uint8_t>(test.lookahead_sz2), whole);
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(result.output, test.expected);
    }
}

// Covers both window bounds, lookahead below its minimum and equal to the window; allocation must
// agree with params_valid in every case.
TEST(HeatshrinkParams, AcceptedRange) {
    struct Case {
        uint8_t window_sz2;
        uint8_t lookahead_sz2;
        bool valid;
    };
    const Case cases[] = {{4, 3, true},  {15, 14, true}, {8, 4, true},  {3, 3, false}, {16, 4, false},
                          {8, 2, false}, {8, 8, false},  {0, 0, false}, {255, 4, false}};
    for(const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << int(test.window_sz2) << "/" << int(test.lookahead_sz2));
        EXPECT_EQ(heatshrink_decoder_params_valid(test.window_sz2, test.lookahead_sz2), test.valid);
        HeatshrinkDecoder* decoder = heatshrink_decoder_alloc(16, test.window_sz2, test.lookahead_sz2);
        EXPECT_EQ(decoder != nullptr, test.valid);
        if(decoder) heatshrink_decoder_free(decoder);
    }
}

// Forty 9-bit literals make 360 bits, 45 bytes. With an 8-byte input buffer the first sink takes
// 8, a second takes 0, and finish reports More while input is buffered.
TEST(HeatshrinkStreaming, SinkTakesOnlyWhatFitsAndPollReportsWhy) {
    // 40 literals of 'a'..: 45 bytes of stream.
    BitWriter writer;
    for(int i = 0; i < 40; i++) writer.literal(static_cast<uint8_t>('a' + i % 26));
    const Bytes& stream = writer.bytes();
    HeatshrinkDecoder* decoder = heatshrink_decoder_alloc(8, 8, 4);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(heatshrink_decoder_sink(decoder, stream.data(), stream.size()), 8u);
    EXPECT_EQ(heatshrink_decoder_sink(decoder, stream.data() + 8, stream.size() - 8), 0u);
    EXPECT_EQ(heatshrink_decoder_finish(decoder), HeatshrinkFinishMore);

    uint8_t out[64];
    size_t produced = 0;
    // A 3-byte buffer fills before the input runs out, hence More.
    EXPECT_EQ(heatshrink_decoder_poll(decoder, out, 3, &produced), HeatshrinkPollMore);
    EXPECT_EQ(produced, 3u);
    EXPECT_EQ(heatshrink_decoder_poll(decoder, out + 3, sizeof(out) - 3, &produced), HeatshrinkPollEmpty);
    EXPECT_EQ(produced, 4u); // 64 bits hold 7 whole literals
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 7), "abcdefg");
    // Once poll has decoded the buffered input, the buffer again has room for 8 bytes.
    EXPECT_EQ(heatshrink_decoder_sink(decoder, stream.data() + 8, stream.size() - 8), 8u);
    heatshrink_decoder_free(decoder);
}

TEST(HeatshrinkStreaming, ResetStartsOverWithAZeroWindow) {
    // resources.tar at window 13 refers to bytes before its start, so a
    // window left over from the first run would corrupt the second.
    const Bytes stream = read_file(kDataDir + "/resources.tar.w13l4.hs");
    const Bytes original = read_file(kDataDir + "/resources.tar");
    ASSERT_FALSE(stream.empty());
    HeatshrinkDecoder* decoder = heatshrink_decoder_alloc(1024, 13, 4);
    ASSERT_NE(decoder, nullptr);
    Bytes out(4096);
    for(int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        Bytes output;
        size_t position = 0;
        // The first run stops at half the stream; finish then drops the trailing partial token, so
        // its output must be a prefix of the original.
        const size_t stop_at = run == 0 ? stream.size() / 2 : stream.size();
        while(true) {
            position += heatshrink_decoder_sink(decoder, stream.data() + position, stop_at - position);
            size_t produced = 0;
            HeatshrinkPollResult poll;
            do {
                poll = heatshrink_decoder_poll(decoder, out.data(), out.size(), &produced);
                output.insert(output.end(), out.begin(), out.begin() + static_cast<long>(produced));
            } while(poll == HeatshrinkPollMore);
            if(position == stop_at && heatshrink_decoder_finish(decoder) == HeatshrinkFinishDone) break;
        }
        ASSERT_LE(output.size(), original.size());
        EXPECT_TRUE(std::equal(output.begin(), output.end(), original.begin()));
        if(run == 1) {
            EXPECT_EQ(output.size(), original.size());
        }
        // Reset runs after each run, so the second one starts from a zeroed window and no leftover
        // input.
        heatshrink_decoder_reset(decoder);
    }
    heatshrink_decoder_free(decoder);
}

// Cuts at 0, 1, a third and one byte short; each must finish and give a strict prefix, since some
// data is always lost.
TEST(HeatshrinkCorrupt, TruncatedStreamGivesAPrefixOfTheOriginal) {
    const Chunking chunking{"odd", 32, 11, 100};
    struct Case {
        const char* stream;
        const char* original;
        uint8_t window_sz2;
        uint8_t lookahead_sz2;
    };
    const Case cases[] = {{"text200k.csv.w10l5.hs", "text200k.csv", 10, 5},
                          {"resources.tar.w8l4.hs", "resources.tar", 8, 4},
                          {"a1000.txt.w14l8.hs", "a1000.txt", 14, 8}};
    for(const Case& test : cases) {
        SCOPED_TRACE(test.stream);
        const Bytes stream = read_file(kDataDir + "/" + test.stream);
        const Bytes original = read_file(kDataDir + "/" + test.original);
        ASSERT_GT(stream.size(), 2u);
        for(size_t cut : {size_t{0}, size_t{1}, stream.size() / 3, stream.size() - 1}) {
            SCOPED_TRACE(cut);
            const Bytes part(stream.begin(), stream.begin() + static_cast<long>(cut));
            const DecodeResult result = decode(part, test.window_sz2, test.lookahead_sz2, chunking);
            EXPECT_TRUE(result.finished);
            ASSERT_LT(result.output.size(), original.size());
            EXPECT_TRUE(std::equal(result.output.begin(), result.output.end(), original.begin()));
        }
    }
}

// Fixed seed so failures repeat; parameters include both bounds and lookahead one below the
// window.
TEST(HeatshrinkCorrupt, RandomInputStaysInsideItsBuffers) {
    std::mt19937 random(1234);
    const std::pair<uint8_t, uint8_t> params[] = {{4, 3}, {8, 4}, {11, 10}, {15, 4}, {15, 14}};
    for(const auto& [window_sz2, lookahead_sz2] : params) {
        for(int round = 0; round < 20; round++) {
            Bytes input(1 + random() % 3000);
            for(uint8_t& byte : input) byte = static_cast<uint8_t>(random());
            const Chunking chunking{"random", 1 + random() % 300, 1 + random() % 500, 1 + random() % 700};
            const DecodeResult result = decode(input, window_sz2, lookahead_sz2, chunking);
            EXPECT_TRUE(result.finished);
            // A token of 1 + window + lookahead bits yields at most 2^lookahead bytes.
            const size_t max_output = input.size() * 8 / (1u + window_sz2 + lookahead_sz2) * (1u << lookahead_sz2) +
                                      input.size();
            EXPECT_LE(result.output.size(), max_output);
        }
    }
}

} // namespace
