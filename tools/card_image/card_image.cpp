/*
 * Puts a disk image file behind drive 0 of the FatFs-based filesystem layer and mounts its two
 * exFAT volumes, 0: for /bkp and 1: for /ext. The image's descriptor, sector count and FATFS
 * objects are process-wide and shared by make() and Card: attach() opens and links the image,
 * detach() unlinks and syncs it. Card methods map device paths to volume paths with volume_path(),
 * call FatFs and record failures through fail(), which names the FRESULT. Recursive walks push
 * each folder's volume and first cluster onto walk_, so a folder that contains itself stops the
 * walk instead of recursing forever.
 */
#include "card_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "fatfs/fatfs_drv.h"
#include "services/storage/storages/storage_ext.h"

namespace card_image {

namespace fs = std::filesystem;

namespace {

// The open image behind drive 0.
int image_fd = -1;
// Image size in 512-byte sectors, rounded down; read and write refuse any range past it.
uint64_t image_sectors = 0;
FATFS volumes[2];

DSTATUS image_status(BYTE) {
    return image_fd >= 0 ? 0 : STA_NOINIT;
}

// Sector s maps to byte offset s*512: sector 10 with count 2 reads bytes 5120-6143. A short pread
// counts as a disk error.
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

// Written through at once (the close syncs the file); new volumes align as
// the card driver has them do.
DRESULT image_ioctl(BYTE, BYTE cmd, void* buff) {
    return fatfs_disk_geometry(cmd, buff, (LBA_t)image_sectors, 512, 512);
}

// image_status fills two of the driver's entries, since an open image needs no further setup.
const FatfsDiskDriver image_driver = {image_status, image_status, image_read, image_write, image_ioctl};

const char* result_name(int result) {
    static const char* const names[] = {"ok", "disk error", "broken filesystem structure", "not ready",
        "no such file", "no such folder", "invalid name", "denied (full, read-only or not empty)", "exists",
        "invalid object", "write protected", "invalid drive", "no volume", "no filesystem", "format aborted",
        "timeout", "locked", "out of memory", "too many open files", "invalid parameter"};
    // Names are indexed by FRESULT value, 0 (FR_OK) to 19; anything outside gets a plain "error".
    return result >= 0 && result < 20 ? names[result] : "error";
}

// Takes the layer's drives over: drive 0 becomes the image.
bool attach(const std::string& image, bool create, uint64_t bytes, std::string* error) {
    // With create the file is emptied and then sized; without it an existing image is opened as it
    // is.
    image_fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), 0644);
    if(image_fd < 0) {
        *error = "cannot open " + image + ": " + strerror(errno);
        return false;
    }
    struct stat st {};
    if((create && ftruncate(image_fd, (off_t)bytes) != 0) || fstat(image_fd, &st) != 0) {
        *error = "cannot size " + image + ": " + strerror(errno);
        close(image_fd);
        image_fd = -1;
        return false;
    }
    // A trailing part of less than one sector is never addressed.
    image_sectors = (uint64_t)st.st_size / 512;
    // Unlinks drivers until the call reports none left, so the image is the only drive the layer
    // sees.
    while(fatfs_unlink_driver()) {
    }
    char volume_path[4];
    fatfs_link_driver(&image_driver, 0, volume_path);
    return true;
}

// The fsync result is what detach reports; the globals are reset so a later attach can run.
bool detach() {
    fatfs_unlink_driver();
    const bool synced = fsync(image_fd) == 0;
    close(image_fd);
    image_fd = -1;
    image_sectors = 0;
    return synced;
}

} // namespace

// Room for the sectors before the first partition, the whole /bkp partition and the least /ext may
// have.
uint64_t min_card_bytes() {
    return (uint64_t)(FF_PART_START + STORAGE_EXT_BACKUP_SECTORS + STORAGE_EXT_MIN_USER_SECTORS) * 512;
}

