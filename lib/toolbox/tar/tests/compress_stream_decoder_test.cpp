// The decompressing readers over an in-memory source: the reference
// heatshrink vectors and streams written by gzip, read in many piece sizes,
// with seeks, resets, truncation, corruption and failing sources.
#include "toolbox/tar/compress_stream_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "heatshrink_vectors.h"
#include "toolbox/tests/on_board.h"
#include "testing/board_fixture.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
// Folder of the reference vectors and their originals, given by the build; every sample is read
// from here.
const std::string kDataDir = HEATSHRINK_TESTDATA_DIR;

using heatshrink_test::read_file;

// Compressed bytes handed out in pieces of at most max_read.
struct Source {
    Bytes bytes;
    size_t position = 0;
    // SIZE_MAX hands out as much as is asked and left in one read.
    size_t max_read = SIZE_MAX;
    int fail_after = -1; // reads that succeed before every read fails (-1: never)

    // Returns -1 for every read once fail_after reaches 0, otherwise the smallest of the asked
    // size, max_read and what is left, so the end of the bytes reads as 0. With 5000 bytes,
    // max_read 1000 and position 4500, a read of 2048 gives 500, and the next gives 0. With
    // fail_after 2, two reads succeed and every later one fails.
    static int32_t read(void* context, uint8_t* buffer, size_t size) {
        auto* source = static_cast<Source*>(context);
        if(source->fail_after == 0) return -1;
        if(source->fail_after > 0) source->fail_after--;
        const size_t count = std::min({size, source->max_read, source->bytes.size() - source->position});
        if(count > 0) std::memcpy(buffer, source->bytes.data() + source->position, count);
        source->position += count;
        return static_cast<int32_t>(count);
    }
};

// config is used only for heatshrink samples; gzip samples leave it zeroed.
struct Sample {
    std::string name;
    CompressType type;
    CompressConfigHeatshrink config;
    Bytes compressed;
    Bytes original;
};

// Every heatshrink vector of the reference set, and gzip's output for each
// original (made once, with gzip -9 and -1).
const std::vector<Sample>& samples() {
    // Built once, on the first call, and shared by every test; a failed gzip run is reported
    // through EXPECT_EQ but the list is still returned.
    static std::vector<Sample> all = [] {
        std::vector<Sample> list;
        for(const heatshrink_test::Vector& vector : heatshrink_test::load_vectors(kDataDir)) {
            Bytes stream = read_file(kDataDir + "/" + vector.stream_file);
            // The decoder is given only the bytes after the vector's header, as an archive's
            // header_skip leaves it.
            stream.erase(stream.begin(), stream.begin() + static_cast<long>(vector.header_size));
            list.push_back({vector.stream_file, CompressTypeHeatshrink,
                            {vector.window_sz2, vector.lookahead_sz2, 16384}, stream,
                            read_file(kDataDir + "/" + vector.original_file)});
        }
        const std::vector<std::string> originals = heatshrink_test::load_originals(kDataDir);
        // The process id keeps parallel test runs from writing into the same folder; the folder is
        // removed once the samples are read into memory.
        const fs::path temp = fs::temp_directory_path() / ("gzip_samples_" + std::to_string(getpid()));
        fs::create_directories(temp);
        for(const std::string& original : originals) {
            for(const char* level : {"-9", "-1"}) {
                const fs::path out = temp / (original + level + ".gz");
                // -n keeps the name and time stamp out of the output, so it depends only on the
                // original and the level. Each original gives two samples, such as
                // "text200k.csv-9.gz" and "text200k.csv-1.gz", which gzip_sample finds by prefix.
                const std::string command = std::string("gzip -n ") + level + " -c '" + kDataDir + "/" + original +
                                            "' > '" + out.string() + "'";
                EXPECT_EQ(std::system(command.c_str()), 0) << command;
                list.push_back({out.filename().string(), CompressTypeGzip, {}, read_file(out.string()),
                                read_file(kDataDir + "/" + original)});
            }
        }
        fs::remove_all(temp);
        return list;
    }();
    return all;
}

