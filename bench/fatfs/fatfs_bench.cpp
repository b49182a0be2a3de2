// The filesystem layer on the desktop card: the SD card model behind the
// card driver, the card partitioned and formatted as the device does it.
//
// BM_SequentialFile: a 16 MiB file written and read back in 64 KiB pieces
// through the filesystem, against the card driver moving the same bytes in
// the same pieces straight to and from the card (the bus time of the card
// model). Device time (virtual, deterministic) and host time; the ratios
// are the filesystem's overhead:
//   write_ratio / read_ratio   filesystem device time / bus device time
//   host_write_ratio / ...     the same in host time
// BM_UnpackOntoCard: the 32 MiB resources-like archive (made at run time)
// unpacked by the device's tar reader through the storage service onto the
// card, against the bus time of reading the archive and writing its bytes.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "board/tests/sdmmc_test_support.h"
#include "models/sdmmc/sdmmc_host_model.h"
#include "services/storage/storages/storage_ext.h"
#include "storage_fixture.h"
#include "toolbox/tar/tar_archive.h"
#include "vora/core/memmgr.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kFileBytes = 16u << 20;
constexpr uint32_t kPiece = 64u << 10;
constexpr uint32_t kCardSectors = 4u << 20; // 2 GiB
// READ_SINGLE_BLOCK, READ_MULTIPLE_BLOCK, WRITE_BLOCK, WRITE_MULTIPLE_BLOCK.
constexpr uint32_t kTransferCommands[4] = {17, 18, 24, 25};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Span {
    uint64_t device_ms = 0;
    double host_s = 0;
};

template <typename Fn>
Span measure(Fn fn) {
    const uint64_t d0 = host::testing::now_ms();
    const auto h0 = Clock::now();
    fn();
    return {host::testing::now_ms() - d0, seconds_since(h0)};
}

host::SdmmcCardOptions card_options() {
    host::SdmmcCardOptions options;
    options.capacity = (uint64_t)kCardSectors * 512;
    return options;
}