bool make(const std::string& image, uint64_t bytes, std::string* error) {
    if(bytes < min_card_bytes()) {
        *error = "a card needs at least " + std::to_string(min_card_bytes() / 512) + " sectors";
        return false;
    }
    // bytes is cut to whole sectors: 1000000 becomes 999936, that is 1953 sectors.
    if(!attach(image, true, bytes / 512 * 512, error)) return false;
    // Partition 1 gets exactly the backup sectors; partition 2 gets everything after the start gap
    // and partition 1.
    const LBA_t sizes[4] = {STORAGE_EXT_BACKUP_SECTORS,
                            (LBA_t)(image_sectors - FF_PART_START - STORAGE_EXT_BACKUP_SECTORS), 0, 0};
    static BYTE work[FF_SECTOR_SIZE];
    FRESULT res = f_fdisk(0, sizes, work);
    if(res != FR_OK) *error = std::string("partition table: ") + result_name(res);
    const MKFS_PARM exfat = {FM_EXFAT, 0, 0, 0, 0};
    // The first failure, partitioning or formatting, stops the loop and keeps its message in
    // *error.
    for(const char* vol : {"0:", "1:"}) {
        if(res != FR_OK) break;
        res = f_mkfs(vol, &exfat, work, sizeof work);
        if(res != FR_OK) *error = std::string("format ") + vol + ": " + result_name(res);
    }
    // detach runs even after a failure so the image is closed; success needs both a good sync and
    // every step OK.
    return detach() && res == FR_OK;
}

namespace {

// "/ext/a/b" -> "1:/a/b"; "/bkp" -> "0:/". Empty when not on the card.
std::string volume_path(std::string path) {
    while(path.size() > 1 && path.back() == '/') path.pop_back();
    // "/ext/" loses its slash, matches "/ext" as volume 1 and becomes "1:/"; "/extra" does not
    // match because the character after the prefix must be '/'.
    const char* names[2] = {"/bkp", "/ext"};
    for(int v = 0; v < 2; v++) {
        const size_t n = strlen(names[v]);
        if(path.compare(0, n, names[v]) == 0 && (path.size() == n || path[n] == '/')) {
            std::string rest = path.substr(n);
            return std::to_string(v) + ":" + (rest.empty() ? "/" : rest);
        }
    }
    return "";
}

// Every volume path starts with "N:/", so exactly three characters means the root itself.
bool is_volume_root(const std::string& vpath) {
    return vpath.size() == 3;
}

} // namespace

Card::~Card() {
    close();
}

// Always returns false, so callers can write return fail(...).
bool Card::fail(const std::string& what, int result) {
    error_ = what + ": " + result_name(result);
    return false;
}

// Returns at once when no card is open, so the destructor and open can both call it; the volumes
// are unmounted before the image is detached.
bool Card::close() {
    if(!open_) return true;
    open_ = false;
    f_unmount("0:");
    f_unmount("1:");
    return detach();
}

bool Card::open(const std::string& image) {
    close();
    // The image descriptor is process-wide, so an image still attached by another Card blocks this
    // one.
    if(image_fd >= 0) {
        error_ = "another card is open";
        return false;
    }
    if(!attach(image, false, 0, &error_)) return false;
    open_ = true;
    for(const char* vol : {"0:", "1:"}) {
        // Mount option 1 mounts now, so an unreadable partition fails here; the message numbers
        // partitions 1 and 2, not volumes 0 and 1.
        const FRESULT res = f_mount(&volumes[vol[0] - '0'], vol, 1);
        if(res != FR_OK) {
            close();
            return fail(image + " partition " + std::to_string(vol[0] - '0' + 1), res);
        }
    }
    return true;
}

namespace {

// Leaves the folders a walk went into below this point when it goes.
class WalkLevel {
public:
    // The destructor cuts walk_ back to the depth seen here on every return path, early failures
    // included.
    explicit WalkLevel(std::vector<uint64_t>& walk) : walk_(walk), depth_(walk.size()) {}
    ~WalkLevel() { walk_.resize(depth_); }
    WalkLevel(const WalkLevel&) = delete;
    WalkLevel& operator=(const WalkLevel&) = delete;

private:
    std::vector<uint64_t>& walk_;
    size_t depth_;
};

} // namespace

