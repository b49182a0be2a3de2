// Decoding speed of the heatshrink decoder, in bytes of output per second,
// fed and drained in 16 KiB pieces as the compressed tar reader does.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "heatshrink/heatshrink_decoder.h"

namespace {

struct Vector {
    const char* file;
    uint8_t window_sz2;
    uint8_t lookahead_sz2;
};

// The largest vector (nearly all literals) and the same text at settings that
// find many back-references.
const Vector kVectors[] = {
    {"text200k.csv.w15l4.hs", 15, 4},
    {"text200k.csv.w13l4.hs", 13, 4},
    {"text200k.csv.w8l4.hs", 8, 4},
};

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void BM_HeatshrinkDecode(benchmark::State& state) {
    const Vector& vector = kVectors[state.range(0)];
    state.SetLabel(vector.file);
    const std::vector<uint8_t> stream = read_file(std::string(HEATSHRINK_TESTDATA_DIR) + "/" + vector.file);
    if(stream.empty()) {
        state.SkipWithError("test vector not found");
        return;
    }
    constexpr size_t kPiece = 16384;
    std::vector<uint8_t> out(kPiece);
    HeatshrinkDecoder* decoder = heatshrink_decoder_alloc(kPiece, vector.window_sz2, vector.lookahead_sz2);
    size_t total = 0;
    for(auto _ : state) {
        heatshrink_decoder_reset(decoder);
        size_t position = 0;
        for(;;) {
            position += heatshrink_decoder_sink(decoder, stream.data() + position, stream.size() - position);
            HeatshrinkPollResult poll;
            do {
                size_t produced = 0;
                poll = heatshrink_decoder_poll(decoder, out.data(), out.size(), &produced);
                total += produced;
                benchmark::DoNotOptimize(out.data());
            } while(poll == HeatshrinkPollMore);
            if(position == stream.size() && heatshrink_decoder_finish(decoder) == HeatshrinkFinishDone) break;
        }
    }
    heatshrink_decoder_free(decoder);
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

BENCHMARK(BM_HeatshrinkDecode)->DenseRange(0, std::size(kVectors) - 1);

} // namespace

BENCHMARK_MAIN();