void BM_SequentialFile(benchmark::State& state) {
    for(auto _ : state) {
        sdmmc_test::CardSlot slot(card_options());
        Span fs_write, fs_read, bus_write, bus_read;
        bool ok = true;
        sdmmc_test::run([&] {
            StorageData bkp = {};
            StorageData ext = {};
            storage_ext_init(&bkp, 0);
            storage_ext_init(&ext, 1);
            ok = storage_ext_mk_partititons() == FSE_OK && storage_ext_mount(&ext) == FSE_OK;
            uint8_t* buffer = (uint8_t*)vora_malloc(kPiece);
            for(uint32_t i = 0; i < kPiece; i++) buffer[i] = (uint8_t)(i * 13 + (i >> 9));
            FIL* file = (FIL*)vora_malloc(sizeof(FIL));
            fs_write = measure([&] {
                ok = ok && f_open(file, "1:/bench.bin", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK;
                for(uint32_t done = 0; ok && done < kFileBytes; done += kPiece) {
                    UINT n = 0;
                    ok = f_write(file, buffer, kPiece, &n) == FR_OK && n == kPiece;
                }
                ok = ok && f_close(file) == FR_OK;
            });
            fs_read = measure([&] {
                ok = ok && f_open(file, "1:/bench.bin", FA_READ) == FR_OK;
                for(uint32_t done = 0; ok && done < kFileBytes; done += kPiece) {
                    UINT n = 0;
                    ok = f_read(file, buffer, kPiece, &n) == FR_OK && n == kPiece;
                }
                ok = ok && f_close(file) == FR_OK;
            });
            // The same bytes in the same pieces, straight to the card's end.
            const uint32_t base = kCardSectors - kFileBytes / 512;
            const uint32_t blocks = kPiece / 512;
            bus_write = measure([&] {
                for(uint32_t at = 0; ok && at < kFileBytes / 512; at += blocks) {
                    ok = vora_hal_sdmmc_write_blocks(buffer, base + at, blocks, 10000);
                }
            });
            bus_read = measure([&] {
                for(uint32_t at = 0; ok && at < kFileBytes / 512; at += blocks) {
                    ok = vora_hal_sdmmc_read_blocks(buffer, base + at, blocks, 10000);
                }
            });
            vora_free(file);
            vora_free(buffer);
        });
        if(!ok) state.SkipWithError("a transfer failed");
        state.counters["fs_write_ms"] = (double)fs_write.device_ms;
        state.counters["bus_write_ms"] = (double)bus_write.device_ms;
        state.counters["write_ratio"] = (double)fs_write.device_ms / (double)bus_write.device_ms;
        state.counters["fs_read_ms"] = (double)fs_read.device_ms;
        state.counters["bus_read_ms"] = (double)bus_read.device_ms;
        state.counters["read_ratio"] = (double)fs_read.device_ms / (double)bus_read.device_ms;
        state.counters["host_write_ratio"] = fs_write.host_s / bus_write.host_s;
        state.counters["host_read_ratio"] = fs_read.host_s / bus_read.host_s;
        state.counters["host_fs_write_ms"] = fs_write.host_s * 1000;
        state.counters["host_fs_read_ms"] = fs_read.host_s * 1000;
    }
}

BENCHMARK(BM_SequentialFile)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// A resources-like tree of 32 MiB (files of mixed sizes) as a plain tar.
struct Workload {
    fs::path folder;
    uint64_t file_bytes = 0;
    size_t files = 0;
    Workload() {
        std::string pattern = (fs::temp_directory_path() / "fatfs_bench_XXXXXX").string();
        folder = mkdtemp(pattern.data());
        std::mt19937 random(2024);
        std::string data;
        while(file_bytes < (31u << 20)) {
            const uint32_t kind = random() % 100;
            const size_t size = kind < 70 ? 100 + random() % 2900 : kind < 95 ? 3000 + random() % 27000
                                                                               : 30000 + random() % 270000;
            const fs::path dir = folder / "res" / ("group" + std::to_string(files % 40));
            fs::create_directories(dir);
            data.resize(size);
            for(char& c : data) c = (char)random();
            std::ofstream(dir / ("file" + std::to_string(files) + ".bin"), std::ios::binary) << data;
            file_bytes += size;
            files++;
        }
        if(std::system(("cd '" + folder.string() + "' && tar --format=gnu -cf res.tar res").c_str()) != 0) std::abort();
    }
    ~Workload() { fs::remove_all(folder); }
};

void BM_UnpackOntoCard(benchmark::State& state) {
    Workload work;
    const std::string archive = (work.folder / "res.tar").string();
    const uint64_t archive_bytes = fs::file_size(archive);
    for(auto _ : state) {
        sdmmc_test::CardSlot slot(card_options());
        bool ok = true;
        // The card as the device leaves it, with the archive on /ext.
        sdmmc_test::run([&] {
            StorageData bkp = {};
            StorageData ext = {};
            storage_ext_init(&bkp, 0);
            storage_ext_init(&ext, 1);
            ok = storage_ext_mk_partititons() == FSE_OK && storage_ext_mount(&ext) == FSE_OK;
            FIL* file = (FIL*)vora_malloc(sizeof(FIL));
            uint8_t* buffer = (uint8_t*)vora_malloc(kPiece);
            std::ifstream in(archive, std::ios::binary);
            ok = ok && f_open(file, "1:/res.tar", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK;
            while(ok && in) {
                in.read((char*)buffer, kPiece);
                UINT n = 0;
                ok = f_write(file, buffer, (UINT)in.gcount(), &n) == FR_OK && n == (UINT)in.gcount();
            }
            ok = ok && f_close(file) == FR_OK;
            vora_free(buffer);
            vora_free(file);
        });
        Span unpack, bus;
        uint32_t transfers[4] = {};
        storage_test::run_with_storage([&](Storage* storage) {
            TarArchive* tar = tar_archive_alloc(storage);
            host::SdmmcHostModel& sdmmc = host::SdmmcHostModel::instance();
            for(uint32_t i = 0; i < 4; i++) transfers[i] = sdmmc.commands_sent(kTransferCommands[i]);
            unpack = measure([&] {
                ok = ok && tar_archive_open(tar, "/ext/res.tar", TarOpenModeRead) &&
                     tar_archive_unpack_to(tar, "/ext", nullptr);
            });
            for(uint32_t i = 0; i < 4; i++) transfers[i] = sdmmc.commands_sent(kTransferCommands[i]) - transfers[i];
            tar_archive_free(tar);
            // The bus time of the same bytes: the archive read, the files written.
            uint8_t* buffer = (uint8_t*)vora_malloc(kPiece);
            const uint32_t base = kCardSectors - (uint32_t)((archive_bytes + work.file_bytes) / 512) - 256;
            bus = measure([&] {
                uint32_t at = base;
                for(uint64_t done = 0; ok && done < archive_bytes; done += kPiece, at += kPiece / 512) {
                    ok = vora_hal_sdmmc_read_blocks(buffer, at, kPiece / 512, 10000);
                }
                for(uint64_t done = 0; ok && done < work.file_bytes; done += kPiece, at += kPiece / 512) {
                    ok = vora_hal_sdmmc_write_blocks(buffer, at, kPiece / 512, 10000);
                }
            });
            vora_free(buffer);
        });
        if(!ok) state.SkipWithError("the unpack failed");
        state.counters["unpack_ms"] = (double)unpack.device_ms;
        state.counters["bus_ms"] = (double)bus.device_ms;
        state.counters["ratio"] = (double)unpack.device_ms / (double)bus.device_ms;
        state.counters["host_unpack_ms"] = unpack.host_s * 1000;
        state.counters["host_bus_ms"] = bus.host_s * 1000;
        state.counters["files"] = (double)work.files;
        // The card commands of the unpack: single and multiple block reads and writes.
        state.counters["read1"] = transfers[0];
        state.counters["readN"] = transfers[1];
        state.counters["write1"] = transfers[2];
        state.counters["writeN"] = transfers[3];
    }
}

BENCHMARK(BM_UnpackOntoCard)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
