/*
 * Stands an in-memory TestDisk in for physical drive 0: the driver callbacks check the fault
 * counters of the last attached disk, range-check each transfer and move 512-byte sectors to and
 * from its sparse map. save and load turn that map into image files and back for outside tools.
 * Attach a disk before any mount or format, since the callbacks read it.
 */
#include "test_disk.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "fatfs/fatfs_drv.h"

// Volume n sits on drive 0 at partition n+1; whole-drive tests set entry 0 to {0, 0} and put {0,
// 1} back afterwards.
PARTITION VolToPart[FF_VOLUMES] = {{0, 1}, {0, 2}};

DWORD get_fattime(void) {
    // 2024-05-17 12:34:56
    return ((DWORD)(2024 - 1980) << 25) | (5U << 21) | (17U << 16) | (12U << 11) | (34U << 5) | (56U / 2);
}

namespace fatfs_test {

namespace {

TestDisk* current;

// One gate per call whatever its sector count: fail_after 2 lets the next two calls pass and fails
// every later one; a negative value never counts down, so faults stay off.
bool transfer_allowed() {
    if(!current->alive) return false;
    if(current->fail_after == 0) return false;
    if(current->fail_after > 0) current->fail_after--;
    return true;
}

DSTATUS disk_init(BYTE) {
    return current && current->alive ? 0 : STA_NOINIT;
}

DRESULT read(BYTE, BYTE* buff, LBA_t sector, UINT count) {
    if(!transfer_allowed()) return RES_ERROR;
    if((uint64_t)sector + count > current->sectors()) return RES_PARERR;
    for(UINT i = 0; i < count; i++) current->read(sector + i, buff + 512 * i);
    current->reads += count;
    current->read_calls++;
    return RES_OK;
}

DRESULT write(BYTE, const BYTE* buff, LBA_t sector, UINT count) {
    if(!transfer_allowed()) return RES_ERROR;
    if((uint64_t)sector + count > current->sectors()) return RES_PARERR;
    for(UINT i = 0; i < count; i++) {
        // A cut keeps the sectors already written: writes_before_cut 1 and a three-sector write
        // store the first sector, then the drive dies and the transfer counters stay unchanged.
        if(current->writes_before_cut == 0) {
            current->alive = false;
            return RES_ERROR;
        }
        if(current->writes_before_cut > 0) current->writes_before_cut--;
        current->write(sector + i, buff + 512 * i);
    }
    current->writes += count;
    current->write_calls++;
    return RES_OK;
}

DRESULT ioctl(BYTE, BYTE cmd, void* buff) {
    if(!current->alive) return RES_NOTRDY;
    return fatfs_disk_geometry(cmd, buff, (LBA_t)current->sectors(), 512, current->block_size);
}

const FatfsDiskDriver driver = {disk_init, disk_init, read, write, ioctl};

} // namespace

void TestDisk::read(uint64_t sector, uint8_t* out) const {
    const auto it = data.find(sector);
    if(it == data.end()) {
        memset(out, 0, 512);
    } else {
        memcpy(out, it->second.data(), 512);
    }
}

void TestDisk::write(uint64_t sector, const uint8_t* in) {
    bool zero = true;
    for(size_t i = 0; i < 512 && zero; i++) zero = in[i] == 0;
    // All-zero sectors are dropped, which matches how absent sectors read, so a freshly formatted
    // card stays cheap.
    if(zero) {
        data.erase(sector);
    } else {
        memcpy(data[sector].data(), in, 512);
    }
}

void TestDisk::save(const std::string& path, uint64_t first, uint64_t count) const {
    if(count == 0) count = sector_count - first;
    FILE* f = fopen(path.c_str(), "wb");
    if(!f) return;
    for(const auto& [sector, bytes] : data) {
        if(sector < first || sector >= first + count) continue;
        // Only stored sectors are written, at offsets relative to first; the resize below sets the
        // file length and leaves the gaps zero.
        fseeko(f, (off_t)((sector - first) * 512), SEEK_SET);
        fwrite(bytes.data(), 1, 512, f);
    }
    fclose(f);
    std::filesystem::resize_file(path, count * 512);
}

void TestDisk::load(const std::string& path) {
    data.clear();
    FILE* f = fopen(path.c_str(), "rb");
    if(!f) return;
    uint8_t sector[512];
    uint64_t n = 0;
    while(fread(sector, 1, 512, f) == 512) write(n++, sector);
    sector_count = n;
    fclose(f);
}

void test_disk_attach(TestDisk* disk) {
    current = disk;
    // The driver is linked only once; later attaches just point the callbacks at another disk.
    if(fatfs_linked_drivers() == 0) {
        char path[4];
        fatfs_link_driver(&driver, 0, path);
    }
}

int run_command(const std::string& command, std::string* out) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if(!pipe) return -1;
    std::string text;
    char chunk[4096];
    size_t n;
    while((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    const int status = pclose(pipe);
    if(out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string make_temp_folder(const std::string& tag) {
    // The process id keeps parallel test runs apart.
    const auto base = std::filesystem::temp_directory_path() / ("fatfs_" + tag + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    return base.string();
}

} // namespace fatfs_test
