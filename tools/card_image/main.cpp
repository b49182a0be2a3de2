// card_image: the device's SD card as a disk image file. Makes a card image
// partitioned and formatted as the device does it (partition 1 of 524288
// sectors for /bkp, the rest for /ext, both exFAT) with the firmware's own
// filesystem layer, and lists, copies in, copies out and removes files in
// it. Paths inside the card are the device's: /bkp/... and /ext/....
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fatfs/fatfs_drv.h"
#include "services/storage/storages/storage_ext.h"

PARTITION VolToPart[FF_VOLUMES] = {{0, 1}, {0, 2}};

DWORD get_fattime(void) {
    const time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    return ((DWORD)(t.tm_year - 80) << 25) | ((DWORD)(t.tm_mon + 1) << 21) | ((DWORD)t.tm_mday << 16) |
           ((DWORD)t.tm_hour << 11) | ((DWORD)t.tm_min << 5) | ((DWORD)t.tm_sec / 2);
}

namespace {

namespace fs = std::filesystem;

int image_fd = -1;
uint64_t image_sectors = 0;

DSTATUS image_status(BYTE) {
    return image_fd >= 0 ? 0 : STA_NOINIT;
}

DRESULT image_read(BYTE, BYTE* buff, LBA_t sector, UINT count) {
    if((uint64_t)sector + count > image_sectors) return RES_PARERR;
    const size_t n = (size_t)count * 512;
    return pread(image_fd, buff, n, (off_t)sector * 512) == (ssize_t)n ? RES_OK : RES_ERROR;
}

DRESULT image_write(BYTE, const BYTE* buff, LBA_t sector, UINT count) {
    if((uint64_t)sector + count > image_sectors) return RES_PARERR;
    const size_t n = (size_t)count * 512;
    return pwrite(image_fd, buff, n, (off_t)sector * 512) == (ssize_t)n ? RES_OK : RES_ERROR;
}

DRESULT image_ioctl(BYTE, BYTE cmd, void* buff) {
    switch(cmd) {
    case CTRL_SYNC:
        return fsync(image_fd) == 0 ? RES_OK : RES_ERROR;
    case GET_SECTOR_COUNT:
        *(LBA_t*)buff = (LBA_t)image_sectors;
        return RES_OK;
    case GET_SECTOR_SIZE:
        *(WORD*)buff = 512;
        return RES_OK;
    case GET_BLOCK_SIZE:
        *(DWORD*)buff = 512; // as the card driver answers
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

const FatfsDiskDriver image_driver = {image_status, image_status, image_read, image_write, image_ioctl};
FATFS volumes[2];

int fail(const std::string& what, FRESULT result) {
    static const char* const names[] = {"ok", "disk error", "broken filesystem structure", "not ready",
        "no such file", "no such folder", "invalid name", "denied (full, read-only or not empty)", "exists",
        "invalid object", "write protected", "invalid drive", "no volume", "no filesystem", "format aborted",
        "timeout", "locked", "out of memory", "too many open files", "invalid parameter"};
    fprintf(stderr, "card_image: %s: %s\n", what.c_str(), (unsigned)result < 20 ? names[result] : "error");
    return 1;
}

bool open_image(const std::string& path, bool create, uint64_t size) {
    image_fd = open(path.c_str(), O_RDWR | (create ? O_CREAT | O_TRUNC : 0), 0644);
    if(image_fd < 0) {
        fprintf(stderr, "card_image: cannot open %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    if(create && ftruncate(image_fd, (off_t)size) != 0) return false;
    struct stat st;
    fstat(image_fd, &st);
    image_sectors = (uint64_t)st.st_size / 512;
    char volume_path[4];
    fatfs_link_driver(&image_driver, 0, volume_path);
    return true;
}

// "/ext/a/b" -> "1:/a/b"; "/bkp" -> "0:/". Empty when not on the card.
std::string volume_path(const std::string& card_path) {
    const char* vols[2] = {"/bkp", "/ext"};
    for(int v = 0; v < 2; v++) {
        const size_t n = strlen(vols[v]);
        if(card_path.compare(0, n, vols[v]) == 0 && (card_path.size() == n || card_path[n] == '/')) {
            std::string rest = card_path.substr(n);
            if(rest.empty()) rest = "/";
            return std::to_string(v) + ":" + rest;
        }
    }
    return "";
}

bool mount_all() {
    return f_mount(&volumes[0], "0:", 0) == FR_OK && f_mount(&volumes[1], "1:", 0) == FR_OK;
}

uint64_t parse_size(const std::string& text) {
    char* end = nullptr;
    uint64_t v = strtoull(text.c_str(), &end, 10);
    switch(*end) {
    case 'G':
    case 'g':
        v <<= 30;
        break;
    case 'M':
    case 'm':
        v <<= 20;
        break;
    case 'K':
    case 'k':
        v <<= 10;
        break;
    default:
        break;
    }
    return v / 512 * 512;
}

int make(const std::string& image, uint64_t size) {
    if(size / 512 < FF_PART_START + STORAGE_EXT_BACKUP_SECTORS + STORAGE_EXT_MIN_USER_SECTORS) {
        fprintf(stderr, "card_image: a card needs at least %u sectors\n",
                FF_PART_START + STORAGE_EXT_BACKUP_SECTORS + STORAGE_EXT_MIN_USER_SECTORS);
        return 1;
    }
    if(!open_image(image, true, size)) return 1;
    const LBA_t sizes[4] = {STORAGE_EXT_BACKUP_SECTORS,
                            (LBA_t)(image_sectors - FF_PART_START - STORAGE_EXT_BACKUP_SECTORS), 0, 0};
    BYTE work[4096];
    FRESULT res = f_fdisk(0, sizes, work);
    if(res != FR_OK) return fail("partition table", res);
    const MKFS_PARM exfat = {FM_EXFAT, 0, 0, 0, 0};
    for(const char* vol : {"0:", "1:"}) {
        res = f_mkfs(vol, &exfat, work, sizeof work);
        if(res != FR_OK) return fail(std::string("format ") + vol, res);
    }
    return 0;
}

int list(const std::string& card_path, const std::string& vpath, bool recursive) {
    DIR dir;
    FRESULT res = f_opendir(&dir, vpath.c_str());
    if(res != FR_OK) return fail(card_path, res);
    FILINFO info;
    while((res = f_readdir(&dir, &info)) == FR_OK && info.fname[0]) {
        const std::string child = card_path == "/" ? "/" + std::string(info.fname) : card_path + "/" + info.fname;
        if(info.fattrib & AM_DIR) {
            printf("%12s  %s/\n", "", child.c_str());
            if(recursive && list(child, vpath + "/" + info.fname, true) != 0) res = FR_INT_ERR;
        } else {
            printf("%12llu  %s\n", (unsigned long long)info.fsize, child.c_str());
        }
    }
    f_closedir(&dir);
    return res == FR_OK ? 0 : fail(card_path, res);
}

int put_file(const fs::path& host, const std::string& vpath) {
    std::ifstream in(host, std::ios::binary);
    if(!in) {
        fprintf(stderr, "card_image: cannot read %s\n", host.c_str());
        return 1;
    }
    FIL f;
    FRESULT res = f_open(&f, vpath.c_str(), FA_WRITE | FA_CREATE_ALWAYS);
    if(res != FR_OK) return fail(vpath, res);
    std::vector<char> buffer(1 << 16);
    while(in) {
        in.read(buffer.data(), (std::streamsize)buffer.size());
        const UINT n = (UINT)in.gcount();
        UINT done = 0;
        res = f_write(&f, buffer.data(), n, &done);
        if(res == FR_OK && done < n) res = FR_DENIED; // the volume is full
        if(res != FR_OK) break;
    }
    const FRESULT closed = f_close(&f);
    if(res == FR_OK) res = closed;
    return res == FR_OK ? 0 : fail(vpath, res);
}

int put(const fs::path& host, const std::string& vpath) {
    if(!fs::is_directory(host)) return put_file(host, vpath);
    const FRESULT res = f_mkdir(vpath.c_str());
    if(res != FR_OK && res != FR_EXIST) return fail(vpath, res);
    for(const auto& entry : fs::directory_iterator(host)) {
        if(put(entry.path(), vpath + "/" + entry.path().filename().string()) != 0) return 1;
    }
    return 0;
}

int get(const std::string& vpath, const fs::path& host) {
    FILINFO info;
    FRESULT res = f_stat(vpath.c_str(), &info);
    const bool root = res == FR_INVALID_NAME && vpath.size() <= 3;
    if(res != FR_OK && !root) return fail(vpath, res);
    if(root || (info.fattrib & AM_DIR)) {
        fs::create_directories(host);
        DIR dir;
        res = f_opendir(&dir, vpath.c_str());
        if(res != FR_OK) return fail(vpath, res);
        while((res = f_readdir(&dir, &info)) == FR_OK && info.fname[0]) {
            if(get(vpath + "/" + info.fname, host / info.fname) != 0) res = FR_INT_ERR;
        }
        f_closedir(&dir);
        return res == FR_OK ? 0 : 1;
    }
    FIL f;
    res = f_open(&f, vpath.c_str(), FA_READ);
    if(res != FR_OK) return fail(vpath, res);
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    std::vector<char> buffer(1 << 16);
    UINT done = 0;
    while((res = f_read(&f, buffer.data(), (UINT)buffer.size(), &done)) == FR_OK && done) {
        out.write(buffer.data(), done);
    }
    f_close(&f);
    return res == FR_OK && out ? 0 : 1;
}

int remove_entry(const std::string& vpath, bool recursive) {
    FILINFO info;
    FRESULT res = f_stat(vpath.c_str(), &info);
    if(res != FR_OK) return fail(vpath, res);
    if(recursive && (info.fattrib & AM_DIR)) {
        DIR dir;
        res = f_opendir(&dir, vpath.c_str());
        std::vector<std::string> names;
        while(res == FR_OK && f_readdir(&dir, &info) == FR_OK && info.fname[0]) names.push_back(info.fname);
        f_closedir(&dir);
        for(const std::string& name : names) {
            if(remove_entry(vpath + "/" + name, true) != 0) return 1;
        }
    }
    res = f_unlink(vpath.c_str());
    return res == FR_OK ? 0 : fail(vpath, res);
}

int usage() {
    fprintf(stderr,
            "usage: card_image make IMAGE SIZE        a new card of SIZE bytes (K, M, G suffixes)\n"
            "       card_image ls [-r] IMAGE [PATH]   list a folder of the card (default /ext)\n"
            "       card_image put IMAGE HOST PATH    copy a host file or folder onto the card\n"
            "       card_image get IMAGE PATH HOST    copy a card file or folder to the host\n"
            "       card_image rm [-r] IMAGE PATH     remove a file or an empty (with -r: any) folder\n"
            "PATH is a device path below /bkp or /ext.\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool recursive = false;
    if(args.size() >= 2 && args[1] == "-r") {
        recursive = true;
        args.erase(args.begin() + 1);
    }
    if(args.size() < 2) return usage();
    const std::string& command = args[0];
    const std::string& image = args[1];
    if(command == "make") {
        if(args.size() != 3) return usage();
        return make(image, parse_size(args[2]));
    }
    if(!open_image(image, false, 0) || !mount_all()) return 1;
    auto card_path_at = [&](size_t i, const char* fallback) {
        const std::string p = i < args.size() ? args[i] : fallback;
        return p.size() > 1 && p.back() == '/' ? p.substr(0, p.size() - 1) : p;
    };
    if(command == "ls" && args.size() <= 3) {
        const std::string path = card_path_at(2, "/ext");
        const std::string vpath = volume_path(path);
        if(vpath.empty()) return usage();
        return list(path, vpath, recursive);
    }
    if(command == "put" && args.size() == 4) {
        const std::string vpath = volume_path(card_path_at(3, ""));
        if(vpath.empty()) return usage();
        return put(args[2], vpath);
    }
    if(command == "get" && args.size() == 4) {
        const std::string vpath = volume_path(card_path_at(2, ""));
        if(vpath.empty()) return usage();
        return get(vpath, args[3]);
    }
    if(command == "rm" && args.size() == 3) {
        const std::string vpath = volume_path(card_path_at(2, ""));
        if(vpath.empty() || vpath.size() <= 3) return usage();
        return remove_entry(vpath, recursive);
    }
    return usage();
}