CompressStreamDecoder* make_decoder(const Sample& sample, Source* source) {
    // Only heatshrink takes settings; gzip is given null, and heatshrink without settings stops
    // the system (see MisuseStopsTheSystem).
    CompressStreamDecoder* decoder = compress_stream_decoder_alloc(
        sample.type, sample.type == CompressTypeHeatshrink ? &sample.config : nullptr, Source::read, source);
    EXPECT_NE(decoder, nullptr);
    return decoder;
}

// Reads the whole stream in pieces of `piece`; the last piece is cut to what
// is left, since heatshrink fills each read or fails.
Bytes read_all(CompressStreamDecoder* decoder, size_t piece, size_t total) {
    // A failed or empty read ends the loop after recording the failure, so a broken stream gives a
    // shorter result instead of looping. With piece 512 and total 1300 the asks are 512, 512 and
    // 276.
    Bytes out;
    Bytes buffer(piece);
    while(out.size() < total) {
        const size_t want = std::min(piece, total - out.size());
        const int32_t count = compress_stream_decoder_read(decoder, buffer.data(), want);
        EXPECT_GT(count, 0);
        if(count <= 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + count);
    }
    return out;
}

struct Pieces {
    size_t read_piece; // decompressed bytes asked per read
    size_t source_piece; // compressed bytes the source gives per read
};

// Each sample is decoded under each pairing of request size and source piece size, from one byte
// at a time to more than a whole sample at once.
class CompressDecoderPieces : public ::testing::TestWithParam<Pieces> {};

TEST_P(CompressDecoderPieces, EverySampleDecodesToItsOriginal) {
    const Pieces pieces = GetParam();
    // Guards against an empty or missing vector folder, which would let the loop pass without
    // checking anything.
    ASSERT_GE(samples().size(), 50u);
    for(const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        Source source{sample.compressed, 0, pieces.source_piece};
        CompressStreamDecoder* decoder = make_decoder(sample, &source);
        ASSERT_NE(decoder, nullptr);
        const Bytes out = read_all(decoder, pieces.read_piece, sample.original.size());
        EXPECT_TRUE(out == sample.original);
        // tell counts decompressed bytes, not bytes taken from the source.
        EXPECT_EQ(compress_stream_decoder_tell(decoder), sample.original.size());
        // Past the end: heatshrink cannot fill a read, gzip gives nothing.
        uint8_t byte = 0;
        EXPECT_EQ(compress_stream_decoder_read(decoder, &byte, 1), sample.type == CompressTypeGzip ? 0 : -1);
        compress_stream_decoder_free(decoder);
    }
}

INSTANTIATE_TEST_SUITE_P(Pieces, CompressDecoderPieces,
                         ::testing::Values(Pieces{512, SIZE_MAX}, Pieces{16384, 1000}, Pieces{1, 7},
                                           Pieces{333, 1}, Pieces{70000, SIZE_MAX}),
                         [](const auto& info) {
                             // Names the cases like "Read333_Source1" or "Read512_SourceWhole".
                             return "Read" + std::to_string(info.param.read_piece) + "_Source" +
                                    (info.param.source_piece == SIZE_MAX ? std::string("Whole")
                                                                         : std::to_string(info.param.source_piece));
                         });

