// The file interface: drivers by drive letter and a read cache per file.
#include "lv_internal.h"

namespace {

// Up to eight drivers can be registered; registering a ninth distinct letter trips the assertion
// in lv_fs_drv_register.
const uint32_t kMaxDrivers = 8;
// Registered driver records, kept by pointer in registration order; each letter appears at most
// once because registering a letter again replaces its entry.
lv_fs_drv_t* drivers[kMaxDrivers];
uint32_t driver_cnt;

// Splits "X:rest" into its driver letter and the rest; any other path goes
// whole to the default letter.
char resolve_path(const char* path, const char** rest) {
    // Only an upper-case letter followed by a colon counts as a drive: "S:img/a.bin" gives 'S' and
    // "img/a.bin", while "s:x" or "/x" go whole to the default letter.
    if(path[0] >= 'A' && path[0] <= 'Z' && path[1] == ':') {
        *rest = path + 2;
        return path[0];
    }
    *rest = path;
    return LV_FS_DEFAULT_DRIVER_LETTER;
}

// Reads at the driver's own current position; the cached path seeks before each call because cache
// fills move the driver away from the logical position.
lv_fs_res_t read_uncached(lv_fs_file_t* f, void* buf, uint32_t btr, uint32_t* br) {
    return f->drv->read_cb(f->drv, f->file_d, buf, btr, br);
}

// Delivers btr bytes from the logical position cache->file_position. It copies from the buffered
// window [start, end] when the window covers that position, and otherwise refills the window with
// one cache_size read at that position. An empty window is encoded as start 1, end 0, which the
// end >= start test rejects. Example: cache_size 512, window [0, 511], 20 bytes at 500: 12 come
// from the window, then the window is refilled at 512 and the other 8 are copied from it.
lv_fs_res_t read_cached(lv_fs_file_t* f, uint8_t* buf, uint32_t btr, uint32_t* br) {
    lv_fs_file_cache_t* c = f->cache;
    uint32_t size = f->drv->cache_size;
    uint32_t pos = c->file_position;
    *br = 0;
    lv_fs_res_t res = LV_FS_RES_OK;
    while(btr > 0) {
        // The pos <= end test is inclusive because end is the last buffered byte, not one past it.
        bool hit = c->buffer != nullptr && c->end >= c->start && pos >= c->start && pos <= c->end;
        if(hit) {
            uint32_t avail = c->end - pos + 1;
            uint32_t n = LV_MIN(avail, btr);
            lv_memcpy(buf, (uint8_t*)c->buffer + (pos - c->start), n);
            buf += n;
            btr -= n;
            *br += n;
            pos += n;
            continue;
        }
        // A request at least as large as the cache that the window does not cover goes straight
        // into the caller's buffer and ends the loop, leaving the window as it was.
        if(btr >= size) { // a large read goes past the cache
            // Without a seek_cb, the driver's own position is used as it is.
            res = f->drv->seek_cb ? f->drv->seek_cb(f->drv, f->file_d, pos, LV_FS_SEEK_SET) : LV_FS_RES_OK;
            if(res != LV_FS_RES_OK) break;
            uint32_t n = 0;
            res = read_uncached(f, buf, btr, &n);
            *br += n;
            pos += n;
            break;
        }
        if(!c->buffer) c->buffer = lv_malloc(size);
        if(f->drv->seek_cb) {
            res = f->drv->seek_cb(f->drv, f->file_d, pos, LV_FS_SEEK_SET);
            if(res != LV_FS_RES_OK) break;
        }
        uint32_t n = 0;
        res = read_uncached(f, c->buffer, size, &n);
        if(res != LV_FS_RES_OK) break;
        // A zero-byte fill means end of file: the window is emptied and the loop stops with
        // LV_FS_RES_OK, with *br holding only what was copied so far.
        if(n == 0) {
            c->start = 1;
            c->end = 0; // empty
            break;
        }
        c->start = pos;
        // Example: a fill at 512 that returns 300 bytes gives the window [512, 811].
        c->end = pos + n - 1;
    }
    // The logical position advances by every byte delivered, even when a later driver call failed,
    // so lv_fs_tell matches what the caller received.
    c->file_position = pos;
    return res;
}

} // namespace

void lv_fs_core_init(void) {
    // Forgets all registrations without freeing the records, since only pointers are held.
    driver_cnt = 0;
}

void lv_fs_drv_init(lv_fs_drv_t* drv) {
    // Zeroing leaves cache_size 0, which means files are read without a cache. A null ready_cb
    // counts as ready, and a null open_cb, read_cb or write_cb makes that call return
    // LV_FS_RES_NOT_IMP.
    lv_memzero(drv, sizeof(*drv));
}

void lv_fs_drv_register(lv_fs_drv_t* drv) {
    for(uint32_t i = 0; i < driver_cnt; i++) {
        // Re-registering a letter swaps in the new record in place, so the count stays the same
        // and later lookups get the new record.
        if(drivers[i]->letter == drv->letter) {
            drivers[i] = drv;
            return;
        }
    }
    LV_ASSERT_MSG(driver_cnt < kMaxDrivers, "too many file-system drivers");
    drivers[driver_cnt++] = drv;
}

