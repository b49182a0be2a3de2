// Lost clusters after a power cut: on FAT, clusters are taken in the FAT
// before an entry points at them, so a cut in between leaves clusters that
// no entry reaches. A FAT32 volume whose FSInfo free count was left unknown
// was cut in the middle of a change; before its first change after the
// mount, every cluster the FAT holds that no entry reaches is freed.
#include "fatfs/ff_internal.h"

namespace ff {
namespace {

constexpr DWORD kBadCluster = 0x0FFFFFF7;
// Folders deeper than this stop the walk and nothing is freed (a folder
// that contains itself ends there too).
constexpr UINT kMaxDepth = 24;
constexpr DWORD kMaxFatDirEntries = 65536;

// The clusters marked in one pass: the directory cache's buffers serve as a
// bitmap of kPassClusters clusters from `base`.
constexpr DWORD kPassClusters = sizeof(FATFS::dc_buf) * 8;

struct Pass {
    FATFS* fs;
    BYTE* bits;
    DWORD base;
    bool complete = true; // every folder was walked
};

bool marked(const Pass& p, DWORD clst) {
    const DWORD i = clst - p.base;
    return i < kPassClusters && (p.bits[i / 8] & (1U << (i % 8)));
}

// Marks the chain from clst inside the pass's range, `length` clusters at
// most: a chain longer than its file (a cut in the middle of a truncation)
// ends there and the rest is lost.
FRESULT mark_chain(Pass& p, DWORD clst, DWORD length) {
    FFOBJID obj = {};
    obj.fs = p.fs;
    for(DWORD n = 0; n < length && clst >= 2 && clst < p.fs->n_fatent; n++) {
        const DWORD i = clst - p.base;
        if(i < kPassClusters) {
            if(p.bits[i / 8] & (1U << (i % 8))) break; // shared or looping: taken already
            p.bits[i / 8] |= (BYTE)(1U << (i % 8));
        }
        const DWORD next = get_fat(&obj, clst);
        if(next == kDiskError) return FR_DISK_ERR;
        if(n + 1 == length && next >= 2 && next < p.fs->n_fatent) {
            FRESULT res = put_fat(p.fs, clst, 0x0FFFFFFF);
            if(res != FR_OK) return res;
        }
        clst = next;
    }
    return FR_OK;
}

// One folder level of the walk: its current cluster and entry in it.
struct Level {
    DWORD clst;
    DWORD entry;
    DWORD seen; // entries of the folder so far: a looping chain ends at the largest folder
};

// Walks the tree from the root, marking every chain an entry reaches.
FRESULT mark_tree(Pass& p) {
    FATFS* fs = p.fs;
    FFOBJID obj = {};
    obj.fs = fs;
    const DWORD per_cluster = fs->csize * (FF_SECTOR_SIZE / kDirSize);
    Level stack[kMaxDepth];
    UINT depth = 0;
    stack[0] = {fs->dirbase, 0, 0};
    FRESULT res = mark_chain(p, fs->dirbase, fs->n_fatent);
    while(res == FR_OK) {
        Level& level = stack[depth];
        if(level.entry == per_cluster) {
            const DWORD next = get_fat(&obj, level.clst);
            if(next == kDiskError) return FR_DISK_ERR;
            level.entry = 0;
            level.clst = next;
        }
        const bool inside = level.seen++ < kMaxFatDirEntries && level.clst >= 2 && level.clst < fs->n_fatent;
        const LBA_t sect = inside ? clst2sect(fs, level.clst) : 0;
        BYTE c = 0;
        const BYTE* e = nullptr;
        if(sect) {
            const LBA_t at = sect + level.entry / (FF_SECTOR_SIZE / kDirSize);
            if(fs->winsect != at) {
                if(disk_read(fs->pdrv, fs->win, at, 1) != RES_OK) return FR_DISK_ERR;
                fs->winsect = at;
            }
            e = fs->win + level.entry % (FF_SECTOR_SIZE / kDirSize) * kDirSize;
            c = e[0];
        }
        if(c == 0) {
            // The end of this folder.
            if(depth == 0) return FR_OK;
            depth--;
            continue;
        }
        level.entry++;
        const BYTE a = e[DIR_Attr] & AM_MASK;
        if(c == kDeleted || c == '.' || a == AM_LFN || (a & AM_VOL)) continue;
        const DWORD first = ld_clust(fs, e);
        if(first < 2 || first >= fs->n_fatent) continue;
        const DWORD bcs = cluster_bytes(fs);
        const DWORD size = ld_dword(e + DIR_FileSize);
        const DWORD length = (a & AM_DIR) ? fs->n_fatent : size / bcs + (size % bcs != 0);
        res = mark_chain(p, first, length ? length : 1);
        if(res != FR_OK || !(a & AM_DIR)) continue;
        if(depth + 1 == kMaxDepth) {
            p.complete = false;
            return FR_OK;
        }
        stack[++depth] = {first, 0, 0};
    }
    return res;
}

} // namespace

FRESULT reclaim_lost(FATFS* fs) {
    // Windows written out and forgotten: the walk reads into fs->win, the
    // bitmap overwrites the directory cache. The FSInfo sector says
    // "unknown" already, which keeps its writes away from the cache.
    fs->fsi_flag |= kFsiUnknownOnDisk;
    FRESULT res = sync_window(fs);
    if(res == FR_OK) res = flush_fatwin(fs);
    if(res != FR_OK) return res;
    reset_windows(fs);
    FFOBJID obj = {};
    obj.fs = fs;
    DWORD freed = 0;
    for(DWORD base = 2; res == FR_OK && base < fs->n_fatent; base += kPassClusters) {
        Pass p{fs, &fs->dc_buf[0][0], base};
        memset(p.bits, 0, kPassClusters / 8);
        res = mark_tree(p);
        if(res != FR_OK || !p.complete) break;
        for(DWORD clst = base; clst < fs->n_fatent && clst - base < kPassClusters; clst++) {
            const DWORD v = get_fat(&obj, clst);
            if(v == kDiskError) {
                res = FR_DISK_ERR;
                break;
            }
            if(v == 0 || v == kBadCluster || marked(p, clst)) continue;
            res = put_fat(fs, clst, 0);
            if(res != FR_OK) break;
            freed++;
        }
    }
    if(res == FR_OK) res = flush_fatwin(fs);
    reset_windows(fs);
    if(fs->free_clst <= fs->n_fatent - 2) fs->free_clst += freed;
    if(freed) fs->fsi_flag |= kFsiChanged;
    return res;
}

} // namespace ff