// Asks for 100 bytes more than the original while the source gives only 100 bytes per read: gzip
// must keep pulling from the source until the stream ends, and answer with exactly the original's
// size.
TEST(CompressDecoder, GzipAnswersShortOnlyAtTheEnd) {
    for(const Sample& sample : samples()) {
        if(sample.type != CompressTypeGzip || sample.original.empty()) continue;
        SCOPED_TRACE(sample.name);
        Source source{sample.compressed, 0, 100};
        CompressStreamDecoder* decoder = make_decoder(sample, &source);
        Bytes buffer(sample.original.size() + 100);
        EXPECT_EQ(compress_stream_decoder_read(decoder, buffer.data(), buffer.size()),
                  static_cast<int32_t>(sample.original.size()));
        EXPECT_TRUE(std::equal(sample.original.begin(), sample.original.end(), buffer.begin()));
        compress_stream_decoder_free(decoder);
    }
}

// Seeking forward decodes and drops bytes; going back is done only by rewinding the source and
// resetting. Samples under 3000 bytes are skipped so that offsets 2500 and 2600 lie inside the
// original.
TEST(CompressDecoder, SeekForwardAndResetToTheStart) {
    for(const Sample& sample : samples()) {
        if(sample.original.size() < 3000) continue;
        SCOPED_TRACE(sample.name);
        Source source{sample.compressed, 0, 4096};
        CompressStreamDecoder* decoder = make_decoder(sample, &source);
        Bytes piece(100);
        ASSERT_TRUE(compress_stream_decoder_seek(decoder, 2500));
        EXPECT_EQ(compress_stream_decoder_tell(decoder), 2500u);
        ASSERT_EQ(compress_stream_decoder_read(decoder, piece.data(), piece.size()), 100);
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), sample.original.begin() + 2500));
        // 2500 plus the 100 bytes just read.
        ASSERT_TRUE(compress_stream_decoder_seek(decoder, 2600)); // where it already is
        // Back to 0: the caller rewinds the source, the decoder starts afresh.
        source.position = 0;
        ASSERT_TRUE(compress_stream_decoder_reset(decoder));
        EXPECT_EQ(compress_stream_decoder_tell(decoder), 0u);
        EXPECT_TRUE(read_all(decoder, 4000, sample.original.size()) == sample.original);
        // Seeking past the end fails.
        source.position = 0;
        ASSERT_TRUE(compress_stream_decoder_reset(decoder));
        // Ten bytes past the end of the original.
        EXPECT_FALSE(compress_stream_decoder_seek(decoder, sample.original.size() + 10));
        compress_stream_decoder_free(decoder);
    }
}

// A stream cut short ends the data early: heatshrink fails the read that
// cannot be filled, gzip answers short, and a gzip stream that lost only
// (part of) its trailer still fails its finish. Nothing ever delivers wrong
// bytes.
TEST(CompressDecoder, TruncatedStreamIsNeverTakenForAWholeOne) {
    for(const Sample& sample : samples()) {
        if(sample.original.size() < 1000) continue;
        SCOPED_TRACE(sample.name);
        // Cuts of half the stream, 9 bytes and 1 byte. A gzip stream ends with an 8-byte trailer
        // (check value and size), so a 1-byte cut loses only trailer and a 9-byte cut also loses
        // compressed data.
        for(const size_t cut : {sample.compressed.size() / 2, size_t{9}, size_t{1}}) {
            SCOPED_TRACE(cut);
            Source source{Bytes(sample.compressed.begin(), sample.compressed.end() - static_cast<long>(cut)), 0,
                          SIZE_MAX};
            CompressStreamDecoder* decoder = make_decoder(sample, &source);
            Bytes buffer(sample.original.size());
            const int32_t count = compress_stream_decoder_read(decoder, buffer.data(), buffer.size());
            if(sample.type == CompressTypeHeatshrink) {
                // A cut of the last byte may only drop padding bits.
                if(count != static_cast<int32_t>(buffer.size())) {
                    EXPECT_EQ(count, -1);
                }
            } else {
                // gzip gives what it could decode, never -1, and that prefix must match the
                // original.
                ASSERT_GE(count, 0);
                EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + count, sample.original.begin()));
                EXPECT_FALSE(compress_stream_decoder_finish(decoder));
            }
            // Only the half cut must come short for both kinds; the small cuts may cost only
            // trailer or padding.
            if(cut > 9) {
                EXPECT_LT(count, static_cast<int32_t>(buffer.size()));
            }
            compress_stream_decoder_free(decoder);
        }
    }
}

