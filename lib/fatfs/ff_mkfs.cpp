// Making filesystems (FAT12/16/32, exFAT) and partition tables.
#include "fatfs/ff_internal.h"

using namespace ff;

namespace {

// Carries the drive and the caller's work buffer to every mkfs step. sectors lets zero fills be
// batched.
struct Writer {
    BYTE pdrv;
    BYTE* buf;
    UINT sectors; // size of buf in sectors
};

// Unlike ff::write_sectors, this writes to the drive directly and touches no volume windows.
FRESULT write_sectors(const Writer& w, const BYTE* data, LBA_t sect, UINT n) {
    return disk_write(w.pdrv, data, sect, n) == RES_OK ? FR_OK : FR_DISK_ERR;
}

// Fills n sectors from sect with zeros.
FRESULT write_zeros(const Writer& w, LBA_t sect, DWORD n) {
    // The buffer is cleared once and reused for each batch. Callers lose what they held in w.buf.
    // Example: sectors 4 and n 10 write 4, 4 and 2.
    memset(w.buf, 0, (size_t)w.sectors * FF_SECTOR_SIZE);
    while(n) {
        const UINT k = n < w.sectors ? (UINT)n : w.sectors;
        FRESULT res = write_sectors(w, w.buf, sect, k);
        if(res != FR_OK) return res;
        sect += k;
        n -= k;
    }
    return FR_OK;
}

// Example: v 37 and align 8 give 40.
LBA_t align_up(LBA_t v, DWORD align) {
    return (v + align - 1) / align * align;
}

// CHS of an LBA in the classic 255 heads, 63 sectors geometry.
void put_chs(BYTE* p, LBA_t lba) {
    // Example: LBA 16065 gives cylinder 1, head 0, sector 1. Past cylinder 1023 the largest CHS
    // triple is stored.
    const DWORD per_cyl = 255U * 63U;
    DWORD cyl = lba / per_cyl;
    DWORD head = lba % per_cyl / 63U;
    DWORD sec = lba % 63U + 1U;
    if(cyl > 1023) {
        cyl = 1023;
        head = 254;
        sec = 63;
    }
    p[0] = (BYTE)head;
    // Bits 8 and 9 of the cylinder go into the top two bits of the sector byte.
    p[1] = (BYTE)(sec | ((cyl >> 2) & 0xC0));
    p[2] = (BYTE)cyl;
}

void put_partition(BYTE* mbr, UINT index, BYTE type, LBA_t start, LBA_t size) {
    // The MBR's partition table starts at byte 446, with 16 bytes per entry.
    BYTE* pte = mbr + 446 + 16 * index;
    memset(pte, 0, 16);
    put_chs(pte + 1, start);
    pte[4] = type;
    // The end CHS is that of the last sector, start + size - 1.
    put_chs(pte + 5, start + size - 1);
    st_dword(pte + 8, start);
    st_dword(pte + 12, size);
}

// The up-case table in its compressed form: runs of characters that map to
// themselves are written as 0xFFFF and the run length. Calls emit for each
// 16-bit word.
template <typename Emit>
void upcase_table(Emit emit) {
    // Identity runs of three or more are compressed, as is any run that reaches the end of the
    // range. Shorter runs cost no more written out literally.
    DWORD c = 0;
    while(c < 0x10000) {
        const WCHAR u = upcase((WCHAR)c);
        if(u != c) {
            emit(u);
            c++;
            continue;
        }
        DWORD run = 1;
        while(c + run < 0x10000 && upcase((WCHAR)(c + run)) == c + run) run++;
        if(run < 3 && c + run < 0x10000) {
            for(DWORD i = 0; i < run; i++) emit((WCHAR)(c + i));
        } else {
            emit(0xFFFF);
            emit((WCHAR)run);
        }
        c += run;
    }
}

FRESULT mkfs_exfat(const Writer& w, LBA_t b_vol, LBA_t sz_vol, DWORD pau, DWORD sz_blk) {
    // The default cluster size in sectors grows with the volume size.
    if(!pau) pau = sz_vol <= 0x80000 ? 8 : sz_vol <= 0x4000000 ? 64 : 256;
    // The FAT follows the two 12-sector boot regions and is aligned to the block size.
    const LBA_t b_fat = align_up(b_vol + 32, sz_blk);
    if(b_fat >= b_vol + sz_vol) return FR_MKFS_ABORTED;
    // This count is only an estimate for sizing the FAT. It is recomputed once the data area's
    // start is known.
    DWORD n_clst = (b_vol + sz_vol - b_fat) / pau;
    // Each entry takes 4 bytes, and clusters 0 and 1 count too. Example with 512-byte sectors:
    // 1000 clusters need 4008 bytes, which is 8 sectors.
    const DWORD sz_fat = ((n_clst + 2) * 4 + FF_SECTOR_SIZE - 1) / FF_SECTOR_SIZE;
    const LBA_t b_data = align_up(b_fat + sz_fat, sz_blk);
    // The system area must stay under half the volume.
    if(b_data - b_vol >= sz_vol / 2) return FR_MKFS_ABORTED;
    n_clst = (b_vol + sz_vol - b_data) / pau;
    if(n_clst < 16 || n_clst > 0x7FFFFFFD) return FR_MKFS_ABORTED;
    const DWORD cbytes = pau * FF_SECTOR_SIZE;
    const DWORD sz_bit = (n_clst + 7) / 8;
    const DWORD clu_bit = (sz_bit + cbytes - 1) / cbytes;
    DWORD sz_up = 0;
    DWORD up_sum = 0;
    // This first pass only measures the table's size and checksum; the second pass writes it.
    upcase_table([&](WCHAR v) {
        sz_up += 2;
        up_sum = xsum32((BYTE)v, up_sum);
        up_sum = xsum32((BYTE)(v >> 8), up_sum);
    });
    const DWORD clu_up = (sz_up + cbytes - 1) / cbytes;
    // The bitmap starts at cluster 2, the up-case table follows it, and the root is a single
    // cluster after that. n_used counts all three.
    const DWORD cl_bit = 2;
    const DWORD cl_up = cl_bit + clu_bit;
    const DWORD cl_root = cl_up + clu_up;
    const DWORD n_used = clu_bit + clu_up + 1;
    if(n_used >= n_clst) return FR_MKFS_ABORTED;
    auto cl_sect = [&](DWORD cl) { return b_data + (LBA_t)(cl - 2) * pau; };
    BYTE* buf = w.buf;
    FRESULT res;

    // The FAT: media and end entries, then the chains of the three system
    // objects; the rest zeros.
    const DWORD chain_end[3] = {cl_bit + clu_bit - 1, cl_up + clu_up - 1, cl_root};
    for(DWORD s = 0; s < sz_fat; s++) {
        memset(buf, 0, FF_SECTOR_SIZE);
        const DWORD first = s * (FF_SECTOR_SIZE / 4);
        // Past cl_root every entry is zero, so the remaining sectors are filled in one batched
        // call.
        if(first <= cl_root) {
            for(UINT i = 0; i < FF_SECTOR_SIZE / 4; i++) {
                const DWORD cl = first + i;
                DWORD v = 0;
                if(cl == 0) v = 0xFFFFFFF8;
                else if(cl == 1) v = 0xFFFFFFFF;
                else if(cl <= cl_root) v = (cl == chain_end[0] || cl == chain_end[1] || cl == chain_end[2]) ? 0xFFFFFFFF : cl + 1;
                st_dword(buf + 4 * i, v);
            }
        } else {
            res = write_zeros(w, b_fat + s, sz_fat - s);
            if(res != FR_OK) return res;
            break;
        }
        res = write_sectors(w, buf, b_fat + s, 1);
        if(res != FR_OK) return res;
    }
    // The allocation bitmap.
    for(DWORD s = 0; s < clu_bit * pau; s++) {
        memset(buf, 0, FF_SECTOR_SIZE);
        for(UINT i = 0; i < FF_SECTOR_SIZE * 8; i++) {
            const DWORD bit = s * FF_SECTOR_SIZE * 8 + i;
            // The first n_used bits mark the system clusters as allocated. The bitmap's whole
            // clusters are written.
            if(bit < n_used) buf[i / 8] |= (BYTE)(1U << (i % 8));
        }
        res = write_sectors(w, buf, cl_sect(cl_bit) + s, 1);
        if(res != FR_OK) return res;
    }
    // The up-case table.
    {
        DWORD at = 0;
        LBA_t sect = cl_sect(cl_up);
        memset(buf, 0, FF_SECTOR_SIZE);
        res = FR_OK;
        upcase_table([&](WCHAR v) {
            st_word(buf + at, v);
            at += 2;
            if(at == FF_SECTOR_SIZE) {
                // After a failure the table is still walked, but nothing more is written; the
                // error is returned below.
                if(res == FR_OK) res = write_sectors(w, buf, sect, 1);
                sect++;
                at = 0;
                memset(buf, 0, FF_SECTOR_SIZE);
            }
        });
        if(res != FR_OK) return res;
        const LBA_t end = cl_sect(cl_up) + (LBA_t)clu_up * pau;
        // A partial last sector is written before the table's cluster is padded with zeros.
        if(at) {
            res = write_sectors(w, buf, sect++, 1);
            if(res != FR_OK) return res;
        }
        res = write_zeros(w, sect, end - sect);
        if(res != FR_OK) return res;
    }
    // The root directory: an empty label, the bitmap and the up-case table.
    res = write_zeros(w, cl_sect(cl_root), pau);
    if(res != FR_OK) return res;
    memset(buf, 0, FF_SECTOR_SIZE);
    buf[0] = ET_VLABEL;
    buf[32] = ET_BITMAP;
    st_dword(buf + 32 + 20, cl_bit);
    st_qword(buf + 32 + 24, sz_bit);
    buf[64] = ET_UPCASE;
    st_dword(buf + 64 + 4, up_sum);
    st_dword(buf + 64 + 20, cl_up);
    st_qword(buf + 64 + 24, sz_up);
    res = write_sectors(w, buf, cl_sect(cl_root), 1);
    if(res != FR_OK) return res;

    // The boot region and its backup: boot sector, eight extended boot
    // sectors, OEM parameters, a reserved sector and the checksum sector.
    for(UINT copy = 0; copy < 2; copy++) {
        // The main boot region is at b_vol and its backup at b_vol + 12.
        const LBA_t base = b_vol + copy * 12U;
        DWORD sum = 0;
        for(UINT s = 0; s < 11; s++) {
            memset(buf, 0, FF_SECTOR_SIZE);
            if(s == 0) {
                buf[0] = 0xEB;
                buf[1] = 0x76;
                buf[2] = 0x90;
                memcpy(buf + 3, "EXFAT   ", 8);
                st_qword(buf + 64, b_vol);
                st_qword(buf + 72, sz_vol);
                st_dword(buf + 80, b_fat - b_vol);
                st_dword(buf + 84, sz_fat);
                st_dword(buf + 88, b_data - b_vol);
                st_dword(buf + 92, n_clst);
                st_dword(buf + 96, cl_root);
                st_dword(buf + 100, get_fattime());
                st_word(buf + 104, 0x100);
                buf[108] = 9;
                DWORD shift = 0;
                while((1U << shift) < pau) shift++;
                buf[109] = (BYTE)shift;
                buf[110] = 1;
                buf[111] = 0x80;
                // The share of clusters in use is a percentage.
                buf[112] = (BYTE)((QWORD)n_used * 100 / n_clst);
                memset(buf + 120, 0xF4, 390); // boot code: halt
                st_word(buf + 510, 0xAA55);
            } else if(s <= 8) {
                st_word(buf + 510, 0xAA55);
            }
            for(UINT i = 0; i < FF_SECTOR_SIZE; i++) {
                // Volume flags (106, 107) and percent in use (112) are left out of the checksum.
                // Sector 11 repeats the sum in every dword.
                if(s == 0 && (i == 106 || i == 107 || i == 112)) continue;
                sum = xsum32(buf[i], sum);
            }
            res = write_sectors(w, buf, base + s, 1);
            if(res != FR_OK) return res;
        }
        for(UINT i = 0; i < FF_SECTOR_SIZE; i += 4) st_dword(buf + i, sum);
        res = write_sectors(w, buf, base + 11, 1);
        if(res != FR_OK) return res;
    }
    return FR_OK;
}

// FAT12/16 (fat32 false) or FAT32. Answers the partition type in *sys.
FRESULT mkfs_fat(const Writer& w, LBA_t b_vol, LBA_t sz_vol, bool fat32, DWORD pau, const MKFS_PARM& p,
                 DWORD sz_blk, BYTE* sys) {
    // A size given by the caller is never changed on retry; failing sizes abort instead.
    const bool fixed_au = pau != 0;
    if(!pau) {
        if(fat32) {
            pau = sz_vol <= 0x1000000 ? 8 : sz_vol <= 0x2000000 ? 16 : sz_vol <= 0x4000000 ? 32 : 64;
        } else {
            pau = 1;
            while(pau < 128 && sz_vol / pau > 65000) pau *= 2;
        }
    }
    const UINT n_fat = p.n_fat;
    const UINT n_root = p.n_root;
    DWORD n_clst = 0;
    DWORD sz_fat = 0;
    DWORD sz_rsv = 0;
    DWORD sz_dir = 0;
    BYTE fmt = 0;
    // The layout is recomputed until the cluster count suits the FAT type, halving pau for FAT32
    // or doubling it for FAT12/16.
    for(;;) {
        sz_rsv = fat32 ? 32 : 1;
        sz_dir = fat32 ? 0 : n_root * kDirSize / FF_SECTOR_SIZE;
        DWORD est = sz_vol / pau;
        bool wide = fat32 || est > 4000; // 16-bit (or 32-bit) entries
        for(int pass = 0; pass < 2; pass++) {
            // FAT12 uses 1.5 bytes per entry plus one byte. Example: est 1000 gives 1504 bytes,
            // which is 3 sectors of 512.
            const QWORD fat_bytes = fat32 ? (QWORD)(est + 2) * 4 : wide ? (QWORD)(est + 2) * 2 : (QWORD)(est + 2) * 3 / 2 + 1;
            sz_fat = (DWORD)((fat_bytes + FF_SECTOR_SIZE - 1) / FF_SECTOR_SIZE);
            const LBA_t b_data = b_vol + sz_rsv + sz_fat * n_fat + sz_dir;
            // The reserved area is padded so the data area starts on a block boundary.
            sz_rsv += align_up(b_data, sz_blk) - b_data;
            const QWORD sys_size = (QWORD)sz_rsv + (QWORD)sz_fat * n_fat + sz_dir;
            if(sys_size >= sz_vol) return FR_MKFS_ABORTED;
            n_clst = (DWORD)((sz_vol - sys_size) / pau);
            fmt = fat32 ? FS_FAT32 : n_clst < 4085 ? FS_FAT12 : FS_FAT16;
            // If 12-bit sizing yields a FAT16 count, a second pass sizes 16-bit entries from that
            // count.
            if(fmt != FS_FAT16 || wide) break;
            wide = true; // a 12-bit FAT is too small for this many clusters
            sz_rsv = 1;
            est = n_clst;
        }
        if(fat32) {
            // FAT32 needs at least 65525 clusters; FAT12/16 allows at most 65524.
            if(n_clst < 65525) {
                if(fixed_au || pau == 1) return FR_MKFS_ABORTED;
                pau /= 2;
                continue;
            }
            if(n_clst > 0x0FFFFFF5) return FR_MKFS_ABORTED;
        } else if(n_clst > 65524) {
            if(fixed_au || pau >= 128) return FR_MKFS_ABORTED;
            pau *= 2;
            continue;
        }
        if(n_clst < 16) return FR_MKFS_ABORTED;
        break;
    }
    const LBA_t b_fat = b_vol + sz_rsv;
    const LBA_t b_data = b_fat + sz_fat * n_fat + sz_dir;
    BYTE* buf = w.buf;
    FRESULT res;

    // FATs and the root directory start empty.
    res = write_zeros(w, b_fat, sz_fat * n_fat + sz_dir + (fat32 ? pau : 0));
    if(res != FR_OK) return res;
    for(UINT i = 0; i < n_fat; i++) {
        memset(buf, 0, FF_SECTOR_SIZE);
        // The first entries hold the media byte and end marks. FAT32's third entry ends the root
        // directory's one-cluster chain.
        if(fmt == FS_FAT32) {
            st_dword(buf + 0, 0x0FFFFFF8);
            st_dword(buf + 4, 0x0FFFFFFF);
            st_dword(buf + 8, 0x0FFFFFFF);
        } else {
            st_dword(buf, fmt == FS_FAT12 ? 0x00FFFFF8 : 0xFFFFFFF8);
        }
        res = write_sectors(w, buf, b_fat + i * sz_fat, 1);
        if(res != FR_OK) return res;
    }
    // The FSInfo sector goes at sector 1, with a backup at 7. Its free count omits the root's
    // cluster, and its next-free hint is 2.
    if(fmt == FS_FAT32) {
        memset(buf, 0, FF_SECTOR_SIZE);
        st_dword(buf, 0x41615252);
        st_dword(buf + 484, 0x61417272);
        st_dword(buf + 488, n_clst - 1);
        st_dword(buf + 492, 2);
        st_word(buf + 510, 0xAA55);
        res = write_sectors(w, buf, b_vol + 1, 1);
        if(res == FR_OK) res = write_sectors(w, buf, b_vol + 7, 1);
        if(res != FR_OK) return res;
    }
    // The boot sector (and its backup on FAT32).
    memset(buf, 0, FF_SECTOR_SIZE);
    buf[0] = 0xEB;
    buf[1] = fmt == FS_FAT32 ? 0x58 : 0x3C;
    buf[2] = 0x90;
    memcpy(buf + 3, "MSDOS5.0", 8);
    st_word(buf + 11, FF_SECTOR_SIZE);
    buf[13] = (BYTE)pau;
    st_word(buf + 14, (WORD)sz_rsv);
    buf[16] = (BYTE)n_fat;
    st_word(buf + 17, (WORD)sz_dir * (FF_SECTOR_SIZE / kDirSize));
    // The 16-bit total sector count is used only when it fits and the format is not FAT32.
    if(sz_vol < 0x10000 && fmt != FS_FAT32) {
        st_word(buf + 19, (WORD)sz_vol);
    } else {
        st_dword(buf + 32, sz_vol);
    }
    buf[21] = 0xF8;
    st_word(buf + 24, 63);
    st_word(buf + 26, 255);
    st_dword(buf + 28, b_vol);
    const DWORD vsn = get_fattime();
    if(fmt == FS_FAT32) {
        st_dword(buf + 36, sz_fat);
        st_dword(buf + 44, 2);
        // FSInfo is at sector 1 and the boot sector's backup at 6, matching the writes here.
        st_word(buf + 48, 1);
        st_word(buf + 50, 6);
        buf[64] = 0x80;
        buf[66] = 0x29;
        st_dword(buf + 67, vsn);
        memcpy(buf + 71, "NO NAME    FAT32   ", 19);
    } else {
        st_word(buf + 22, (WORD)sz_fat);
        buf[36] = 0x80;
        buf[38] = 0x29;
        st_dword(buf + 39, vsn);
        memcpy(buf + 43, fmt == FS_FAT12 ? "NO NAME    FAT12   " : "NO NAME    FAT16   ", 19);
    }
    st_word(buf + 510, 0xAA55);
    if(fmt == FS_FAT32) {
        res = write_sectors(w, buf, b_vol + 6, 1);
        if(res != FR_OK) return res;
    }
    res = write_sectors(w, buf, b_vol, 1);
    if(res != FR_OK) return res;
    (void)b_data;
    *sys = fmt == FS_FAT32 ? 0x0C : fmt == FS_FAT12 ? 0x01 : sz_vol < 0x10000 ? 0x04 : 0x06;
    return FR_OK;
}

} // namespace

