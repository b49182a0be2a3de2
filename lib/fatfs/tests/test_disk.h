#pragma once
// A block device for the filesystem tests: sectors in memory, saved to and
// loaded from image files for the outside tools, with faults on request.
#include <array>
#include <cstdint>
#include <unordered_map>
#include <string>
#include <vector>

#include "fatfs/ff.h"

namespace fatfs_test {

// Sectors are kept sparsely: a card of several GiB costs only what was
// written to it.
struct TestDisk {
    std::unordered_map<uint64_t, std::array<uint8_t, 512>> data;
    uint64_t sector_count;
    bool alive = true; // false: the drive reports itself not started
    int64_t fail_after = -1; // transfers that still succeed; -1: no fault
    // A power cut: the sectors still written before the power goes (-1:
    // none goes); then the drive is dead (alive false) with what it holds.
    int64_t writes_before_cut = -1;
    uint32_t block_size = 1; // what GET_BLOCK_SIZE answers
    uint64_t reads = 0; // sectors read
    uint64_t writes = 0; // sectors written
    uint64_t read_calls = 0; // transfers, of one sector or more
    uint64_t write_calls = 0;

    explicit TestDisk(uint64_t sectors) : sector_count(sectors) {}
    uint64_t sectors() const { return sector_count; }
    void read(uint64_t sector, uint8_t* out) const;
    void write(uint64_t sector, const uint8_t* in);
    // Writes count sectors from first to a (sparse) image file; count 0: all.
    void save(const std::string& path, uint64_t first = 0, uint64_t count = 0) const;
    // Replaces the content with an image file (its size sets the sector count).
    void load(const std::string& path);
};

// Makes disk physical drive 0 of the filesystem.
void test_disk_attach(TestDisk* disk);

// Runs a shell command; its exit status, and its output in *out if given.
int run_command(const std::string& command, std::string* out = nullptr);
// A fresh empty folder for one test.
std::string make_temp_folder(const std::string& tag);

} // namespace fatfs_test