// For every sample, finish after at most 10 bytes read must read and accept the rest; for
// heatshrink too it is true.
TEST(CompressDecoder, FinishChecksTheGzipTrailer) {
    for(const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        Source whole{sample.compressed, 0, 333};
        CompressStreamDecoder* decoder = make_decoder(sample, &whole);
        uint8_t buffer[10];
        compress_stream_decoder_read(decoder, buffer, std::min(sample.original.size(), sizeof(buffer)));
        EXPECT_TRUE(compress_stream_decoder_finish(decoder)); // the rest is read and checked
        compress_stream_decoder_free(decoder);
        if(sample.type != CompressTypeGzip) continue;
        // A changed check value (the first trailer byte) is found at the end.
        Bytes damaged = sample.compressed;
        // The first of the 8 trailer bytes, part of the check value; one bit is flipped.
        damaged[damaged.size() - 8] ^= 1;
        Source source{damaged, 0, SIZE_MAX};
        decoder = make_decoder(sample, &source);
        // finish with nothing read before must still decode the whole stream and then find the bad
        // check value.
        EXPECT_FALSE(compress_stream_decoder_finish(decoder));
        compress_stream_decoder_free(decoder);
    }
}

// The first sample of a kind with at least min_size bytes of original.
const Sample& sample_of(CompressType type, size_t min_size) {
    for(const Sample& sample : samples()) {
        if(sample.type == type && sample.original.size() >= min_size) return sample;
    }
    // Falls back to the first sample so callers still get a reference after the failure is
    // recorded.
    ADD_FAILURE() << "no sample of " << min_size << " bytes";
    return samples().front();
}

const Sample& gzip_sample(const std::string& prefix) {
    for(const Sample& sample : samples()) {
        if(sample.type == CompressTypeGzip && sample.name.starts_with(prefix)) return sample;
    }
    ADD_FAILURE() << "no gzip sample " << prefix;
    return samples().front();
}

// Log lines need the board's console.
std::string on_board_console(const std::function<void()>& body) {
    // Runs body in the board harness and returns what it printed, so tests can check the log
    // lines.
    return host::testing::run_on_board(body).console;
}

TEST(CompressDecoder, CorruptGzipFailsWithZlibsMessage) {
    Bytes corrupt = gzip_sample("text200k.csv-9").compressed;
    // Bytes 20 to 59 are flipped, past gzip's 10-byte header (no name with -n), so the header
    // passes and the compressed data is damaged; zlib's -3 is its data error.
    for(size_t i = 20; i < 60; i++) corrupt[i] ^= 0x5A;
    int32_t count = 0;
    const std::string console = on_board_console([&] {
        Source source{corrupt, 0, SIZE_MAX};
        CompressStreamDecoder* decoder =
            compress_stream_decoder_alloc(CompressTypeGzip, nullptr, Source::read, &source);
        Bytes buffer(300000);
        count = compress_stream_decoder_read(decoder, buffer.data(), buffer.size());
        compress_stream_decoder_free(decoder);
    });
    EXPECT_EQ(count, -1);
    EXPECT_NE(console.find("gz_read: inflate returned -3 ("), std::string::npos) << console;

    // Not gzip at all: the wrapper check fails.
    const std::string plain = on_board_console([&] {
        // Plain text handed to the gzip decoder fails at its header check.
        Source source{read_file(kDataDir + "/a1000.txt"), 0, SIZE_MAX};
        CompressStreamDecoder* decoder =
            compress_stream_decoder_alloc(CompressTypeGzip, nullptr, Source::read, &source);
        uint8_t buffer[16];
        count = compress_stream_decoder_read(decoder, buffer, sizeof(buffer));
        compress_stream_decoder_free(decoder);
    });
    EXPECT_EQ(count, -1);
    EXPECT_NE(plain.find("gz_read: inflate returned -3 (incorrect header check)"), std::string::npos) << plain;
}