FRESULT f_mkfs(const TCHAR* path, const MKFS_PARM* opt, void* work, UINT len) {
    const int vol = get_ldnumber(&path);
    if(vol < 0) return FR_INVALID_DRIVE;
    // A mounted volume on this slot is marked unmounted, so its next use mounts it again.
    if(volume_slot(vol)) volume_slot(vol)->fs_type = 0;
    const BYTE pdrv = VolToPart[vol].pd;
    const BYTE ipart = VolToPart[vol].pt;
    MKFS_PARM p = opt ? *opt : MKFS_PARM{FM_ANY, 0, 0, 0, 0};
    // With none of the FM_ANY format bits set, every format is allowed.
    if(!(p.fmt & FM_ANY)) p.fmt |= FM_ANY;
    // Counts out of range fall back to defaults: one FAT and 512 root entries.
    if(p.n_fat != 1 && p.n_fat != 2) p.n_fat = 1;
    if(p.n_root == 0 || p.n_root > 32768 || p.n_root % (FF_SECTOR_SIZE / kDirSize)) p.n_root = 512;
    DWORD au = p.au_size;
    // au must be a whole number of sectors, a power of two, and at most 0x2000000 bytes. Example
    // with 512-byte sectors: 4096 gives pau 8.
    if(au && (au % FF_SECTOR_SIZE || ((au / FF_SECTOR_SIZE) & (au / FF_SECTOR_SIZE - 1)) || au > 0x2000000)) {
        return FR_INVALID_PARAMETER;
    }
    DWORD pau = au / FF_SECTOR_SIZE;
    if(!work || len < FF_SECTOR_SIZE) return FR_NOT_ENOUGH_CORE;
    const Writer w = {pdrv, (BYTE*)work, len / FF_SECTOR_SIZE};
    const DSTATUS stat = disk_initialize(pdrv);
    if(stat & STA_NOINIT) return FR_NOT_READY;
    if(stat & STA_PROTECT) return FR_WRITE_PROTECTED;
    DWORD sz_blk = p.align;
    if(!sz_blk && disk_ioctl(pdrv, GET_BLOCK_SIZE, &sz_blk) != RES_OK) sz_blk = 1;
    // An alignment that is zero, too large or not a power of two becomes 1.
    if(!sz_blk || sz_blk > 32768 || (sz_blk & (sz_blk - 1))) sz_blk = 1;

    LBA_t b_vol = 0;
    LBA_t sz_vol = 0;
    BYTE* buf = w.buf;
    // A nonzero ipart formats MBR partition 1 to 4 in place. Otherwise the whole drive is used,
    // with a new single partition at FF_PART_START unless FM_SFD is set.
    if(ipart) {
        if(disk_read(pdrv, buf, 0, 1) != RES_OK) return FR_DISK_ERR;
        if(ld_word(buf + 510) != 0xAA55 || ipart > 4) return FR_MKFS_ABORTED;
        const BYTE* pte = buf + 446 + 16 * (ipart - 1);
        if(!pte[4]) return FR_MKFS_ABORTED;
        b_vol = ld_dword(pte + 8);
        sz_vol = ld_dword(pte + 12);
    } else {
        if(disk_ioctl(pdrv, GET_SECTOR_COUNT, &sz_vol) != RES_OK) return FR_DISK_ERR;
        if(!(p.fmt & FM_SFD)) {
            if(sz_vol <= FF_PART_START * 2) return FR_MKFS_ABORTED;
            b_vol = FF_PART_START;
            sz_vol -= FF_PART_START;
        }
    }
    // Volumes under 128 sectors are refused.
    if(sz_vol < 128) return FR_MKFS_ABORTED;

    const bool want_fat = p.fmt & FM_FAT;
    const bool want_fat32 = p.fmt & FM_FAT32;
    const bool want_exfat = p.fmt & FM_EXFAT;
    // sys starts at 0x07, the type kept for exFAT.
    BYTE sys = 0x07;
    FRESULT res;
    // exFAT is chosen when it is the only allowed format, the volume has at least 0x4000000
    // sectors, or clusters exceed 128 sectors.
    if(want_exfat && ((!want_fat && !want_fat32) || sz_vol >= 0x4000000 || pau > 128)) {
        res = mkfs_exfat(w, b_vol, sz_vol, pau, sz_blk);
    } else if(pau > 128) {
        return FR_INVALID_PARAMETER;
    } else if(want_fat32 && (!want_fat || sz_vol >= 0x100000)) {
        res = mkfs_fat(w, b_vol, sz_vol, true, pau, p, sz_blk, &sys);
        // If the preferred FAT type cannot fit, the other allowed one is tried.
        if(res == FR_MKFS_ABORTED && want_fat) res = mkfs_fat(w, b_vol, sz_vol, false, pau, p, sz_blk, &sys);
    } else {
        res = mkfs_fat(w, b_vol, sz_vol, false, pau, p, sz_blk, &sys);
        if(res == FR_MKFS_ABORTED && want_fat32) res = mkfs_fat(w, b_vol, sz_vol, true, pau, p, sz_blk, &sys);
    }
    if(res != FR_OK) return res;

    // The partition entry names the new filesystem.
    if(ipart || !(p.fmt & FM_SFD)) {
        if(ipart) {
            if(disk_read(pdrv, buf, 0, 1) != RES_OK) return FR_DISK_ERR;
            buf[446 + 16 * (ipart - 1) + 4] = sys;
        } else {
            memset(buf, 0, FF_SECTOR_SIZE);
            put_partition(buf, 0, sys, b_vol, sz_vol);
            st_word(buf + 510, 0xAA55);
        }
        if(disk_write(pdrv, buf, 0, 1) != RES_OK) return FR_DISK_ERR;
    }
    if(disk_ioctl(pdrv, CTRL_SYNC, nullptr) != RES_OK) return FR_DISK_ERR;
    return FR_OK;
}