bool Card::enter_folder(const std::string& path) {
    const std::string vpath = volume_path(path);
    if(vpath.empty()) return fail(path, FR_INVALID_NAME);
    DIR dir;
    const FRESULT res = f_opendir(&dir, vpath.c_str());
    if(res != FR_OK) return fail(path, res);
    // Volume number in the high 32 bits, first cluster in the low ones, so one cluster number on
    // the two volumes gives two keys.
    const uint64_t key = (uint64_t)(vpath[0] - '0') << 32 | dir.obj.sclust;
    f_closedir(&dir);
    if(std::find(walk_.begin(), walk_.end(), key) != walk_.end()) {
        error_ = path + ": a folder that contains itself (the volume is damaged)";
        return false;
    }
    walk_.push_back(key);
    return true;
}

bool Card::list(const std::string& path, bool recursive, std::vector<Entry>* entries) {
    const std::string vpath = volume_path(path);
    if(vpath.empty()) return fail(path, FR_INVALID_NAME);
    // Only recursive listings enter the folder; the guard drops that entry, and any pushed below
    // it, when list returns.
    WalkLevel level(walk_);
    if(recursive && !enter_folder(path)) return false;
    DIR dir;
    FRESULT res = f_opendir(&dir, vpath.c_str());
    if(res != FR_OK) return fail(path, res);
    std::vector<Entry> found;
    FILINFO info;
    while((res = f_readdir(&dir, &info)) == FR_OK && info.fname[0]) {
        // A trailing slash is dropped so "/ext/" and "/ext" both give children named "/ext/name".
        const std::string base = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
        found.push_back({base + "/" + info.fname, (info.fattrib & AM_DIR) != 0, (uint64_t)info.fsize});
    }
    f_closedir(&dir);
    if(res != FR_OK) return fail(path, res);
    // Sorting by full path gives name order within the folder; the recursion then puts a folder's
    // contents right after it.
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    for(const Entry& entry : found) {
        entries->push_back(entry);
        if(recursive && entry.is_dir && !list(entry.path, true, entries)) return false;
    }
    return true;
}

bool Card::exists(const std::string& path) {
    const std::string vpath = volume_path(path);
    FILINFO info;
    // A root exists whenever the path maps onto a volume; other paths are checked with f_stat.
    return !vpath.empty() && (is_volume_root(vpath) || f_stat(vpath.c_str(), &info) == FR_OK);
}

bool Card::make_folders(const std::string& path) {
    const std::string vpath = volume_path(path);
    if(vpath.empty()) return fail(path, FR_INVALID_NAME);
    // Makes each prefix ending at a '/' or the end, skipping the root: "1:/a/b" makes "1:/a" then
    // "1:/a/b", an existing folder being accepted.
    for(size_t at = 3; at <= vpath.size(); at++) {
        if(at < vpath.size() && vpath[at] != '/') continue;
        const std::string part = vpath.substr(0, at);
        if(part.size() <= 3) continue;
        const FRESULT res = f_mkdir(part.c_str());
        if(res != FR_OK && res != FR_EXIST) return fail(path, res);
    }
    return true;
}

namespace {

// Copies from a host stream into a new card file.
FRESULT write_stream(std::istream& in, const std::string& vpath) {
    FIL f;
    FRESULT res = f_open(&f, vpath.c_str(), FA_WRITE | FA_CREATE_ALWAYS);
    if(res != FR_OK) return res;
    std::vector<char> buffer(1 << 16);
    // The last read is short and fails the stream, but gcount still holds its bytes, so they are
    // written before the loop ends.
    while(in) {
        in.read(buffer.data(), (std::streamsize)buffer.size());
        const UINT n = (UINT)in.gcount();
        UINT done = 0;
        res = f_write(&f, buffer.data(), n, &done);
        if(res == FR_OK && done < n) res = FR_DENIED; // the volume is full
        if(res != FR_OK) break;
    }
    const FRESULT closed = f_close(&f);
    // A write error wins; otherwise the close result decides.
    return res == FR_OK ? closed : res;
}

// Copies a card file into a host stream.
FRESULT read_stream(const std::string& vpath, std::ostream& out) {
    FIL f;
    FRESULT res = f_open(&f, vpath.c_str(), FA_READ);
    if(res != FR_OK) return res;
    std::vector<char> buffer(1 << 16);
    UINT done = 0;
    // f_read returns FR_OK with done zero at end of file, which ends the loop.
    while((res = f_read(&f, buffer.data(), (UINT)buffer.size(), &done)) == FR_OK && done) {
        out.write(buffer.data(), done);
    }
    f_close(&f);
    return res;
}

} // namespace

