// Fuzz target: a mutated volume image mounted and walked (directory reads,
// stats, file reads, free space, label). Nothing may crash, hang or touch
// memory outside its buffers; broken structures end in result codes.
#include <cstdint>
#include <cstring>
#include <string>

#include "fatfs/fatfs_drv.h"

// Volume 0 lets find_volume choose (sector 0 or the first partition with a filesystem); volume 1
// is the first MBR entry.
PARTITION VolToPart[FF_VOLUMES] = {{0, 0}, {0, 1}};

// A fixed timestamp keeps runs repeatable.
DWORD get_fattime(void) {
    return 0x58A00000;
}

namespace {

const uint8_t* image;
size_t image_sectors;

DSTATUS status(BYTE) {
    return 0;
}

DRESULT read(BYTE, BYTE* buff, LBA_t sector, UINT count) {
    // A read past the image's whole sectors fails; the 64-bit sum cannot wrap.
    if((uint64_t)sector + count > image_sectors) return RES_ERROR;
    memcpy(buff, image + (size_t)sector * 512, (size_t)count * 512);
    return RES_OK;
}

DRESULT write(BYTE, const BYTE*, LBA_t, UINT) {
    // Every write is refused, so the image is never changed.
    return RES_WRPRT;
}

DRESULT ioctl(BYTE, BYTE cmd, void* buff) {
    return fatfs_disk_geometry(cmd, buff, (LBA_t)image_sectors, 512, 1);
}

const FatfsDiskDriver driver = {status, status, read, write, ioctl};

// Entries left for the whole walk, shared across recursion so wide trees end too.
int budget;

void walk(const std::string& path, int depth) {
    DIR dir;
    // The depth cap ends deep or looping directory trees.
    if(depth > 6 || f_opendir(&dir, path.c_str()) != FR_OK) return;
    FILINFO info;
    for(int n = 0; n < 64 && --budget > 0; n++) {
        if(f_readdir(&dir, &info) != FR_OK || info.fname[0] == '\0') break;
        const std::string child = path + "/" + info.fname;
        FILINFO again;
        f_stat(child.c_str(), &again);
        if(info.fattrib & AM_DIR) {
            walk(child, depth + 1);
            continue;
        }
        FIL file;
        if(f_open(&file, child.c_str(), FA_READ) != FR_OK) continue;
        static uint8_t buffer[8192];
        UINT got = 0;
        // Reads at most 8 buffers of 8192 bytes, stopping at the end or on the first error.
        for(int k = 0; k < 8 && f_read(&file, buffer, sizeof buffer, &got) == FR_OK && got; k++) {
        }
        f_lseek(&file, f_size(&file) / 2);
        f_read(&file, buffer, 700, &got);
        f_close(&file);
    }
    f_closedir(&dir);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 512) return 0;
    image = data;
    image_sectors = size / 512;
    // The driver is linked once per process and kept for later inputs.
    if(fatfs_linked_drivers() == 0) {
        char path[4];
        fatfs_link_driver(&driver, 0, path);
    }
    FATFS volume;
    if(f_mount(&volume, "0:", 1) == FR_OK) {
        budget = 400;
        walk("0:", 0);
        DWORD nclst = 0;
        FATFS* fs = nullptr;
        f_getfree("0:", &nclst, &fs);
        char label[34];
        DWORD vsn = 0;
        f_getlabel("0:", label, &vsn);
    }
    f_unmount("0:");
    return 0;
}