FRESULT f_fdisk(BYTE pdrv, const LBA_t ptbl[], void* work) {
    if(!ptbl || !work) return FR_INVALID_PARAMETER;
    const DSTATUS stat = disk_initialize(pdrv);
    if(stat & STA_NOINIT) return FR_NOT_READY;
    if(stat & STA_PROTECT) return FR_WRITE_PROTECTED;
    LBA_t sz_drv = 0;
    if(disk_ioctl(pdrv, GET_SECTOR_COUNT, &sz_drv) != RES_OK) return FR_DISK_ERR;
    if(sz_drv <= FF_PART_START) return FR_MKFS_ABORTED;
    for(UINT v = 0; v < FF_VOLUMES; v++) {
        // Volumes mounted from this drive are marked unmounted before their partitions move.
        if(VolToPart[v].pd == pdrv && volume_slot((int)v)) volume_slot((int)v)->fs_type = 0;
    }
    BYTE* buf = (BYTE*)work;
    memset(buf, 0, FF_SECTOR_SIZE);
    LBA_t next = FF_PART_START;
    // At most four partitions are made, stopping at the first zero entry or at the end of the
    // drive.
    for(UINT i = 0; i < 4 && ptbl[i] && next < sz_drv; i++) {
        // Sizes up to 100 are percentages of the drive.
        QWORD size = ptbl[i] <= 100 ? (QWORD)sz_drv * ptbl[i] / 100 : ptbl[i];
        // Example: a drive of 1000000 sectors with {50, 50} gets a first partition of 500000. The
        // second is clipped to the rest of the drive. A size of 100 always takes the rest.
        if(next + size > sz_drv || ptbl[i] == 100) size = sz_drv - next;
        if(size == 0) break;
        // Each entry gets type 0x07; f_mkfs later writes the real type.
        put_partition(buf, i, 0x07, next, (LBA_t)size);
        next += (LBA_t)size;
    }
    st_word(buf + 510, 0xAA55);
    if(disk_write(pdrv, buf, 0, 1) != RES_OK) return FR_DISK_ERR;
    if(disk_ioctl(pdrv, CTRL_SYNC, nullptr) != RES_OK) return FR_DISK_ERR;
    return FR_OK;
}