bool Card::put(const fs::path& host, const std::string& path) {
    const std::string vpath = volume_path(path);
    if(vpath.empty()) return fail(path, FR_INVALID_NAME);
    std::error_code ec;
    // Children are sorted so a host folder goes onto the card in a fixed order.
    if(fs::is_directory(host, ec)) {
        if(!is_volume_root(vpath)) {
            const FRESULT res = f_mkdir(vpath.c_str());
            if(res != FR_OK && res != FR_EXIST) return fail(path, res);
        }
        std::vector<fs::path> children;
        for(const auto& entry : fs::directory_iterator(host, ec)) children.push_back(entry.path());
        std::sort(children.begin(), children.end());
        // At a root, path may be "/ext/" or "/ext"; substr(0, 4) gives "/ext" either way, so
        // children become "/ext/name".
        const std::string base = is_volume_root(vpath) ? path.substr(0, 4) : path;
        for(const fs::path& child : children) {
            if(!put(child, base + "/" + child.filename().string())) return false;
        }
        return true;
    }
    std::ifstream in(host, std::ios::binary);
    if(!in) {
        error_ = "cannot read " + host.string();
        return false;
    }
    const FRESULT res = write_stream(in, vpath);
    return res == FR_OK || fail(path, res);
}

bool Card::get(const std::string& path, const fs::path& host) {
    const std::string vpath = volume_path(path);
    if(vpath.empty()) return fail(path, FR_INVALID_NAME);
    FILINFO info = {};
    // A volume root is treated as a folder without f_stat.
    if(!is_volume_root(vpath)) {
        const FRESULT res = f_stat(vpath.c_str(), &info);
        if(res != FR_OK) return fail(path, res);
    }
    if(is_volume_root(vpath) || (info.fattrib & AM_DIR)) {
        WalkLevel level(walk_);
        // Entering first stops a self-containing folder before the listing and the recursion into
        // each entry.
        if(!enter_folder(path)) return false;
        std::error_code ec;
        fs::create_directories(host, ec);
        std::vector<Entry> entries;
        if(!list(path, false, &entries)) return false;
        for(const Entry& entry : entries) {
            if(!get(entry.path, host / fs::path(entry.path).filename())) return false;
        }
        return true;
    }
    // Host stream state is checked only after the copy, separating a card read failure from a host
    // write failure.
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    const FRESULT res = read_stream(vpath, out);
    if(res != FR_OK) return fail(path, res);
    if(!out) error_ = "cannot write " + host.string();
    return (bool)out;
}

bool Card::read(const std::string& path, std::string* content) {
    const std::string vpath = volume_path(path);
    if(vpath.empty()) return fail(path, FR_INVALID_NAME);
    std::ostringstream out;
    const FRESULT res = read_stream(vpath, out);
    if(res != FR_OK) return fail(path, res);
    *content = out.str();
    return true;
}

bool Card::write(const std::string& path, const std::string& content) {
    const std::string vpath = volume_path(path);
    // A root cannot be written as a file; for "/ext/a/b.txt" the folder "1:/a" is made first.
    if(vpath.empty() || is_volume_root(vpath)) return fail(path, FR_INVALID_NAME);
    if(!make_folders(fs::path(path).parent_path().string())) return false;
    std::istringstream in(content);
    const FRESULT res = write_stream(in, vpath);
    return res == FR_OK || fail(path, res);
}

bool Card::remove(const std::string& path, bool recursive) {
    const std::string vpath = volume_path(path);
    if(vpath.empty() || is_volume_root(vpath)) return fail(path, FR_INVALID_NAME);
    FILINFO info;
    FRESULT res = f_stat(vpath.c_str(), &info);
    if(res != FR_OK) return fail(path, res);
    // Contents go first because f_unlink refuses a folder that is not empty.
    if(recursive && (info.fattrib & AM_DIR)) {
        WalkLevel level(walk_);
        if(!enter_folder(path)) return false;
        std::vector<Entry> entries;
        if(!list(path, false, &entries)) return false;
        for(const Entry& entry : entries) {
            if(!remove(entry.path, true)) return false;
        }
    }
    res = f_unlink(vpath.c_str());
    return res == FR_OK || fail(path, res);
}

} // namespace card_image
