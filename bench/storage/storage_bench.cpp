// A 16 MiB file written and read back through the storage client in pieces
// of 512 bytes and 16 KiB, against plain write(2)/read(2) of the same pieces
// in the same host folder. Host time per MiB; the ratios are the cost of the
// request round trip to the storage thread (message, task switch, lock) per
// piece on top of the file work itself.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "spread.h"
#include "storage_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
// A whole number of pieces for both 512 bytes and 16 KiB, so the loops end exactly at the file
// size.
constexpr size_t kFileSize = 16 << 20;
constexpr double kMiB = (double)kFileSize / (1 << 20);

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Times {
    double write = 0;
    double read = 0;
};

// Each pass includes its open and close. A failed or short call sets *ok false and stops the
// loops; the read open is combined with the earlier result, so a failed write stays reported.
Times through_storage(Storage* storage, size_t piece, std::vector<uint8_t>& data, bool* ok) {
    Times times;
    File* file = storage_file_alloc(storage);
    auto start = Clock::now();
    *ok = storage_file_open(file, "/ext/bench.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS);
    for(size_t done = 0; done < kFileSize && *ok; done += piece) {
        *ok = storage_file_write(file, data.data() + done, piece) == piece;
    }
    storage_file_close(file);
    times.write = seconds_since(start);

    start = Clock::now();
    *ok = storage_file_open(file, "/ext/bench.bin", FSAM_READ, FSOM_OPEN_EXISTING) && *ok;
    for(size_t done = 0; done < kFileSize && *ok; done += piece) {
        *ok = storage_file_read(file, data.data() + done, piece) == piece;
    }
    storage_file_close(file);
    times.read = seconds_since(start);
    // One file object serves both passes and is freed only at the end.
    storage_file_free(file);
    return times;
}

// The same two passes through plain calls, timed the same way, so the sides differ only in the
// request path.
Times through_posix(const std::string& path, size_t piece, std::vector<uint8_t>& data, bool* ok) {
    Times times;
    auto start = Clock::now();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    *ok = fd >= 0;
    for(size_t done = 0; done < kFileSize && *ok; done += piece) {
        *ok = write(fd, data.data() + done, piece) == (ssize_t)piece;
    }
    close(fd);
    times.write = seconds_since(start);

    start = Clock::now();
    fd = open(path.c_str(), O_RDONLY);
    *ok = fd >= 0 && *ok;
    for(size_t done = 0; done < kFileSize && *ok; done += piece) {
        *ok = read(fd, data.data() + done, piece) == (ssize_t)piece;
    }
    close(fd);
    times.read = seconds_since(start);
    return times;
}

void BM_StorageVersusPosix(benchmark::State& state) {
    const size_t piece = (size_t)state.range(0);
    storage_test::CardFolder card;
    std::vector<uint8_t> data(kFileSize);
    // A pattern that varies from byte to byte, so the file is not a run of one value.
    for(size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 131 + (i >> 11));
    Times api_total, posix_total;
    bool ok = true;
    for(auto _ : state) {
        // The storage service runs anew each iteration; only the file passes inside it are timed.
        storage_test::run_with_storage([&](Storage* storage) {
            const Times api = through_storage(storage, piece, data, &ok);
            api_total.write += api.write;
            api_total.read += api.read;
        });
        // The same host folder that the service exposes as /ext.
        const Times posix = through_posix((card.ext() / "posix.bin").string(), piece, data, &ok);
        posix_total.write += posix.write;
        posix_total.read += posix.read;
        if(!ok) state.SkipWithError("a transfer came up short");
    }
    // 16 MiB per direction per iteration.
    const double mib = kMiB * (double)state.iterations();
    state.counters["api_write_ms_per_MiB"] = api_total.write * 1000 / mib;
    state.counters["api_read_ms_per_MiB"] = api_total.read * 1000 / mib;
    state.counters["posix_write_ms_per_MiB"] = posix_total.write * 1000 / mib;
    state.counters["posix_read_ms_per_MiB"] = posix_total.read * 1000 / mib;
    state.counters["write_ratio"] = api_total.write / posix_total.write;
    state.counters["read_ratio"] = api_total.read / posix_total.read;
    // Round-trip cost per request, over the plain call it wraps.
    const double requests = (double)(kFileSize / piece) * (double)state.iterations();
    // Each piece makes one write and one read request, hence 2 * requests: 16 MiB in 512-byte
    // pieces is 32,768 requests per direction, so 0.5 s extra over one iteration gives 0.5e6 /
    // 65,536, about 7.6 µs per request.
    state.counters["extra_us_per_request"] =
        ((api_total.write + api_total.read) - (posix_total.write + posix_total.read)) * 1e6 / (2 * requests);
}

} // namespace

BENCHMARK(BM_StorageVersusPosix)->Arg(512)->Arg(16384)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::with_spread);
BENCHMARK_MAIN();