// fail_after 2 with 1000-byte pieces: the first 100 decoded bytes come from the reads allowed, the
// 50000-byte read needs more source data and fails, and a seek after that fails too. The sample
// has over 60000 bytes so that 60000 lies inside the original.
TEST(CompressDecoder, SourceFailureFailsTheRead) {
    for(const CompressType type : {CompressTypeHeatshrink, CompressTypeGzip}) {
        const Sample* sample = &sample_of(type, 60001);
        SCOPED_TRACE(sample->name);
        int32_t first = 0, second = 0;
        bool seek = true;
        const std::string console = on_board_console([&] {
            Source source{sample->compressed, 0, 1000, 2};
            CompressStreamDecoder* decoder = make_decoder(*sample, &source);
            Bytes buffer(50000);
            first = compress_stream_decoder_read(decoder, buffer.data(), 100);
            second = compress_stream_decoder_read(decoder, buffer.data(), buffer.size());
            seek = compress_stream_decoder_seek(decoder, 60000);
            compress_stream_decoder_free(decoder);
        });
        EXPECT_EQ(first, 100);
        EXPECT_EQ(second, -1);
        EXPECT_FALSE(seek);
        if(type == CompressTypeGzip) {
            EXPECT_NE(console.find("gz_read: read_cb failed with -1"), std::string::npos) << console;
            EXPECT_NE(console.find("gz_read error"), std::string::npos) << console;
        }
    }
}

TEST(CompressDecoder, HeatshrinkSettingsOutsideTheDecodersRangeGiveNoDecoder) {
    // Window and lookahead pairs the decoder refuses; each must give a null decoder rather than
    // stopping the system.
    const CompressConfigHeatshrink rejected[] = {
        {3, 2, 1024}, {16, 4, 1024}, {8, 8, 1024}, {8, 2, 1024}, {300, 4, 1024},
    };
    for(const CompressConfigHeatshrink& config : rejected) {
        SCOPED_TRACE(testing::Message() << config.window_sz2 << "/" << config.lookahead_sz2);
        Source source;
        EXPECT_EQ(compress_stream_decoder_alloc(CompressTypeHeatshrink, &config, Source::read, &source), nullptr);
    }
}

// Each misuse must stop the system with the named message: an unknown type, heatshrink without
// settings, a null decoder, and a seek behind the current position.
TEST(CompressDecoderDeathTest, MisuseStopsTheSystem) {
    EXPECT_DEATH(on_board([] {
                     Source source;
                     compress_stream_decoder_alloc(CompressTypeMax, nullptr, Source::read, &source);
                 }),
                 "Unimplemented");
    EXPECT_DEATH(on_board([] {
                     Source source;
                     compress_stream_decoder_alloc(CompressTypeHeatshrink, nullptr, Source::read, &source);
                 }),
                 "vora_check failed");
    EXPECT_DEATH(on_board([] { compress_stream_decoder_read(nullptr, nullptr, 0); }), "vora_check failed");
    for(const CompressType type : {CompressTypeHeatshrink, CompressTypeGzip}) {
        EXPECT_DEATH(on_board([type] {
                         const Sample& sample = sample_of(type, 100);
                         Source source{sample.compressed, 0, SIZE_MAX};
                         CompressStreamDecoder* decoder = make_decoder(sample, &source);
                         uint8_t buffer[8];
                         compress_stream_decoder_read(decoder, buffer, sizeof(buffer));
                         // After reading 8 bytes, offset 4 lies behind; only reset goes back.
                         compress_stream_decoder_seek(decoder, 4); // behind the position
                     }),
                     "vora_check failed");
    }
}

} // namespace