lv_fs_drv_t* lv_fs_get_drv(char letter) {
    for(uint32_t i = 0; i < driver_cnt; i++) {
        if(drivers[i]->letter == letter) return drivers[i];
    }
    return nullptr;
}

bool lv_fs_is_ready(char letter) {
    lv_fs_drv_t* drv = lv_fs_get_drv(letter);
    // A driver without ready_cb is ready; an unregistered letter is not.
    return drv && (drv->ready_cb == nullptr || drv->ready_cb(drv));
}

lv_fs_res_t lv_fs_open(lv_fs_file_t* file_p, const char* path, lv_fs_mode_t mode) {
    // The handle is cleared first, so after a failed open drv stays null and lv_fs_close or
    // lv_fs_read on it return LV_FS_RES_INV_PARAM.
    file_p->file_d = nullptr;
    file_p->drv = nullptr;
    file_p->cache = nullptr;
    if(!path) return LV_FS_RES_INV_PARAM;
    const char* rest;
    char letter = resolve_path(path, &rest);
    lv_fs_drv_t* drv = lv_fs_get_drv(letter);
    if(!drv) {
        LV_LOG_WARN("no driver for the letter %c", letter);
        return LV_FS_RES_NOT_EX;
    }
    if(drv->ready_cb && !drv->ready_cb(drv)) return LV_FS_RES_HW_ERR;
    if(!drv->open_cb) return LV_FS_RES_NOT_IMP;
    void* fd = drv->open_cb(drv, rest, mode);
    // A null pointer and (void*)-1 from open_cb both count as failure.
    if(fd == nullptr || fd == (void*)-1) return LV_FS_RES_UNKNOWN;
    file_p->drv = drv;
    file_p->file_d = fd;
    // A cache record is made only when the driver sets cache_size, and its window starts empty.
    if(drv->cache_size) file_p->cache = (lv_fs_file_cache_t*)lv_malloc(sizeof(lv_fs_file_cache_t));
    if(file_p->cache) {
        file_p->cache->start = 1;
        file_p->cache->end = 0;
    }
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_close(lv_fs_file_t* file_p) {
    if(!file_p->drv) return LV_FS_RES_INV_PARAM;
    // The cache is freed and the handle cleared even when close_cb fails or is missing; that
    // result is still returned.
    lv_fs_res_t res = file_p->drv->close_cb ? file_p->drv->close_cb(file_p->drv, file_p->file_d) : LV_FS_RES_NOT_IMP;
    if(file_p->cache) {
        lv_free(file_p->cache->buffer);
        lv_free(file_p->cache);
    }
    file_p->file_d = nullptr;
    file_p->drv = nullptr;
    file_p->cache = nullptr;
    return res;
}

lv_fs_res_t lv_fs_read(lv_fs_file_t* file_p, void* buf, uint32_t btr, uint32_t* br) {
    uint32_t dummy;
    if(!br) br = &dummy;
    *br = 0;
    if(!file_p->drv) return LV_FS_RES_INV_PARAM;
    if(!file_p->drv->read_cb) return LV_FS_RES_NOT_IMP;
    if(file_p->cache) return read_cached(file_p, (uint8_t*)buf, btr, br);
    return read_uncached(file_p, buf, btr, br);
}

lv_fs_res_t lv_fs_write(lv_fs_file_t* file_p, const void* buf, uint32_t btw, uint32_t* bw) {
    uint32_t dummy;
    if(!bw) bw = &dummy;
    *bw = 0;
    if(!file_p->drv) return LV_FS_RES_INV_PARAM;
    if(!file_p->drv->write_cb) return LV_FS_RES_NOT_IMP;
    if(file_p->cache) {
        // Write at the cached position and drop the cache.
        if(file_p->drv->seek_cb) file_p->drv->seek_cb(file_p->drv, file_p->file_d, file_p->cache->file_position, LV_FS_SEEK_SET);
        lv_fs_res_t res = file_p->drv->write_cb(file_p->drv, file_p->file_d, buf, btw, bw);
        file_p->cache->file_position += *bw;
        file_p->cache->start = 1;
        file_p->cache->end = 0;
        return res;
    }
    return file_p->drv->write_cb(file_p->drv, file_p->file_d, buf, btw, bw);
}

lv_fs_res_t lv_fs_seek(lv_fs_file_t* file_p, uint32_t pos, lv_fs_whence_t whence) {
    if(!file_p->drv) return LV_FS_RES_INV_PARAM;
    if(!file_p->drv->seek_cb) return LV_FS_RES_NOT_IMP;
    if(file_p->cache) {
        switch(whence) {
            // SET and CUR only move the logical position and leave the driver alone, since the
            // next read seeks there itself. Example: at 100, a CUR seek by 20 gives 120.
            case LV_FS_SEEK_SET: file_p->cache->file_position = pos; return LV_FS_RES_OK;
            case LV_FS_SEEK_CUR: file_p->cache->file_position += pos; return LV_FS_RES_OK;
            // END depends on the file size, so the driver seeks there and tell_cb reports the
            // resulting offset as the new logical position.
            case LV_FS_SEEK_END: {
                lv_fs_res_t res = file_p->drv->seek_cb(file_p->drv, file_p->file_d, pos, LV_FS_SEEK_END);
                if(res != LV_FS_RES_OK) return res;
                uint32_t p = 0;
                res = file_p->drv->tell_cb ? file_p->drv->tell_cb(file_p->drv, file_p->file_d, &p) : LV_FS_RES_NOT_IMP;
                if(res == LV_FS_RES_OK) file_p->cache->file_position = p;
                return res;
            }
        }
    }
    return file_p->drv->seek_cb(file_p->drv, file_p->file_d, pos, whence);
}

lv_fs_res_t lv_fs_tell(lv_fs_file_t* file_p, uint32_t* pos) {
    if(!file_p->drv) return LV_FS_RES_INV_PARAM;
    if(file_p->cache) {
        *pos = file_p->cache->file_position;
        return LV_FS_RES_OK;
    }
    if(!file_p->drv->tell_cb) return LV_FS_RES_NOT_IMP;
    return file_p->drv->tell_cb(file_p->drv, file_p->file_d, pos);
}

lv_fs_res_t lv_fs_dir_open(lv_fs_dir_t* rddir_p, const char* path) {
    rddir_p->drv = nullptr;
    rddir_p->dir_d = nullptr;
    const char* rest;
    // Directory paths resolve to a driver in the same way as file paths.
    lv_fs_drv_t* drv = lv_fs_get_drv(resolve_path(path, &rest));
    if(!drv) return LV_FS_RES_NOT_EX;
    if(!drv->dir_open_cb) return LV_FS_RES_NOT_IMP;
    void* d = drv->dir_open_cb(drv, rest);
    if(!d || d == (void*)-1) return LV_FS_RES_UNKNOWN;
    rddir_p->drv = drv;
    rddir_p->dir_d = d;
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_dir_read(lv_fs_dir_t* rddir_p, char* fn, uint32_t fn_len) {
    // The name is emptied first, so a failed read leaves an empty string instead of stale text.
    if(fn_len > 0) fn[0] = '\0';
    if(!rddir_p->drv || !rddir_p->dir_d) return LV_FS_RES_INV_PARAM;
    if(!rddir_p->drv->dir_read_cb) return LV_FS_RES_NOT_IMP;
    return rddir_p->drv->dir_read_cb(rddir_p->drv, rddir_p->dir_d, fn, fn_len);
}

lv_fs_res_t lv_fs_dir_close(lv_fs_dir_t* rddir_p) {
    if(!rddir_p->drv || !rddir_p->dir_d) return LV_FS_RES_INV_PARAM;
    lv_fs_res_t res = rddir_p->drv->dir_close_cb ? rddir_p->drv->dir_close_cb(rddir_p->drv, rddir_p->dir_d)
                                                 : LV_FS_RES_NOT_IMP;
    // The handle is cleared whatever dir_close_cb returns.
    rddir_p->drv = nullptr;
    rddir_p->dir_d = nullptr;
    return res;
}

char* lv_fs_get_letters(char* buf) {
    uint32_t i = 0;
    // The letters come in registration order and are followed by a terminator, so buf needs room
    // for driver_cnt + 1 chars.
    for(; i < driver_cnt; i++) buf[i] = drivers[i]->letter;
    buf[i] = '\0';
    return buf;
}

const char* lv_fs_get_ext(const char* fn) {
    size_t len = lv_strlen(fn);
    // The scan runs backward and stops at the first separator, so a dot in a folder name is
    // ignored: "a.d/file" gives "", and "x/pic.png" gives "png".
    for(size_t i = len; i > 0; i--) {
        if(fn[i - 1] == '.') return &fn[i];
        if(fn[i - 1] == '/' || fn[i - 1] == '\\') break;
    }
    return "";
}

char* lv_fs_up(char* path) {
    size_t len = lv_strlen(path);
    // Trailing separators are trimmed, then the last component, cutting at the separator before
    // it: "S:a/b/" becomes "S:a", and "abc" becomes "".
    if(len == 0) return path;
    len--;
    while(len > 0 && (path[len] == '/' || path[len] == '\\')) len--;
    while(len > 0 && path[len] != '/' && path[len] != '\\') len--;
    path[len] = '\0';
    return path;
}

const char* lv_fs_get_last(const char* path) {
    size_t len = lv_strlen(path);
    if(len == 0) return path;
    size_t i = len - 1;
    // One trailing separator stays part of the result: "a/b/" gives "b/", "a/b" gives "b", and "/"
    // gives "/".
    if(path[i] == '/' || path[i] == '\\') {
        if(i == 0) return path;
        i--;
    }
    while(i > 0 && path[i] != '/' && path[i] != '\\') i--;
    return path[i] == '/' || path[i] == '\\' ? &path[i + 1] : &path[i];
}
