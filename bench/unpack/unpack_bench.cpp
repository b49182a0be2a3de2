// Unpacking a 32 MiB resources-like archive (a few thousand files of mixed
// sizes, made at run time) through the storage service onto a card folder,
// plain and gzip, against GNU tar unpacking the same archive into another
// folder of the same filesystem, measured in one run (each repetition starts
// both from a synced filesystem, the archive in place, and the two take
// turns at going first):
//   ratio           our wall time / tar's wall time (lower is better)
//   cpu_ratio       the same for processor time, user and system together:
//                   what the machine's other load does not change much
//   *_user_s, *_sys_s  each side's processor time in user space and in the
//                   host kernel
//   heap_peak_bytes the most system heap in use during the unpack, above
//                   what was in use when it started
// and the heatshrink reader's speed in MB of output per second (output_MB) on the
// largest reference vector, as the tar reader drives it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "spread.h"
#include "storage_fixture.h"
#include "toolbox/tar/compress_stream_decoder.h"
#include "toolbox/tar/tar_archive.h"
#include "vora/core/memmgr.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kArchiveBytes = 32u << 20;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of this thread (every task of the board runs on it) or of
// the finished child processes.
struct CpuTime {
    double user = 0;
    double system = 0;
};

CpuTime cpu_time(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

CpuTime cpu_since(int who, const CpuTime& start) {
    const CpuTime now = cpu_time(who);
    return {now.user - start.user, now.system - start.system};
}

// Text-like, table-like and random contents, so that gzip has work of
// every kind.
void fill(std::string& data, std::mt19937& random) {
    switch(random() % 3) {
    case 0:
        for(size_t i = 0; i < data.size(); i++) data[i] = "abcdefghij klmnop\n"[(i * 7 + random() % 3) % 18];
        break;
    case 1:
        for(size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>((i / 4) & 0x3F);
        break;
    default:
        for(char& c : data) c = static_cast<char>(random());
    }
}

// The source tree, its plain and gzip archives, made once.
struct Workload {
    fs::path folder;
    size_t files = 0;

    Workload() {
        std::string pattern = (fs::temp_directory_path() / "unpack_bench_XXXXXX").string();
        folder = mkdtemp(pattern.data());
        std::mt19937 random(2024);
        size_t total = 0;
        std::string data;
        while(total < kArchiveBytes - (1u << 20)) {
            const uint32_t kind = random() % 100;
            const size_t size = kind < 70   ? 100 + random() % 2900
                                : kind < 95 ? 3000 + random() % 27000
                                            : 30000 + random() % 270000;
            const fs::path dir = folder / "res" / ("group" + std::to_string(files % 40)) /
                                 ("set" + std::to_string(files % 7));
            fs::create_directories(dir);
            data.resize(size);
            fill(data, random);
            std::ofstream(dir / ("file" + std::to_string(files) + ".bin"), std::ios::binary) << data;
            total += size + 512;
            files++;
        }
        fs::create_directories(folder / "res" / "empty");
        const std::string in = "cd '" + folder.string() + "' && ";
        if(std::system((in + "tar --format=gnu -cf res.tar res && gzip -6 -c res.tar > res.tar.gz").c_str()) != 0) {
            std::abort();
        }
    }
    ~Workload() { fs::remove_all(folder); }
};

Workload& workload() {
    static Workload instance;
    return instance;
}

void BM_UnpackAgainstTar(benchmark::State& state) {
    const bool gzip = state.range(0) == 1;
    Workload& work = workload();
    const std::string archive = gzip ? "res.tar.gz" : "res.tar";
    state.SetLabel(gzip ? "gzip" : "plain");
    for(auto _ : state) {
        // Both start with the archive in place and nothing of the last
        // repetition left to write back, so that neither pays for the other.
        storage_test::CardFolder card;
        fs::copy_file(work.folder / archive, card.ext() / archive);
        const fs::path tar_out = work.folder / "tar_out";
        fs::remove_all(tar_out);
        fs::create_directories(tar_out);
        sync();

        // GNU tar into a folder of the same filesystem.
        double tar_seconds = 0;
        CpuTime tar_cpu;
        const std::string command = std::string("tar -x") + (gzip ? "z" : "") + "f '" +
                                    (work.folder / archive).string() + "' -C '" + tar_out.string() + "'";
        auto run_tar = [&] {
            const CpuTime tar_cpu_start = cpu_time(RUSAGE_CHILDREN);
            const auto start = std::chrono::steady_clock::now();
            if(std::system(command.c_str()) != 0) state.SkipWithError("tar failed");
            tar_seconds = seconds_since(start);
            tar_cpu = cpu_since(RUSAGE_CHILDREN, tar_cpu_start);
            sync();
        };

        // The device's reader through the storage service.
        double our_seconds = 0;
        CpuTime our_cpu;
        size_t heap_peak = 0;
        bool unpacked = false;
        auto run_ours = [&] {
            storage_test::run_with_storage([&](Storage* storage) {
                TarArchive* tar = tar_archive_alloc(storage);
                const size_t free_before = memmgr_get_free_heap();
                const size_t minimum_before = memmgr_get_minimum_free_heap();
                const CpuTime cpu_start = cpu_time(RUSAGE_THREAD);
                const auto begin = std::chrono::steady_clock::now();
                if(tar_archive_open(tar, ("/ext/" + archive).c_str(),
                                    gzip ? TarOpenModeReadGzip : TarOpenModeRead)) {
                    unpacked = tar_archive_unpack_to(tar, "/ext", nullptr);
                }
                tar_archive_free(tar);
                our_seconds = seconds_since(begin);
                our_cpu = cpu_since(RUSAGE_THREAD, cpu_start);
                const size_t minimum_after = memmgr_get_minimum_free_heap();
                // The low-water mark only moves when the unpack went below
                // every earlier point; otherwise the earlier one bounds it.
                heap_peak = free_before - (minimum_after < minimum_before ? minimum_after : minimum_before);
            });
            sync();
        };

        // Each side goes first in every other repetition, so that neither
        // gains from what the other leaves in the host's caches and journal.
        static unsigned repetition = 0;
        if(repetition++ % 2 == 0) {
            run_tar();
            run_ours();
        } else {
            run_ours();
            run_tar();
        }
        if(!unpacked) state.SkipWithError("unpack failed");
        fs::remove_all(tar_out);
        state.counters["ratio"] = our_seconds / tar_seconds;
        state.counters["ours_s"] = our_seconds;
        state.counters["tar_s"] = tar_seconds;
        state.counters["cpu_ratio"] = (our_cpu.user + our_cpu.system) / (tar_cpu.user + tar_cpu.system);
        state.counters["ours_user_s"] = our_cpu.user;
        state.counters["ours_sys_s"] = our_cpu.system;
        state.counters["tar_user_s"] = tar_cpu.user;
        state.counters["tar_sys_s"] = tar_cpu.system;
        state.counters["heap_peak_bytes"] = static_cast<double>(heap_peak);
        state.counters["files"] = static_cast<double>(work.files);
        state.counters["archive_MiB"] = static_cast<double>(fs::file_size(work.folder / archive)) / (1 << 20);
    }
}

BENCHMARK(BM_UnpackAgainstTar)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->Apply(bench::with_spread);

// The heatshrink reader on the largest reference stream, in the 512-byte
// records the tar reader asks for.
void BM_HeatshrinkReader(benchmark::State& state) {
    const std::string name = "text200k.csv.w15l4.hs";
    std::ifstream file(std::string(HEATSHRINK_TESTDATA_DIR) + "/" + name, std::ios::binary);
    const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if(stream.empty()) {
        state.SkipWithError("test vector not found");
        return;
    }
    state.SetLabel(name);
    struct Source {
        const std::vector<uint8_t>* bytes;
        size_t position;
    } source{&stream, 0};
    auto read = [](void* context, uint8_t* buffer, size_t size) -> int32_t {
        auto* s = static_cast<Source*>(context);
        const size_t count = std::min(size, s->bytes->size() - s->position);
        std::memcpy(buffer, s->bytes->data() + s->position, count);
        s->position += count;
        return static_cast<int32_t>(count);
    };
    const CompressConfigHeatshrink config = {15, 4, 16384};
    constexpr size_t kOriginal = 204800;
    uint8_t record[512];
    size_t total = 0;
    for(auto _ : state) {
        CompressStreamDecoder* decoder = compress_stream_decoder_alloc(CompressTypeHeatshrink, &config, read, &source);
        source.position = 0;
        for(size_t done = 0; done < kOriginal; done += sizeof(record)) {
            if(compress_stream_decoder_read(decoder, record, sizeof(record)) != sizeof(record)) {
                state.SkipWithError("decode failed");
                break;
            }
            benchmark::DoNotOptimize(record);
        }
        compress_stream_decoder_free(decoder);
        total += kOriginal;
    }
    state.counters["output_MB"] = benchmark::Counter(static_cast<double>(total) / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_HeatshrinkReader)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
