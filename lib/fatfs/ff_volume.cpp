// Volumes: finding and mounting them, the sector window, the FAT, the exFAT
// allocation bitmap and cluster chains.
#include "fatfs/ff_internal.h"

namespace ff {

namespace {

// One slot per logical drive, filled through volume_slot; mount_volume answers FR_NOT_ENABLED
// while a slot is still null.
FATFS* volumes[FF_VOLUMES];
// Stamps each successful mount into fs->id. validate compares that id with the one an object was
// opened under, so a remount turns every older object into FR_INVALID_OBJECT.
WORD mount_counter;

// BootDiskError means the sector could not be read, as opposed to read but unrecognised.
enum BootKind { BootFat, BootExfat, BootOther, BootNone, BootDiskError };

// Zero is rejected by the first operand; v & (v - 1) clears the lowest set bit, e.g. 8 & 7 = 0 but
// 6 & 5 = 4.
bool is_power_of_two(DWORD v) {
    return v && !(v & (v - 1));
}

// What the sector holds: a FAT or exFAT boot sector, another sector with the
// boot signature (such as a partition table), or none of these.
BootKind check_fs(FATFS* fs, LBA_t sect) {
    // Drops the data window, the FAT window and every directory cache slot, so nothing cached from
    // an earlier medium is served; dirty data in them is discarded, not written.
    reset_windows(fs);
    if(move_window(fs, sect) != FR_OK) return BootDiskError;
    const BYTE* w = fs->win;
    if(ld_word(w + 510) != 0xAA55) return BootNone;
    // exFAT is recognised by its name field alone; mount_exfat checks the rest.
    if(!memcmp(w + 3, "EXFAT   ", 8)) return BootExfat;
    const BYTE b = w[0];
    // The BPB must show: a jump opcode; bytes per sector equal to FF_SECTOR_SIZE; a power-of-two
    // cluster size; nonzero reserved sectors; one or two FATs; root entries in multiples of 16
    // (whole 512-byte sectors of 32-byte entries); at least 128 sectors (16- or 32-bit field); and
    // a nonzero FAT size in either field.
    if((b == 0xEB || b == 0xE9 || b == 0xE8) && ld_word(w + 11) == FF_SECTOR_SIZE && is_power_of_two(w[13]) &&
       ld_word(w + 14) != 0 && (w[16] == 1 || w[16] == 2) && ld_word(w + 17) % 16 == 0 &&
       (ld_word(w + 19) >= 128 || ld_dword(w + 32) >= 128) && (ld_word(w + 22) || ld_dword(w + 36))) {
        return BootFat;
    }
    // A signed sector that is not a boot sector, such as a partition table.
    return BootOther;
}

// part 0 accepts sector 0 itself or else the first MBR entry holding a filesystem; part n looks
// only at the nth entry. *bsect is the volume's first sector (0 when the whole drive is the
// volume).
FRESULT find_volume(FATFS* fs, BYTE part, LBA_t* bsect, BootKind* kind) {
    *bsect = 0;
    BootKind k = check_fs(fs, 0);
    if(k == BootDiskError) return FR_DISK_ERR;
    if(part == 0 && (k == BootFat || k == BootExfat)) {
        *kind = k;
        return FR_OK;
    }
    // Without the signature there is no table to read; a boot sector at sector 0 when a partition
    // was asked for is not a table either.
    if(k == BootNone || k == BootFat || k == BootExfat) return FR_NO_FILESYSTEM;
    // Copied out first because each check_fs below reloads the window over the table.
    LBA_t starts[4];
    BYTE types[4];
    for(UINT i = 0; i < 4; i++) {
        // Entries are 16 bytes from offset 446, with the type at +4 and the 32-bit start sector at
        // +8.
        const BYTE* pte = fs->win + 446 + 16 * i;
        types[i] = pte[4];
        starts[i] = ld_dword(pte + 8);
    }
    for(UINT i = 0; i < 4; i++) {
        // part is 1-based: part 2 looks only at i == 1.
        if(part != 0 && i != (UINT)part - 1U) continue;
        // Skips empty entries, entries of type 0xEE and entries starting at sector 0.
        if(types[i] == 0 || types[i] == 0xEE || starts[i] == 0) continue;
        k = check_fs(fs, starts[i]);
        if(k == BootDiskError) return FR_DISK_ERR;
        if(k == BootFat || k == BootExfat) {
            *bsect = starts[i];
            *kind = k;
            return FR_OK;
        }
    }
    return FR_NO_FILESYSTEM;
}

// Expects the window to still hold the boot sector that find_volume's last check_fs left there.
FRESULT mount_exfat(FATFS* fs, LBA_t bsect) {
    const BYTE* w = fs->win;
    // Sector-size shift 9 (512 bytes), exactly one FAT, and revision major byte 1.
    if(w[108] != 9 || w[110] != 1 || w[105] != 1) return FR_NO_FILESYSTEM;
    // Bytes 11 to 63, where a FAT BPB would be, must all be zero.
    for(UINT i = 11; i < 64; i++) {
        if(w[i]) return FR_NO_FILESYSTEM;
    }
    // Volume length plus the partition start must fit a 32-bit sector number.
    const QWORD maxlba = ld_qword(w + 72) + bsect;
    if(maxlba >= 0x100000000ULL) return FR_NO_FILESYSTEM;
    // Caps the cluster shift so csize is at most 1 << 16 sectors.
    if(w[109] > 16) return FR_NO_FILESYSTEM;
    fs->csize = 1U << w[109];
    fs->n_fats = 1;
    fs->fsize = ld_dword(w + 84);
    const DWORD nclst = ld_dword(w + 92);
    // The cap keeps n_fatent at most 0x7FFFFFFD + 2 = 0x7FFFFFFF, which get_fat uses as its
    // end-of-chain value, so that value is never a valid cluster.
    if(nclst == 0 || nclst > 0x7FFFFFFD) return FR_NO_FILESYSTEM;
    fs->n_fatent = nclst + 2;
    fs->volbase = bsect;
    fs->fatbase = bsect + ld_dword(w + 80);
    fs->database = bsect + ld_dword(w + 88);
    // The FAT must start after the boot sector and end inside the volume; the next line does the
    // same for the data area.
    if((QWORD)fs->fatbase + fs->fsize > maxlba || fs->fatbase <= bsect) return FR_NO_FILESYSTEM;
    if((QWORD)fs->database + (QWORD)nclst * fs->csize > maxlba) return FR_NO_FILESYSTEM;
    // The FAT needs 4 bytes per entry: n_fatent 1000 needs 4000 bytes, that is 8 sectors.
    if(fs->fsize < ((QWORD)fs->n_fatent * 4 + FF_SECTOR_SIZE - 1) / FF_SECTOR_SIZE) return FR_NO_FILESYSTEM;
    fs->dirbase = ld_dword(w + 96);
    if(fs->dirbase < 2 || fs->dirbase >= fs->n_fatent) return FR_NO_FILESYSTEM;
    fs->fs_type = FS_EXFAT; // for the chain walk below
    // The entries of the allocation bitmap and the up-case table in the
    // root directory.
    FFOBJID root = {};
    // stat stays 0, so get_fat follows the FAT for the root rather than treating it as contiguous.
    root.fs = fs;
    DWORD clst = fs->dirbase;
    bool bitmap = false;
    DWORD up_clst = 0;
    QWORD up_size = 0;
    DWORD up_sum = 0;
    // Bounding the hops by the entry count stops a looping chain.
    for(DWORD hops = 0; hops < fs->n_fatent; hops++) {
        const LBA_t sect = clst2sect(fs, clst);
        for(UINT s = 0; s < fs->csize; s++) {
            if(move_window(fs, sect + s) != FR_OK) return FR_DISK_ERR;
            for(UINT i = 0; i < FF_SECTOR_SIZE; i += kDirSize) {
                const BYTE* e = fs->win + i;
                // A zero type ends the directory. Without a bitmap entry before this point the
                // volume is refused; load_upcase gets up_clst 0 when no up-case entry came first.
                if(e[0] == 0) {
                    if(!bitmap) return FR_NO_FILESYSTEM;
                    return load_upcase(fs, up_clst, up_size, up_sum);
                }
                // Only the first up-case entry counts: checksum at +4, first cluster at +20, byte
                // length at +24.
                if(e[0] == ET_UPCASE && !up_clst) {
                    up_sum = ld_dword(e + 4);
                    up_clst = ld_dword(e + 20);
                    up_size = ld_qword(e + 24);
                }
                // Only the first bitmap entry is used.
                if(e[0] != ET_BITMAP || bitmap) continue;
                const DWORD bcl = ld_dword(e + 20);
                if(bcl < 2 || bcl >= fs->n_fatent) return FR_NO_FILESYSTEM;
                // One bit per cluster, rounded up: nclst 1000 needs 125 bytes.
                if(ld_qword(e + 24) < (nclst + 7) / 8) return FR_NO_FILESYSTEM;
                fs->bitbase = clst2sect(fs, bcl);
                if((QWORD)fs->bitbase + (nclst + 7) / 8 / FF_SECTOR_SIZE > maxlba) return FR_NO_FILESYSTEM;
                bitmap = true;
            }
            // Stops reading the root as soon as both entries are known.
            if(bitmap && up_clst) return load_upcase(fs, up_clst, up_size, up_sum);
        }
        clst = get_fat(&root, clst);
        if(clst == kDiskError) return FR_DISK_ERR;
        // Any end or out-of-range value from get_fat ends the walk.
        if(clst < 2 || clst >= fs->n_fatent) break;
    }
    // The root's chain ran out without a zero entry.
    if(!bitmap) return FR_NO_FILESYSTEM;
    return load_upcase(fs, up_clst, up_size, up_sum);
}

// Expects the window to hold the boot sector that check_fs accepted.
FRESULT mount_fat(FATFS* fs, LBA_t bsect) {
    const BYTE* w = fs->win;
    fs->fsize = ld_word(w + 22);
    if(!fs->fsize) fs->fsize = ld_dword(w + 36);
    fs->n_fats = w[16];
    fs->csize = w[13];
    fs->n_rootdir = ld_word(w + 17);
    DWORD tsect = ld_word(w + 19);
    if(!tsect) tsect = ld_dword(w + 32);
    const WORD nrsv = ld_word(w + 14);
    // Reserved sectors, all FAT copies, then the fixed root at 16 entries a sector: nrsv 1, fsize
    // 8, 2 FATs, 512 entries gives 1 + 16 + 32 = 49.
    const QWORD sysect = (QWORD)nrsv + (QWORD)fs->fsize * fs->n_fats + fs->n_rootdir / 16U;
    if(tsect < sysect) return FR_NO_FILESYSTEM;
    // E.g. tsect 30000, sysect 49, csize 4 gives 7487 clusters, which counts as FAT16.
    const DWORD nclst = (DWORD)((tsect - sysect) / fs->csize);
    // The upper bound keeps cluster numbers below the FAT32 reserved and end markers.
    if(!nclst || nclst > 0x0FFFFFF5) return FR_NO_FILESYSTEM;
    // The kind follows from the cluster count alone, not from any type string.
    BYTE fmt = nclst < 4085 ? FS_FAT12 : nclst < 65525 ? FS_FAT16 : FS_FAT32;
    fs->n_fatent = nclst + 2;
    fs->volbase = bsect;
    fs->fatbase = bsect + nrsv;
    fs->database = bsect + (LBA_t)sysect;
    QWORD szbfat;
    if(fmt == FS_FAT32) {
        // FAT32 needs version word 0 and no fixed root; its root is a cluster chain starting at
        // the cluster stored at offset 44.
        if(ld_word(w + 42) != 0 || fs->n_rootdir != 0) return FR_NO_FILESYSTEM;
        fs->dirbase = ld_dword(w + 44);
        if(fs->dirbase < 2 || fs->dirbase >= fs->n_fatent) return FR_NO_FILESYSTEM;
        szbfat = (QWORD)fs->n_fatent * 4;
    } else {
        if(fs->n_rootdir == 0) return FR_NO_FILESYSTEM;
        // For FAT12/16 dirbase is a sector number (the fixed root after the FATs), not a cluster.
        fs->dirbase = fs->fatbase + fs->fsize * fs->n_fats;
        // FAT12 takes 1.5 bytes an entry, rounded up: n_fatent 101 gives 151 + 1 = 152 bytes.
        szbfat = fmt == FS_FAT16 ? (QWORD)fs->n_fatent * 2 : (QWORD)fs->n_fatent * 3 / 2 + (fs->n_fatent & 1);
    }
    if(fs->fsize < (szbfat + FF_SECTOR_SIZE - 1) / FF_SECTOR_SIZE) return FR_NO_FILESYSTEM;
    // 0xFFFFFFFF means unknown, for both the free count and the next-free hint.
    fs->last_clst = fs->free_clst = 0xFFFFFFFF;
    fs->fsi_flag = kFsiNone;
    // The FSInfo sector is read only when the BPB places it at sector 1; it needs the lead
    // signature, the structure signature at 484 and the boot signature.
    if(fmt == FS_FAT32 && ld_word(w + 48) == 1) {
        if(move_window(fs, bsect + 1) != FR_OK) return FR_DISK_ERR;
        const BYTE* s = fs->win;
        if(ld_word(s + 510) == 0xAA55 && ld_dword(s) == 0x41615252 && ld_dword(s + 484) == 0x61417272) {
            fs->fsi_flag = 0;
            const DWORD nfree = ld_dword(s + 488);
            // A free count above the cluster count is ignored and stays unknown.
            if(nfree <= nclst) fs->free_clst = nfree;
            fs->last_clst = ld_dword(s + 492);
        }
    }
    // Set before count_free, whose get_fat calls choose the entry layout by fs_type.
    fs->fs_type = fmt;
    // A count left unknown (by a power cut among other things) is counted
    // again; the next sync writes it.
    if(fs->fsi_flag == 0 && fs->free_clst > nclst) {
        // The second flag records that the disk already says "unknown", so write_fat_aware does
        // not write that again.
        fs->fsi_flag = kFsiReclaim | kFsiUnknownOnDisk;
        return count_free(fs);
    }
    return FR_OK;
}

// The first change after a mount that found the volume cut in the middle of
// a change frees its lost clusters first.
FRESULT reclaim_before_change(FATFS* fs) {
    // The flag is cleared before reclaim_lost runs, so the reclaim is tried at most once even if
    // it fails.
    if(!(fs->fsi_flag & kFsiReclaim)) return FR_OK;
    fs->fsi_flag &= (BYTE)~kFsiReclaim;
    return reclaim_lost(fs);
}

} // namespace

// Returns the slot by reference so callers can register or clear a volume; vol is not
// range-checked here.
FATFS*& volume_slot(int vol) {
    return volumes[vol];
}

// "3:..." selects volume 3 and advances *path past the prefix. A path without a prefix is volume 0
// and *path is left unchanged.
int get_ldnumber(const TCHAR** path) {
    const TCHAR* p = *path;
    if(!p) return -1;
    if(p[0] >= '0' && p[0] <= '9' && p[1] == ':') {
        const int vol = p[0] - '0';
        if(vol >= FF_VOLUMES) return -1;
        *path = p + 2;
        return vol;
    }
    // A colon before the first '/' that is not a single-digit prefix is rejected; a colon after a
    // '/' is part of a name.
    for(const TCHAR* q = p; *q && *q != '/'; q++) {
        if(*q == ':') return -1; // a drive name we do not know
    }
    return 0;
}

LBA_t clst2sect(const FATFS* fs, DWORD clst) {
    // Unsigned wrap sends clusters 0 and 1 beyond the range check, so they give sector 0, which
    // dir_clear treats as invalid.
    clst -= 2;
    if(clst >= fs->n_fatent - 2) return 0;
    // E.g. database 100, csize 4, clst 5 gives 100 + 4 * 3 = 112.
    return fs->database + (LBA_t)fs->csize * clst;
}

namespace {

// All ones marks an empty cache slot or an empty window.
constexpr LBA_t kNoSector = (LBA_t)-1;

// The cache slot holding sect, or -1.
int cached_slot(const FATFS* fs, LBA_t sect) {
    for(int i = 0; i < FF_DIR_CACHE; i++) {
        if(fs->dc_sect[i] == sect) return i;
    }
    return -1;
}

// A free or the least recently used slot of the cache.
int spare_slot(const FATFS* fs) {
    int slot = 0;
    for(int i = 0; i < FF_DIR_CACHE; i++) {
        if(fs->dc_sect[i] == kNoSector) return i;
        // dc_used holds the dc_clock stamp of the last use, so the smallest stamp is the least
        // recently used slot.
        if(fs->dc_used[i] < fs->dc_used[slot]) slot = i;
    }
    return slot;
}

// Keeps a copy of the window's sector in the cache (a free or the least
// recently used slot).
void cache_window(FATFS* fs) {
    // Reuses the slot already holding this sector, so a sector never sits in two slots.
    int slot = cached_slot(fs, fs->winsect);
    if(slot < 0) slot = spare_slot(fs);
    fs->dc_sect[slot] = fs->winsect;
    fs->dc_used[slot] = ++fs->dc_clock;
    memcpy(fs->dc_buf[slot], fs->win, FF_SECTOR_SIZE);
}

// Writes the FAT32 FSInfo sector with the free count nfree (0xFFFFFFFF:
// unknown) through a slot of the directory cache, which forgets what it
// held; the windows stay as they are.
FRESULT write_fsinfo(FATFS* fs, DWORD nfree) {
    const int slot = spare_slot(fs);
    fs->dc_sect[slot] = kNoSector;
    BYTE* s = fs->dc_buf[slot];
    // Fields other than the signatures, the free count and the next-free hint are written as zero.
    memset(s, 0, FF_SECTOR_SIZE);
    st_dword(s, 0x41615252);
    st_dword(s + 484, 0x61417272);
    st_dword(s + 488, nfree);
    st_dword(s + 492, fs->last_clst);
    st_word(s + 510, 0xAA55);
    // Sector 1 of the volume, the place mount_fat reads FSInfo from.
    return write_sectors(fs, s, fs->volbase + 1, 1);
}

// Writes a window's sector, and its copy in the second FAT.
FRESULT write_fat_aware(FATFS* fs, const BYTE* buff, LBA_t sect) {
    // Unsigned wrap makes sectors before fatbase huge, so only fatbase to fatbase + fsize - 1
    // count as FAT.
    const bool in_fat = sect - fs->fatbase < fs->fsize;
    // Only FAT32 volumes with a valid FSInfo qualify, and only once until sync_fs clears the flag.
    if(fs->fs_type == FS_FAT32 && !(fs->fsi_flag & (kFsiNone | kFsiUnknownOnDisk))) {
        // Until the next sync the FAT, the entries and the free count on the
        // disk may disagree: the FSInfo sector says "unknown" meanwhile, so
        // after a power cut the next mount counts again and frees what no
        // entry reaches.
        if(write_fsinfo(fs, 0xFFFFFFFF) != FR_OK) return FR_DISK_ERR;
        fs->fsi_flag |= kFsiUnknownOnDisk;
    }
    FRESULT res = write_sectors(fs, buff, sect, 1);
    if(res == FR_OK && in_fat && fs->n_fats == 2) {
        // The second FAT's copy of a sector sits fsize sectors further on.
        res = write_sectors(fs, buff, sect + fs->fsize, 1);
    }
    return res;
}

} // namespace

FRESULT flush_fatwin(FATFS* fs) {
    if(!fs->fatflag) return FR_OK;
    FRESULT res = write_fat_aware(fs, fs->fatwin, fs->fatsect);
    // The dirty flag stays set on failure, so a later flush writes the sector again.
    if(res == FR_OK) fs->fatflag = 0;
    return res;
}

void reset_windows(FATFS* fs) {
    fs->wflag = 0;
    fs->winsect = kNoSector;
    fs->fatflag = 0;
    fs->fatsect = kNoSector;
    for(LBA_t& sect : fs->dc_sect) sect = kNoSector;
}

FRESULT write_sectors(FATFS* fs, const BYTE* buff, LBA_t sect, UINT n) {
    for(LBA_t& cached : fs->dc_sect) {
        // Forgets every cached sector in [sect, sect + n) so the cache never serves an old copy:
        // sect 100, n 4 drops 102 (difference 2), while 99 wraps to a huge difference and stays.
        if(cached != kNoSector && cached - sect < n) cached = kNoSector;
    }
    return disk_write(fs->pdrv, buff, sect, n) == RES_OK ? FR_OK : FR_DISK_ERR;
}

FRESULT sync_window(FATFS* fs) {
    if(!fs->wflag) return FR_OK;
    // The clusters an entry points at are taken on the disk before the
    // entry: a power cut in between leaves lost clusters, never an entry
    // over free ones.
    FRESULT res = flush_fatwin(fs);
    if(res != FR_OK) return res;
    res = write_fat_aware(fs, fs->win, fs->winsect);
    if(res != FR_OK) return res;
    fs->wflag = 0;
    // Caches the sector again, since write_sectors has just dropped its slot.
    cache_window(fs);
    return FR_OK;
}

FRESULT move_window(FATFS* fs, LBA_t sect) {
    // The window holds one sector; a request for the sector already in it costs nothing.
    if(sect == fs->winsect) return FR_OK;
    FRESULT res = sync_window(fs);
    if(res != FR_OK) return res;
    const int slot = cached_slot(fs, sect);
    if(slot >= 0) {
        memcpy(fs->win, fs->dc_buf[slot], FF_SECTOR_SIZE);
        fs->dc_used[slot] = ++fs->dc_clock;
        fs->winsect = sect;
        return FR_OK;
    }
    if(disk_read(fs->pdrv, fs->win, sect, 1) != RES_OK) {
        // After a failed read the window holds nothing valid.
        fs->winsect = kNoSector;
        return FR_DISK_ERR;
    }
    fs->winsect = sect;
    cache_window(fs);
    return FR_OK;
}

// The FAT and allocation bitmap use their own window, which the directory cache never holds; a
// dirty sector in it is written before it is replaced.
FRESULT move_fatwin(FATFS* fs, LBA_t sect) {
    if(sect == fs->fatsect) return FR_OK;
    FRESULT res = flush_fatwin(fs);
    if(res != FR_OK) return res;
    if(disk_read(fs->pdrv, fs->fatwin, sect, 1) != RES_OK) {
        fs->fatsect = kNoSector;
        return FR_DISK_ERR;
    }
    fs->fatsect = sect;
    return FR_OK;
}

FRESULT sync_fs(FATFS* fs) {
    // Order matters: the data window first (it flushes the FAT window), then FSInfo, then the
    // device's own flush.
    FRESULT res = sync_window(fs);
    if(res == FR_OK) res = flush_fatwin(fs);
    if(res != FR_OK) return res;
    if(fs->fs_type == FS_FAT32 && !(fs->fsi_flag & kFsiNone) && (fs->fsi_flag & (kFsiChanged | kFsiUnknownOnDisk))) {
        res = write_fsinfo(fs, fs->free_clst);
        if(res != FR_OK) return res;
        fs->fsi_flag &= (BYTE)~(kFsiChanged | kFsiUnknownOnDisk);
    }
    if(disk_ioctl(fs->pdrv, CTRL_SYNC, nullptr) != RES_OK) return FR_DISK_ERR;
    return FR_OK;
}

FRESULT mount_volume(const TCHAR** path, FATFS** rfs, BYTE mode) {
    *rfs = nullptr;
    const int vol = get_ldnumber(path);
    if(vol < 0) return FR_INVALID_DRIVE;
    FATFS* fs = volumes[vol];
    if(!fs) return FR_NOT_ENABLED;
    *rfs = fs;
    // FA_READ alone asks for no change; any other bit left means the caller will write.
    mode &= (BYTE)~FA_READ;
    // A volume still mounted on an initialised drive is reused without reading the disk again.
    if(fs->fs_type) {
        const DSTATUS stat = disk_status(fs->pdrv);
        if(!(stat & STA_NOINIT)) {
            if(mode && (stat & STA_PROTECT)) return FR_WRITE_PROTECTED;
            return mode ? reclaim_before_change(fs) : FR_OK;
        }
    }
    // Cleared first, so a mount that fails at any step leaves the volume unmounted.
    fs->fs_type = 0;
    fs->pdrv = VolToPart[vol].pd;
    fs->ldrv = (BYTE)vol;
    const DSTATUS stat = disk_initialize(fs->pdrv);
    if(stat & STA_NOINIT) return FR_NOT_READY;
    if(mode && (stat & STA_PROTECT)) return FR_WRITE_PROTECTED;
    WORD ss = 0;
    if(disk_ioctl(fs->pdrv, GET_SECTOR_SIZE, &ss) != RES_OK) return FR_DISK_ERR;
    // Only drives whose sector size equals FF_SECTOR_SIZE are mounted.
    if(ss != FF_SECTOR_SIZE) return FR_NO_FILESYSTEM;
    LBA_t bsect = 0;
    BootKind kind = BootNone;
    FRESULT res = find_volume(fs, VolToPart[vol].pt, &bsect, &kind);
    if(res != FR_OK) return res;
    // Reset because only one of the two mount paths sets each of these.
    fs->n_rootdir = 0;
    fs->bitbase = 0;
    fs->uc_count = 0;
    res = kind == BootExfat ? mount_exfat(fs, bsect) : mount_fat(fs, bsect);
    // exFAT has no FSInfo: the free count starts unknown.
    if(kind == BootExfat) {
        fs->last_clst = fs->free_clst = 0xFFFFFFFF;
        fs->fsi_flag = kFsiNone;
    }
    if(res != FR_OK) {
        fs->fs_type = 0;
        return res;
    }
    fs->id = ++mount_counter;
    // Skips 0 when the counter wraps.
    if(!fs->id) fs->id = ++mount_counter;
    return mode ? reclaim_before_change(fs) : FR_OK;
}

FRESULT validate(FFOBJID* obj, FATFS** rfs) {
    // Accepts only an object on a mounted volume, opened under the current mount id, on a drive
    // that is still initialised.
    if(obj && obj->fs && obj->fs->fs_type && obj->id == obj->fs->id && !(disk_status(obj->fs->pdrv) & STA_NOINIT)) {
        *rfs = obj->fs;
        return FR_OK;
    }
    *rfs = nullptr;
    return FR_INVALID_OBJECT;
}

DWORD get_fat(FFOBJID* obj, DWORD clst) {
    FATFS* fs = obj->fs;
    // Returns 1 for a cluster out of range or an unknown type, kDiskError on a failed read, and
    // otherwise the entry's value.
    if(clst < 2 || clst >= fs->n_fatent) return 1;
    switch(fs->fs_type) {
    case FS_FAT12: {
        // The entry starts at byte clst * 1.5, e.g. clst 5 gives byte 7. The next byte may lie in
        // the following sector, hence two window moves; an odd cluster takes the high 12 bits.
        UINT bc = clst + clst / 2;
        if(move_fatwin(fs, fs->fatbase + bc / FF_SECTOR_SIZE) != FR_OK) return kDiskError;
        UINT wc = fs->fatwin[bc++ % FF_SECTOR_SIZE];
        if(move_fatwin(fs, fs->fatbase + bc / FF_SECTOR_SIZE) != FR_OK) return kDiskError;
        wc |= (UINT)fs->fatwin[bc % FF_SECTOR_SIZE] << 8;
        return (clst & 1) ? (wc >> 4) : (wc & 0xFFF);
    }
    case FS_FAT16:
        if(move_fatwin(fs, fs->fatbase + clst / (FF_SECTOR_SIZE / 2)) != FR_OK) return kDiskError;
        return ld_word(fs->fatwin + clst * 2 % FF_SECTOR_SIZE);
    case FS_FAT32:
        if(move_fatwin(fs, fs->fatbase + clst / (FF_SECTOR_SIZE / 4)) != FR_OK) return kDiskError;
        // The top 4 bits of a FAT32 entry are reserved and masked off.
        return ld_dword(fs->fatwin + clst * 4 % FF_SECTOR_SIZE) & 0x0FFFFFFF;
    case FS_EXFAT:
        // A contiguous object (stat 2) has no FAT chain, so successors come from its size: objsize
        // 10000 with 4096-byte clusters gives clen 2, so sclust and sclust + 1 have successors and
        // sclust + 2 ends the chain.
        if(obj->stat == 2 && obj->sclust && obj->objsize) {
            const DWORD cofs = clst - obj->sclust;
            const QWORD clen = (obj->objsize - 1) / cluster_bytes(fs);
            return cofs < clen ? clst + 1 : 0x7FFFFFFF;
        }
        if(move_fatwin(fs, fs->fatbase + clst / (FF_SECTOR_SIZE / 4)) != FR_OK) return kDiskError;
        {
            const DWORD v = ld_dword(fs->fatwin + clst * 4 % FF_SECTOR_SIZE);
            // Every value above 0x7FFFFFFF, including the end marker, folds to 0x7FFFFFFF, which
            // is never below n_fatent.
            return v > 0x7FFFFFFF ? 0x7FFFFFFF : v;
        }
    default:
        return 1;
    }
}

FRESULT put_fat(FATFS* fs, DWORD clst, DWORD val) {
    if(clst < 2 || clst >= fs->n_fatent) return FR_INT_ERR;
    FRESULT res;
    switch(fs->fs_type) {
    case FS_FAT12: {
        UINT bc = clst + clst / 2;
        res = move_fatwin(fs, fs->fatbase + bc / FF_SECTOR_SIZE);
        if(res != FR_OK) return res;
        BYTE* p = fs->fatwin + bc++ % FF_SECTOR_SIZE;
        *p = (clst & 1) ? (BYTE)((*p & 0x0F) | ((BYTE)val << 4)) : (BYTE)val;
        // Marked dirty before the next move, which may flush this sector when the entry crosses
        // into the next one.
        fs->fatflag = 1;
        res = move_fatwin(fs, fs->fatbase + bc / FF_SECTOR_SIZE);
        if(res != FR_OK) return res;
        p = fs->fatwin + bc % FF_SECTOR_SIZE;
        *p = (clst & 1) ? (BYTE)(val >> 4) : (BYTE)((*p & 0xF0) | ((BYTE)(val >> 8) & 0x0F));
        fs->fatflag = 1;
        return FR_OK;
    }
    case FS_FAT16:
        res = move_fatwin(fs, fs->fatbase + clst / (FF_SECTOR_SIZE / 2));
        if(res != FR_OK) return res;
        st_word(fs->fatwin + clst * 2 % FF_SECTOR_SIZE, (WORD)val);
        fs->fatflag = 1;
        return FR_OK;
    case FS_FAT32:
    case FS_EXFAT: {
        res = move_fatwin(fs, fs->fatbase + clst / (FF_SECTOR_SIZE / 4));
        if(res != FR_OK) return res;
        BYTE* p = fs->fatwin + clst * 4 % FF_SECTOR_SIZE;
        // The reserved top 4 bits on the disk are kept.
        if(fs->fs_type == FS_FAT32) val = (val & 0x0FFFFFFF) | (ld_dword(p) & 0xF0000000);
        st_dword(p, val);
        fs->fatflag = 1;
        return FR_OK;
    }
    default:
        return FR_INT_ERR;
    }
}

// Toggles ncl bits starting at cluster clst; bit 0 of each byte is the lowest cluster.
FRESULT change_bitmap(FATFS* fs, DWORD clst, DWORD ncl, bool on) {
    clst -= 2;
    // E.g. clst 4102 gives bit 4100: sector bitbase + 1, byte 0, mask 1 << 4.
    LBA_t sect = fs->bitbase + clst / (FF_SECTOR_SIZE * 8);
    UINT i = clst / 8 % FF_SECTOR_SIZE;
    BYTE bm = (BYTE)(1U << (clst % 8));
    for(;;) {
        FRESULT res = move_fatwin(fs, sect++);
        if(res != FR_OK) return res;
        for(; i < FF_SECTOR_SIZE; i++) {
            for(; bm; bm = (BYTE)(bm << 1)) {
                // A bit already in the wanted state (allocating a used cluster, freeing a free
                // one) gives FR_INT_ERR; bits toggled before it stay toggled.
                if(((fs->fatwin[i] & bm) != 0) == on) return FR_INT_ERR;
                fs->fatwin[i] ^= bm;
                fs->fatflag = 1;
                if(--ncl == 0) return FR_OK;
            }
            bm = 1;
        }
        i = 0;
    }
}

namespace {

// The first free cluster after clst in the bitmap (wrapping), 0 when none.
DWORD find_bitmap(FATFS* fs, DWORD clst) {
    const DWORD total = fs->n_fatent - 2;
    // The search starts one past clst; an out-of-range clst starts at bit 0, and bit n stands for
    // cluster n + 2.
    DWORD bit = (clst >= 2 && clst < fs->n_fatent) ? clst - 2 + 1 : 0;
    if(bit >= total) bit = 0;
    // n counts the bits looked at, so a full bitmap ends after one round with 0.
    for(DWORD n = 0; n < total;) {
        if(move_fatwin(fs, fs->bitbase + bit / (FF_SECTOR_SIZE * 8)) != FR_OK) return kDiskError;
        const BYTE byte = fs->fatwin[bit / 8 % FF_SECTOR_SIZE];
        // A full, aligned byte lying wholly inside the bitmap is skipped 8 bits at once.
        if(byte == 0xFF && bit % 8 == 0 && bit + 8 <= total) {
            bit += 8;
            n += 8;
        } else {
            if(!(byte & (1U << (bit % 8)))) return bit + 2;
            bit++;
            n++;
        }
        if(bit >= total) bit = 0;
    }
    return 0;
}

// Writes the FAT chain of a contiguous exFAT object's first n clusters.
FRESULT fill_chain(FATFS* fs, DWORD sclust, DWORD n) {
    // Links each cluster to the next and ends the chain with 0xFFFFFFFF.
    for(DWORD i = 0; i + 1 < n; i++) {
        FRESULT res = put_fat(fs, sclust + i, sclust + i + 1);
        if(res != FR_OK) return res;
    }
    return put_fat(fs, sclust + n - 1, 0xFFFFFFFF);
}

} // namespace

// clst 0 starts a new chain from the last_clst hint; otherwise the chain grows after clst. Returns
// the cluster, 0 for a full volume, 1 for an internal error or kDiskError.
DWORD create_chain(FFOBJID* obj, DWORD clst) {
    FATFS* fs = obj->fs;
    DWORD scl;
    if(clst == 0) {
        scl = fs->last_clst;
        if(scl == 0 || scl >= fs->n_fatent) scl = 1;
    } else {
        const DWORD cs = get_fat(obj, clst);
        // 0 or 1 after a cluster in use means a broken chain.
        if(cs < 2) return 1;
        if(cs == kDiskError) return cs;
        // clst already has a successor, which is returned without allocating.
        if(cs < fs->n_fatent) return cs;
        scl = clst;
    }
    // Only a known count of 0 stops here; an unknown count goes on to search.
    if(fs->free_clst == 0) return 0;
    DWORD ncl = 0;
    if(is_exfat(fs)) {
        ncl = find_bitmap(fs, scl);
        if(ncl == 0 || ncl == kDiskError) return ncl;
        FRESULT res = change_bitmap(fs, ncl, 1, true);
        if(res == FR_INT_ERR) return 1;
        if(res != FR_OK) return kDiskError;
        if(clst == 0) {
            // A new exFAT object starts contiguous and needs no FAT entries.
            obj->stat = 2;
        } else if(obj->stat == 2 && ncl != clst + 1) {
            // The object stops being contiguous: it gets a FAT chain.
            res = fill_chain(fs, obj->sclust, clst - obj->sclust + 1);
            if(res != FR_OK) return res == FR_INT_ERR ? 1 : kDiskError;
            obj->stat = 0;
        }
        if(obj->stat == 0) {
            // The new cluster is marked as the end before clst points at it, so the chain never
            // reaches a free entry; the FAT branch below does the same.
            res = put_fat(fs, ncl, 0xFFFFFFFF);
            if(res == FR_OK && clst) res = put_fat(fs, clst, ncl);
            if(res != FR_OK) return res == FR_INT_ERR ? 1 : kDiskError;
        }
    } else {
        ncl = scl;
        // Probes at most n_fatent - 2 entries after scl, wrapping to 2.
        for(DWORD n = 0;; n++) {
            if(n >= fs->n_fatent - 2) return 0;
            ncl++;
            if(ncl >= fs->n_fatent) ncl = 2;
            const DWORD cs = get_fat(obj, ncl);
            if(cs == 0) break;
            if(cs == 1 || cs == kDiskError) return cs;
        }
        FRESULT res = put_fat(fs, ncl, 0x0FFFFFFF);
        if(res == FR_OK && clst) res = put_fat(fs, clst, ncl);
        if(res != FR_OK) return res == FR_INT_ERR ? 1 : kDiskError;
    }
    fs->last_clst = ncl;
    // A count of 0xFFFFFFFF (unknown) is left as it is.
    if(fs->free_clst <= fs->n_fatent - 2) fs->free_clst--;
    fs->fsi_flag |= kFsiChanged;
    return ncl;
}

FRESULT remove_chain(FFOBJID* obj, DWORD clst, DWORD pclst) {
    FATFS* fs = obj->fs;
    if(clst < 2 || clst >= fs->n_fatent) return FR_INT_ERR;
    FRESULT res;
    // With pclst set, the chain is cut after pclst, which becomes the end. A contiguous exFAT
    // object has no FAT entry to change.
    if(pclst && (!is_exfat(fs) || obj->stat != 2)) {
        res = put_fat(fs, pclst, is_exfat(fs) ? 0xFFFFFFFF : 0x0FFFFFFF);
        if(res != FR_OK) return res;
    }
    // Bounded by the entry count so a looping chain ends.
    for(DWORD n = 0; n < fs->n_fatent && clst >= 2 && clst < fs->n_fatent; n++) {
        const DWORD nxt = get_fat(obj, clst);
        // A free entry ends the walk.
        if(nxt == 0) break;
        if(nxt == 1) return FR_INT_ERR;
        if(nxt == kDiskError) return FR_DISK_ERR;
        // For a contiguous exFAT object get_fat derives the successors from its size, so only
        // bitmap bits are cleared.
        res = is_exfat(fs) ? change_bitmap(fs, clst, 1, false) : put_fat(fs, clst, 0);
        if(res != FR_OK) return res;
        // Raised only while the count is known and below the cluster count.
        if(fs->free_clst < fs->n_fatent - 2) fs->free_clst++;
        fs->fsi_flag |= kFsiChanged;
        clst = nxt;
    }
    // The whole object is gone, so it is no longer contiguous.
    if(is_exfat(fs) && pclst == 0) obj->stat = 0;
    return FR_OK;
}

FRESULT count_free(FATFS* fs) {
    DWORD nfree = 0;
    if(is_exfat(fs)) {
        const DWORD total = fs->n_fatent - 2;
        LBA_t sect = fs->bitbase;
        for(DWORD bit = 0; bit < total;) {
            FRESULT res = move_fatwin(fs, sect++);
            if(res != FR_OK) return res;
            for(UINT i = 0; i < FF_SECTOR_SIZE && bit < total; i++) {
                const BYTE b = fs->fatwin[i];
                // Stops at the last cluster's bit, so padding bits in the last byte are not
                // counted.
                for(UINT k = 0; k < 8 && bit < total; k++, bit++) {
                    if(!(b & (1U << k))) nfree++;
                }
            }
        }
    } else {
        FFOBJID obj = {};
        obj.fs = fs;
        for(DWORD clst = 2; clst < fs->n_fatent; clst++) {
            const DWORD v = get_fat(&obj, clst);
            if(v == kDiskError) return FR_DISK_ERR;
            if(v == 0) nfree++;
        }
    }
    fs->free_clst = nfree;
    // Marks the count changed so sync_fs writes it to FSInfo.
    fs->fsi_flag |= kFsiChanged;
    return FR_OK;
}

FRESULT dir_clear(FATFS* fs, DWORD clst) {
    const LBA_t sect = clst2sect(fs, clst);
    if(!sect) return FR_INT_ERR;
    // The zeros reach the disk before the FAT entry that links the cluster
    // into a directory (written by the window's sync below). The directory
    // cache's buffers, zeroed, give whole runs of sectors to write at once;
    // what they held is forgotten.
    for(LBA_t& cached : fs->dc_sect) cached = kNoSector;
    memset(fs->dc_buf, 0, sizeof fs->dc_buf);
    // Writes up to FF_DIR_CACHE sectors at a time from the zeroed cache buffers, which follow each
    // other in memory: csize 8 with 4 slots gives two writes.
    for(UINT i = 0; i < fs->csize; i += FF_DIR_CACHE) {
        const UINT n = fs->csize - i < FF_DIR_CACHE ? fs->csize - i : FF_DIR_CACHE;
        if(write_sectors(fs, fs->dc_buf[0], sect + i, n) != FR_OK) return FR_DISK_ERR;
    }
    FRESULT res = sync_window(fs);
    if(res != FR_OK) return res;
    // The window takes the cluster's first sector as zeros without reading it, and is cached as
    // such.
    memset(fs->win, 0, sizeof fs->win);
    fs->winsect = sect;
    cache_window(fs);
    return FR_OK;
}

} // namespace ff
