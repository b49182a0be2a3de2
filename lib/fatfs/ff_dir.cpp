// Directories: walking their entries, long and short names, exFAT entry
// sets, finding, adding and removing entries, and following paths.
#include "fatfs/ff_internal.h"

namespace ff {

namespace {

// Where the 13 characters of a long-name entry are.
constexpr BYTE kLfnOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
constexpr DWORD kMaxFatDir = 0x200000; // 65536 entries
constexpr DWORD kMaxExfatDir = 0x10000000; // 256 MiB

// dir_sdi and dir_next treat any byte offset at or above this limit as lying past the directory.
DWORD max_dir(const FATFS* fs) {
    return is_exfat(fs) ? kMaxExfatDir : kMaxFatDir;
}

// The checksum rotates right by one bit before adding each of the 11 name bytes. Long-name entries
// carry it so they can be tied to their short entry.
BYTE sum_sfn(const BYTE* dir) {
    BYTE sum = 0;
    for(UINT i = 0; i < 11; i++) sum = (BYTE)(((sum & 1) << 7) + (sum >> 1) + dir[i]);
    return sum;
}

// Compares the part of the name in a long-name entry with lfnbuf.
bool cmp_lfn(const WCHAR* lfnbuf, const BYTE* dir) {
    // A long-name entry always has 0 in its cluster field; anything else is treated as a mismatch.
    if(ld_word(dir + LDIR_FstClusLO) != 0) return false;
    // Entry ord covers characters (ord - 1) * 13 onward. For example, ord 3 covers characters 26
    // to 38 of the name.
    UINT i = ((dir[LDIR_Ord] & 0x3F) - 1U) * 13U;
    WCHAR wc = 1;
    for(UINT s = 0; s < 13; s++) {
        const WCHAR uc = ld_word(dir + kLfnOffsets[s]);
        // Once the name's terminating 0 has been seen, every remaining slot must hold 0xFFFF
        // padding.
        if(wc) {
            if(i >= FF_MAX_LFN + 1 || upcase(uc) != upcase(lfnbuf[i++])) return false;
            wc = uc;
        } else if(uc != 0xFFFF) {
            return false;
        }
    }
    // The last entry ended its 13 slots without a terminator, so lfnbuf must also end there, or
    // lfnbuf holds a longer name.
    if((dir[LDIR_Ord] & kLastLongEntry) && wc && lfnbuf[i]) return false;
    return true;
}

// Takes the part of the name in a long-name entry into lfnbuf.
bool pick_lfn(WCHAR* lfnbuf, const BYTE* dir) {
    if(ld_word(dir + LDIR_FstClusLO) != 0) return false;
    const UINT ord = dir[LDIR_Ord] & 0x3F;
    if(ord == 0) return false;
    UINT i = (ord - 1U) * 13U;
    WCHAR wc = 1;
    for(UINT s = 0; s < 13; s++) {
        const WCHAR uc = ld_word(dir + kLfnOffsets[s]);
        if(wc) {
            // i is checked against the buffer before each store, so an order number that is too
            // high cannot write past lfnbuf.
            if(i >= FF_MAX_LFN + 1) return false;
            lfnbuf[i++] = wc = uc;
        }
    }
    // A last entry whose 13 slots were all characters carries no terminator, so one is added.
    if((dir[LDIR_Ord] & kLastLongEntry) && wc) {
        if(i >= FF_MAX_LFN + 1) return false;
        lfnbuf[i] = 0;
    }
    return true;
}

void put_lfn(const WCHAR* lfn, BYTE* dir, BYTE ord, BYTE sum) {
    dir[LDIR_Chksum] = sum;
    dir[LDIR_Attr] = AM_LFN;
    dir[LDIR_Type] = 0;
    st_word(dir + LDIR_FstClusLO, 0);
    UINT i = (ord - 1U) * 13U;
    WCHAR wc = 0;
    for(UINT s = 0; s < 13; s++) {
        // Characters are copied up to and including the terminator. The slots after it are filled
        // with 0xFFFF.
        if(wc != 0xFFFF) wc = lfn[i++];
        st_word(dir + kLfnOffsets[s], wc);
        if(wc == 0) wc = 0xFFFF;
    }
    // The entry is the last one when the name ended inside it or ends right after it. For example,
    // a 13-character name fits in entry 1, which is marked last because lfn[13] is 0.
    if(wc == 0xFFFF || !lfn[i]) ord |= kLastLongEntry;
    dir[LDIR_Ord] = ord;
}

// A numbered short name: the body of src cut to make room for "~seq".
void gen_numname(BYTE* dst, const BYTE* src, DWORD seq) {
    memcpy(dst, src, 11);
    char digits[8];
    UINT nd = 0;
    do {
        digits[nd++] = (char)('0' + seq % 10);
        seq /= 10;
    } while(seq && nd < 7);
    UINT body = 0;
    while(body < 8 && src[body] != ' ') body++;
    // The body is cut so that it, "~" and the digits fit in 8 bytes. For example, "DOCUMENTTXT"
    // with seq 12 keeps 5 bytes and gives "DOCUM~12TXT"; with seq 3 it gives "DOCUME~1TXT". The
    // extension is kept by the memcpy.
    const UINT keep = body < 7 - nd ? body : 7 - nd;
    UINT j = keep;
    dst[j++] = '~';
    while(nd) dst[j++] = (BYTE)digits[--nd];
    while(j < 8) dst[j++] = ' ';
}

// The number of the numbered short name `dir` is for the short name src
// (gen_numname), 0 when it is none of them.
DWORD numname_of(const BYTE* dir, const BYTE* src) {
    UINT tilde = 8;
    for(UINT i = 0; i < 8; i++) {
        if(dir[i] == '~') tilde = i;
    }
    DWORD seq = 0;
    UINT i = tilde + 1;
    for(; i < 8 && dir[i] >= '0' && dir[i] <= '9'; i++) seq = seq * 10 + (DWORD)(dir[i] - '0');
    // A name with no tilde, a tilde in the last place, no digits, or the number 0 is not a
    // numbered name.
    if(tilde >= 7 || i == tilde + 1 || seq == 0) return 0;
    BYTE name[11];
    // Regenerating the name and comparing it means only names that gen_numname would make for this
    // src count. "DOCUM~12TXT" yields 12 for src "DOCUMENTTXT" and 0 for any other src.
    gen_numname(name, src, seq);
    return memcmp(name, dir, 11) ? 0 : seq;
}

// The first number whose numbered short name for src no entry of the
// directory has: one pass over the directory finds the numbers taken among
// a window of them, the next window only when all of these are.
FRESULT free_numname(DIR* dp, const BYTE* src, DWORD* seq) {
    FATFS* fs = dp->obj.fs;
    // Each pass records which of 1024 numbers are taken, in a bitmap of 128 bytes.
    constexpr DWORD kWindow = 1024;
    BYTE taken[kWindow / 8];
    for(DWORD base = 1; base < 100000; base += kWindow) {
        memset(taken, 0, sizeof taken);
        FRESULT res = dir_sdi(dp, 0);
        while(res == FR_OK) {
            res = move_window(fs, dp->sect);
            if(res != FR_OK) return res;
            const BYTE c = dp->dir[0];
            if(c == 0) break;
            const BYTE a = dp->dir[DIR_Attr] & AM_MASK;
            if(c != kDeleted && a != AM_LFN && !(a & AM_VOL)) {
                // The subtraction is unsigned. A number below base, including 0 for "not a
                // numbered name", wraps to a large value and fails n < kWindow. For example, with
                // base 1025, number 3 is ignored.
                const DWORD n = numname_of(dp->dir, src) - base;
                if(n < kWindow) taken[n / 8] |= (BYTE)(1U << (n % 8));
            }
            res = dir_next(dp, false);
        }
        if(res != FR_OK && res != FR_NO_FILE) return res;
        // Numbers run from 1 to 99999. If every one is taken, the loop ends and the result is
        // FR_DENIED.
        for(DWORD n = 0; n < kWindow && base + n < 100000; n++) {
            if(!(taken[n / 8] & (1U << (n % 8)))) {
                *seq = base + n;
                return FR_OK;
            }
        }
    }
    return FR_DENIED;
}

bool is_lower(WCHAR c) {
    return c >= 'a' && c <= 'z';
}
bool is_upper(WCHAR c) {
    return c >= 'A' && c <= 'Z';
}

// Takes the next path segment into lfnbuf and its short form into dp->fn.
FRESULT create_name(DIR* dp, const TCHAR** path) {
    FATFS* fs = dp->obj.fs;
    WCHAR* lfn = fs->lfnbuf;
    const TCHAR* p = *path;
    UINT di = 0;
    for(;;) {
        if(*p == '\0' || *p == '/' || *p == '\\') break;
        const DWORD c = utf8_decode(&p);
        if(c == 0xFFFFFFFF || c < ' ' || c == 0x7F) return FR_INVALID_NAME;
        if(c < 0x80 && strchr("*:<>|\"?", (int)c)) return FR_INVALID_NAME;
        // Characters beyond the 16-bit range are stored as a UTF-16 surrogate pair, which takes
        // two slots.
        if(c >= 0x10000) {
            if(di + 2 > FF_MAX_LFN) return FR_INVALID_NAME;
            lfn[di++] = (WCHAR)(0xD800 + ((c - 0x10000) >> 10));
            lfn[di++] = (WCHAR)(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            if(di >= FF_MAX_LFN) return FR_INVALID_NAME;
            lfn[di++] = (WCHAR)c;
        }
    }
    while(*p == '/' || *p == '\\') p++;
    *path = p;
    // Repeated separators have just been skipped, so NS_LAST is set only when nothing follows this
    // segment.
    BYTE cf = *p == '\0' ? NS_LAST : 0;
    while(di && (lfn[di - 1] == ' ' || lfn[di - 1] == '.')) di--;
    // Trailing spaces and dots were trimmed first, so "." and ".." become empty and are rejected
    // as invalid names.
    lfn[di] = 0;
    if(di == 0) return FR_INVALID_NAME;

    // The short name.
    BYTE* fn = dp->fn;
    memset(fn, ' ', 11);
    UINT si = 0;
    while(lfn[si] == ' ') si++;
    // A leading space or dot cannot appear in a short name, so the short form loses information
    // and the name needs a long entry.
    if(si > 0 || lfn[si] == '.') cf |= NS_LOSS | NS_LFN;
    UINT dot = di; // position after the last dot, 0 without one
    while(dot > 0 && lfn[dot - 1] != '.') dot--;
    // si is one past the character just read, so si == dot on the last dot. For "a.b.c", dot is 4:
    // the dot at index 3 starts the extension, and the dot at index 1 is dropped as lossy.
    UINT i = 0;
    UINT ni = 8;
    BYTE b = 0;
    for(;;) {
        WCHAR wc = lfn[si++];
        if(!wc) break;
        if(wc == ' ' || (wc == '.' && si != dot)) {
            cf |= NS_LOSS | NS_LFN;
            continue;
        }
        // Either the body has filled its 8 bytes or the extension's dot has been reached.
        if(i >= ni || si == dot) {
            if(ni == 11) {
                cf |= NS_LOSS | NS_LFN;
                break;
            }
            if(si != dot) cf |= NS_LOSS | NS_LFN;
            // With no dot (dot is 0) a body longer than 8 ends the short name here. Otherwise
            // reading resumes after the last dot with the body's case bits shifted up.
            if(si > dot) break;
            si = dot;
            i = 8;
            ni = 11;
            b = (BYTE)(b << 2);
            continue;
        }
        if(wc >= 0x80) {
            cf |= NS_LFN;
            wc = uni_to_oem(upcase(wc));
        }
        // A character with no OEM form, or one that short names forbid, becomes '_' and the short
        // form is marked lossy.
        if(wc == 0 || (wc < 0x80 && strchr("+,;=[]", wc))) {
            wc = '_';
            cf |= NS_LOSS | NS_LFN;
        } else {
            // Case bits: bit 1 means upper case and bit 0 lower case. After the shift at the
            // extension, the body's bits are 3 and 2 and the extension's are 1 and 0.
            if(is_upper(wc)) b |= 2;
            if(is_lower(wc)) {
                b |= 1;
                wc = (WCHAR)(wc - 0x20);
            }
        }
        fn[i++] = (BYTE)wc;
    }
    // A first byte equal to kDeleted would mark the entry deleted, so 0x05 stands in for it on
    // disk; get_fileinfo turns it back.
    if(fn[0] == kDeleted) fn[0] = 0x05;
    // A name with no extension still has its body bits at 1 and 0, so they are moved up.
    if(ni == 8) b = (BYTE)(b << 2);
    if((b & 0x0C) == 0x0C || (b & 0x03) == 0x03) cf |= NS_LFN;
    // An all-lower body or extension needs no long name: "readme.TXT" is stored as "README  TXT"
    // with NS_BODY set. Mixed case within one part, as in "ReadMe", sets NS_LFN instead.
    if(!(cf & NS_LFN)) {
        if(b & 0x01) cf |= NS_EXT;
        if(b & 0x04) cf |= NS_BODY;
    }
    fn[NSFLAG] = cf;
    return FR_OK;
}

UINT lfn_length(const WCHAR* lfn) {
    UINT n = 0;
    while(lfn[n]) n++;
    return n;
}

} // namespace

// The sum rotates right one bit within 32 bits, then adds the byte.
DWORD xsum32(BYTE dat, DWORD sum) {
    return ((sum & 1) ? 0x80000000U : 0U) + (sum >> 1) + dat;
}

WORD xdir_sum(const BYTE* dirb) {
    const UINT szblk = (dirb[XDIR_NumSec] + 1U) * kDirSize;
    WORD sum = 0;
    for(UINT i = 0; i < szblk; i++) {
        // The set's own checksum bytes are left out of the sum that is stored in them.
        if(i == XDIR_SetSum || i == XDIR_SetSum + 1) continue;
        sum = (WORD)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + dirb[i]);
    }
    return sum;
}

WORD xname_sum(const FATFS* fs, const WCHAR* name) {
    WORD sum = 0;
    for(; *name; name++) {
        const WCHAR wc = upcase_name(fs, *name);
        // Each unit is up-cased first and added low byte then high byte, so names that differ only
        // in case hash alike.
        sum = (WORD)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + (wc & 0xFF));
        sum = (WORD)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + (wc >> 8));
    }
    return sum;
}

DWORD ld_clust(const FATFS* fs, const BYTE* dir) {
    DWORD cl = ld_word(dir + DIR_FstClusLO);
    // Only FAT32 uses the high half of the cluster number.
    if(fs->fs_type == FS_FAT32) cl |= (DWORD)ld_word(dir + DIR_FstClusHI) << 16;
    return cl;
}

void st_clust(const FATFS* fs, BYTE* dir, DWORD cl) {
    st_word(dir + DIR_FstClusLO, (WORD)cl);
    if(fs->fs_type == FS_FAT32) st_word(dir + DIR_FstClusHI, (WORD)(cl >> 16));
}

FRESULT dir_sdi(DIR* dp, DWORD ofs) {
    FATFS* fs = dp->obj.fs;
    // ofs is a byte offset that must fall on an entry boundary and lie inside the directory.
    if(ofs >= max_dir(fs) || ofs % kDirSize) return FR_INT_ERR;
    dp->dptr = ofs;
    DWORD clst = dp->obj.sclust;
    // From FAT32 on, a start cluster of 0 means the root, and the root's cluster is dirbase. On
    // FAT12/16 the root stays at 0: a fixed area at sector dirbase holding n_rootdir entries.
    if(clst == 0 && fs->fs_type >= FS_FAT32) clst = fs->dirbase;
    if(clst == 0) {
        if(ofs / kDirSize >= fs->n_rootdir) return FR_INT_ERR;
        dp->sect = fs->dirbase;
    } else {
        const DWORD csz = cluster_bytes(fs);
        // The chain is walked one cluster per cluster-size of offset. For example, with 4096-byte
        // clusters and 512-byte sectors, ofs 9000 takes two hops and leaves 808, which is sector 1
        // of the cluster at window byte 296.
        while(ofs >= csz) {
            clst = get_fat(&dp->obj, clst);
            if(clst == kDiskError) return FR_DISK_ERR;
            if(clst < 2 || clst >= fs->n_fatent) return FR_INT_ERR;
            ofs -= csz;
        }
        dp->sect = clst2sect(fs, clst);
    }
    dp->clust = clst;
    if(!dp->sect) return FR_INT_ERR;
    dp->sect += ofs / FF_SECTOR_SIZE;
    // dp->dir points into the window, and it holds the entry only after move_window(fs, dp->sect).
    dp->dir = fs->win + ofs % FF_SECTOR_SIZE;
    return FR_OK;
}

FRESULT dir_next(DIR* dp, bool stretch) {
    FATFS* fs = dp->obj.fs;
    const DWORD ofs = dp->dptr + kDirSize;
    if(ofs >= max_dir(fs)) dp->sect = 0;
    // A sect of 0 means the end was already reached, and it stays the end.
    if(dp->sect == 0) return FR_NO_FILE;
    if(ofs % FF_SECTOR_SIZE == 0) {
        dp->sect++;
        if(dp->clust == 0) {
            if(ofs / kDirSize >= fs->n_rootdir) {
                dp->sect = 0;
                return FR_NO_FILE;
            }
        } else if((ofs / FF_SECTOR_SIZE) % fs->csize == 0) {
            DWORD clst = get_fat(&dp->obj, dp->clust);
            if(clst <= 1) return FR_INT_ERR;
            if(clst == kDiskError) return FR_DISK_ERR;
            if(clst >= fs->n_fatent) {
                if(!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                // With stretch, a full directory grows by one cleared cluster. On exFAT its size
                // grows too, and grown tells dir_register to write the new size into the
                // directory's own entry.
                clst = create_chain(&dp->obj, dp->clust);
                if(clst == 0) return FR_DENIED;
                if(clst == 1) return FR_INT_ERR;
                if(clst == kDiskError) return FR_DISK_ERR;
                FRESULT res = dir_clear(fs, clst);
                if(res != FR_OK) return res;
                if(is_exfat(fs)) {
                    dp->obj.objsize += cluster_bytes(fs);
                    dp->obj.grown = 1;
                }
            }
            dp->clust = clst;
            dp->sect = clst2sect(fs, clst);
        }
    }
    dp->dptr = ofs;
    dp->dir = fs->win + ofs % FF_SECTOR_SIZE;
    return FR_OK;
}

namespace {

bool free_entry(const FATFS* fs, const BYTE* dir) {
    // On exFAT an entry whose type has its high bit clear is unused. On FAT it is either deleted
    // or the 0 that ends the directory.
    return is_exfat(fs) ? !(dir[0] & 0x80) : (dir[0] == kDeleted || dir[0] == 0);
}

// The free entries from ofs on up to the end of their sector become unused
// entries that do not end the directory: what follows stays in reach.
FRESULT unmark_end(DIR* dp, DWORD ofs) {
    FATFS* fs = dp->obj.fs;
    const DWORD resume = dp->dptr;
    FRESULT res = dir_sdi(dp, ofs);
    while(res == FR_OK && dp->dptr < resume) {
        res = move_window(fs, dp->sect);
        if(res != FR_OK) break;
        if(dp->dir[0] == 0) {
            // A 0 ends the directory for readers, so an entry placed after it could never be
            // found. Turning each 0 into an unused entry with a nonzero first byte keeps the
            // entries that follow in reach.
            dp->dir[0] = is_exfat(fs) ? (BYTE)(ET_FILEDIR & 0x7F) : kDeleted;
            fs->wflag = 1;
        }
        res = dir_next(dp, false);
    }
    // Seeks back to the sector boundary where dir_alloc was scanning.
    if(res == FR_OK || res == FR_NO_FILE) res = dir_sdi(dp, resume);
    return res;
}

} // namespace

FRESULT dir_alloc(DIR* dp, UINT n) {
    FATFS* fs = dp->obj.fs;
    // A set of entries that fits in a sector is kept in one: the disk writes
    // it whole, so a power cut never leaves half a set.
    const bool in_one_sector = n <= FF_SECTOR_SIZE / kDirSize;
    // The hint covers this volume and this directory, and it was stored for the first run of
    // free_run entries. Because any run of n entries contains a run of free_run, none can start
    // before free_ofs when n >= free_run.
    const bool hinted = in_one_sector && fs->free_id == fs->id && fs->free_dir == dp->obj.sclust && n >= fs->free_run;
    FRESULT res = dir_sdi(dp, hinted ? fs->free_ofs : 0);
    UINT n_free = 0;
    DWORD run = 0;
    while(res == FR_OK) {
        // A set small enough for one sector must not cross a sector boundary, so a partial run
        // from the previous sector is dropped. Its end markers are cleared first.
        if(in_one_sector && dp->dptr % FF_SECTOR_SIZE == 0 && n_free) {
            res = unmark_end(dp, run);
            if(res != FR_OK) break;
            n_free = 0;
        }
        res = move_window(fs, dp->sect);
        if(res != FR_OK) break;
        if(free_entry(fs, dp->dir)) {
            if(n_free++ == 0) run = dp->dptr;
            // dp is left on the last entry of the run; callers count back from it.
            if(n_free == n) {
                // No run of n lies before this one.
                if(in_one_sector) {
                    fs->free_id = fs->id;
                    fs->free_dir = dp->obj.sclust;
                    fs->free_ofs = run;
                    fs->free_run = (BYTE)n;
                }
                return FR_OK;
            }
        } else {
            n_free = 0;
        }
        // Scanning with stretch set lets the directory grow when no run fits.
        res = dir_next(dp, true);
    }
    // Running off the end means the directory cannot grow (a fixed root area, or the size limit),
    // which is reported as FR_DENIED.
    return res == FR_NO_FILE ? FR_DENIED : res;
}

FRESULT load_xdir(DIR* dp) {
    FATFS* fs = dp->obj.fs;
    BYTE* dirb = fs->dirbuf;
    FRESULT res = move_window(fs, dp->sect);
    if(res != FR_OK) return res;
    if(dp->dir[0] != ET_FILEDIR) return FR_INT_ERR;
    memcpy(dirb, dp->dir, kDirSize);
    // The secondary count plus 1 gives the number of entries. A set needs a file, a stream and at
    // least one name entry.
    const UINT sz_ent = (dirb[XDIR_NumSec] + 1U) * kDirSize;
    if(sz_ent < 3 * kDirSize || sz_ent > kMaxSetEntries * kDirSize) return FR_INT_ERR;
    for(UINT i = kDirSize; i < sz_ent; i += kDirSize) {
        res = dir_next(dp, false);
        if(res == FR_NO_FILE) return FR_INT_ERR;
        if(res != FR_OK) return res;
        res = move_window(fs, dp->sect);
        if(res != FR_OK) return res;
        memcpy(dirb + i, dp->dir, kDirSize);
    }
    if(dirb[kDirSize] != ET_STREAM) return FR_INT_ERR;
    const UINT nc = dirb[XDIR_NumName];
    const UINT name_entries = (nc + kNamesPerEntry - 1) / kNamesPerEntry;
    if(nc == 0 || 2 * kDirSize + name_entries * kDirSize > sz_ent) return FR_INT_ERR;
    for(UINT k = 0; k < name_entries; k++) {
        if(dirb[2 * kDirSize + k * kDirSize] != ET_FILENAME) return FR_INT_ERR;
    }
    // The whole set is in dirbuf by now, and its checksum must match the one stored in the file
    // entry.
    if(xdir_sum(dirb) != ld_word(dirb + XDIR_SetSum)) return FR_INT_ERR;
    return FR_OK;
}

FRESULT store_xdir(DIR* dp) {
    FATFS* fs = dp->obj.fs;
    BYTE* dirb = fs->dirbuf;
    // The checksum is recomputed from dirbuf before the set is written back, starting at blk_ofs.
    st_word(dirb + XDIR_SetSum, xdir_sum(dirb));
    UINT nent = dirb[XDIR_NumSec] + 1U;
    FRESULT res = dir_sdi(dp, dp->blk_ofs);
    while(res == FR_OK) {
        res = move_window(fs, dp->sect);
        if(res != FR_OK) break;
        memcpy(dp->dir, dirb, kDirSize);
        fs->wflag = 1;
        if(--nent == 0) break;
        dirb += kDirSize;
        res = dir_next(dp, false);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// The c_ fields that init_object saved describe the directory holding obj, and open_parent
// rebuilds that directory from them.
void open_parent(DIR* dp, const FFOBJID* obj) {
    memset(&dp->obj, 0, sizeof dp->obj);
    dp->obj.fs = obj->fs;
    dp->obj.id = obj->id;
    dp->obj.sclust = obj->c_scl;
    dp->obj.stat = obj->c_stat;
    dp->obj.objsize = obj->c_size;
    dp->obj.attr = AM_DIR;
}

FRESULT load_obj_xdir(DIR* dp, const FFOBJID* obj) {
    open_parent(dp, obj);
    FRESULT res = dir_sdi(dp, obj->c_ofs);
    if(res != FR_OK) return res;
    dp->blk_ofs = obj->c_ofs;
    // This loads obj's own entry set into dirbuf, replacing what dirbuf held.
    return load_xdir(dp);
}

void create_xdir(const FATFS* fs, BYTE* dirb, const WCHAR* lfn) {
    const UINT nlen = lfn_length(lfn);
    const UINT nent = (nlen + kNamesPerEntry - 1) / kNamesPerEntry;
    memset(dirb, 0, (2 + nent) * kDirSize);
    dirb[0] = ET_FILEDIR;
    // The secondaries are the stream entry plus the name entries. Name slots past the end of the
    // name stay 0.
    dirb[XDIR_NumSec] = (BYTE)(1 + nent);
    dirb[kDirSize] = ET_STREAM;
    dirb[XDIR_GenFlags] = kAllocPossible;
    dirb[XDIR_NumName] = (BYTE)nlen;
    st_word(dirb + XDIR_NameHash, xname_sum(fs, lfn));
    for(UINT k = 0; k < nent; k++) {
        BYTE* e = dirb + (2 + k) * kDirSize;
        e[0] = ET_FILENAME;
        for(UINT c = 0; c < kNamesPerEntry; c++) {
            const UINT i = k * kNamesPerEntry + c;
            st_word(e + 2 + 2 * c, i < nlen ? lfn[i] : 0);
        }
    }
}

FRESULT dir_read(DIR* dp, bool vol) {
    FATFS* fs = dp->obj.fs;
    FRESULT res = FR_NO_FILE;
    // ord and sum follow a long-name sequence as it is read; 0xFF means no sequence is under way.
    BYTE ord = 0xFF;
    BYTE sum = 0xFF;
    while(dp->sect) {
        res = move_window(fs, dp->sect);
        if(res != FR_OK) break;
        const BYTE c = dp->dir[0];
        if(c == 0) {
            res = FR_NO_FILE;
            break;
        }
        if(is_exfat(fs)) {
            if(vol) {
                if(c == ET_VLABEL) return FR_OK;
            } else if(c == ET_FILEDIR) {
                dp->blk_ofs = dp->dptr;
                res = load_xdir(dp);
                if(res == FR_OK) dp->obj.attr = fs->dirbuf[XDIR_Attr] & AM_MASK;
                return res;
            }
        } else {
            const BYTE a = dp->dir[DIR_Attr] & AM_MASK;
            // Deleted entries, "." and "..", and entries that do not match the requested kind
            // (label or not) are skipped, and any sequence under way is dropped. A long-name entry
            // never counts as a label here.
            if(c == kDeleted || c == '.' || (((a & ~AM_ARC) == AM_VOL) != vol)) {
                ord = 0xFF;
            } else if(a == AM_LFN) {
                BYTE o = c;
                if(o & kLastLongEntry) {
                    sum = dp->dir[LDIR_Chksum];
                    o &= (BYTE)~kLastLongEntry;
                    ord = o;
                    dp->blk_ofs = dp->dptr;
                }
                // Each entry must carry the next order number down and the same checksum, and its
                // characters are copied into lfnbuf.
                ord = (o == ord && sum == dp->dir[LDIR_Chksum] && pick_lfn(fs->lfnbuf, dp->dir)) ? (BYTE)(ord - 1)
                                                                                                  : (BYTE)0xFF;
            } else {
                // The long name belongs to this short entry only if its order numbers ran down to
                // 0 and the checksum matches the short name. If not, blk_ofs is set to show there
                // is no long name.
                if(ord != 0 || sum != sum_sfn(dp->dir)) dp->blk_ofs = 0xFFFFFFFF;
                dp->obj.attr = a;
                return FR_OK;
            }
        }
        res = dir_next(dp, false);
        if(res != FR_OK) break;
    }
    // A sect of 0 records the end (or an error) for f_readdir and get_fileinfo.
    dp->sect = 0;
    return res;
}

FRESULT dir_find(DIR* dp) {
    FATFS* fs = dp->obj.fs;
    FRESULT res = dir_sdi(dp, 0);
    if(res != FR_OK) return res;
    if(is_exfat(fs)) {
        const WORD hash = xname_sum(fs, fs->lfnbuf);
        while((res = dir_read(dp, false)) == FR_OK) {
            const BYTE* dirb = fs->dirbuf;
            // The hash rules out most entries before their names are compared unit by unit.
            if(ld_word(dirb + XDIR_NameHash) != hash) continue;
            const UINT nc = dirb[XDIR_NumName];
            UINT i = 0;
            for(; i < nc; i++) {
                const WCHAR wc = ld_word(dirb + 2 * kDirSize + (i / kNamesPerEntry) * kDirSize + 2 + 2 * (i % kNamesPerEntry));
                if(upcase_name(fs, wc) != upcase_name(fs, fs->lfnbuf[i])) break;
            }
            // All nc units matched, and lfnbuf must also end at nc.
            if(i == nc && !fs->lfnbuf[nc]) return FR_OK;
        }
        return res;
    }
    BYTE ord = 0xFF;
    BYTE sum = 0xFF;
    dp->blk_ofs = 0xFFFFFFFF;
    for(;;) {
        res = move_window(fs, dp->sect);
        if(res != FR_OK) return res;
        BYTE c = dp->dir[0];
        if(c == 0) return FR_NO_FILE;
        const BYTE a = dp->dir[DIR_Attr] & AM_MASK;
        // Deleted entries and volume labels break any long-name sequence and are never matched.
        if(c == kDeleted || ((a & AM_VOL) && a != AM_LFN)) {
            ord = 0xFF;
            dp->blk_ofs = 0xFFFFFFFF;
        } else if(a == AM_LFN) {
            if(!(dp->fn[NSFLAG] & NS_NOLFN)) {
                if(c & kLastLongEntry) {
                    sum = dp->dir[LDIR_Chksum];
                    c &= (BYTE)~kLastLongEntry;
                    ord = c;
                    dp->blk_ofs = dp->dptr;
                }
                ord = (c == ord && sum == dp->dir[LDIR_Chksum] && cmp_lfn(fs->lfnbuf, dp->dir)) ? (BYTE)(ord - 1)
                                                                                                 : (BYTE)0xFF;
            }
        } else {
            // A long-name sequence that ran down to 0 with a matching checksum means the long name
            // matched lfnbuf.
            if(ord == 0 && sum == sum_sfn(dp->dir)) {
                dp->obj.attr = a;
                return FR_OK;
            }
            // The short name is compared only when the segment's short form is exact. A lossy form
            // such as "DOCUM~12" could match an unrelated entry.
            if(!(dp->fn[NSFLAG] & NS_LOSS) && !memcmp(dp->dir, dp->fn, 11)) {
                dp->obj.attr = a;
                return FR_OK;
            }
            ord = 0xFF;
            dp->blk_ofs = 0xFFFFFFFF;
        }
        res = dir_next(dp, false);
        if(res != FR_OK) return res;
    }
}

FRESULT dir_register(DIR* dp) {
    FATFS* fs = dp->obj.fs;
    if(dp->fn[NSFLAG] & NS_NONAME) return FR_INVALID_NAME;
    const WCHAR* lfn = fs->lfnbuf;
    const UINT nlen = lfn_length(lfn);
    FRESULT res;
    if(is_exfat(fs)) {
        // The set size is the name entries plus the file and stream entries.
        const UINT nent = (nlen + kNamesPerEntry - 1) / kNamesPerEntry + 2;
        res = dir_alloc(dp, nent);
        if(res != FR_OK) return res;
        // dir_alloc stops on the set's last entry, so the set starts nent - 1 entries earlier.
        dp->blk_ofs = dp->dptr - kDirSize * (nent - 1);
        // The root has no entry of its own (c_scl 0), so only a subdirectory that grew gets its
        // size rewritten.
        if(dp->obj.grown && dp->obj.c_scl) {
            // The directory got a cluster: its own entry takes the new size.
            DIR dj;
            res = load_obj_xdir(&dj, &dp->obj);
            if(res != FR_OK) return res;
            BYTE* dirb = fs->dirbuf;
            st_qword(dirb + XDIR_FileSize, dp->obj.objsize);
            st_qword(dirb + XDIR_ValidFileSize, dp->obj.objsize);
            dirb[XDIR_GenFlags] = (BYTE)(kAllocPossible | (dp->obj.stat == 2 ? kNoFatChain : 0));
            res = store_xdir(&dj);
            if(res != FR_OK) return res;
            dp->obj.grown = 0;
        }
        // dirbuf was just used to update the parent, so the new set is built after that. The
        // caller fills in its fields and writes it with store_xdir.
        create_xdir(fs, fs->dirbuf, lfn);
        return FR_OK;
    }
    BYTE sn[12];
    memcpy(sn, dp->fn, 12);
    // A lossy short form is replaced by the first numbered name that is not taken, keeping the
    // original flags.
    if(sn[NSFLAG] & NS_LOSS) {
        DWORD n = 0;
        res = free_numname(dp, sn, &n);
        if(res != FR_OK) return res;
        gen_numname(dp->fn, sn, n);
        dp->fn[NSFLAG] = sn[NSFLAG];
    }
    // Each long entry holds 13 characters, plus one short entry. For example, 20 characters need 2
    // long entries and 1 short entry, 3 in all.
    UINT nent = (sn[NSFLAG] & NS_LFN) ? (nlen + 12) / 13 + 1 : 1;
    res = dir_alloc(dp, nent);
    if(res == FR_OK && --nent) {
        // dp is on the run's last slot, which will hold the short entry. The long entries are
        // written before it, highest order number first.
        res = dir_sdi(dp, dp->dptr - nent * kDirSize);
        if(res == FR_OK) {
            const BYTE sum = sum_sfn(dp->fn);
            do {
                res = move_window(fs, dp->sect);
                if(res != FR_OK) break;
                put_lfn(lfn, dp->dir, (BYTE)nent, sum);
                fs->wflag = 1;
                res = dir_next(dp, false);
            } while(res == FR_OK && --nent);
        }
    }
    if(res == FR_OK) {
        res = move_window(fs, dp->sect);
        if(res == FR_OK) {
            memset(dp->dir, 0, kDirSize);
            memcpy(dp->dir + DIR_Name, dp->fn, 11);
            // The NS_BODY and NS_EXT flags go into the entry so get_fileinfo can restore lower
            // case.
            dp->dir[DIR_NTres] = dp->fn[NSFLAG] & (NS_BODY | NS_EXT);
            fs->wflag = 1;
        }
    }
    return res;
}

FRESULT dir_remove(DIR* dp) {
    FATFS* fs = dp->obj.fs;
    const DWORD last = dp->dptr;
    // Without a long name, only the short entry is removed.
    const DWORD first = dp->blk_ofs == 0xFFFFFFFF ? last : dp->blk_ofs;
    // Freed entries ahead of the hint move the hint back, so dir_alloc can find them.
    if(fs->free_id == fs->id && fs->free_dir == dp->obj.sclust && first < fs->free_ofs) fs->free_ofs = first;
    FRESULT res = dp->blk_ofs == 0xFFFFFFFF ? FR_OK : dir_sdi(dp, dp->blk_ofs);
    while(res == FR_OK) {
        res = move_window(fs, dp->sect);
        if(res != FR_OK) break;
        if(is_exfat(fs)) {
            dp->dir[0] &= 0x7F;
        } else {
            dp->dir[0] = kDeleted;
        }
        fs->wflag = 1;
        if(dp->dptr >= last) break;
        res = dir_next(dp, false);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

void init_object(FFOBJID* obj, DIR* dp) {
    FATFS* fs = dp->obj.fs;
    obj->fs = fs;
    obj->id = fs->id;
    obj->grown = 0;
    obj->c_scl = dp->obj.sclust;
    obj->c_size = (DWORD)dp->obj.objsize;
    obj->c_stat = dp->obj.stat;
    if(is_exfat(fs)) {
        const BYTE* dirb = fs->dirbuf;
        obj->c_ofs = dp->blk_ofs;
        obj->attr = dirb[XDIR_Attr] & AM_MASK;
        obj->sclust = ld_dword(dirb + XDIR_FstClus);
        obj->objsize = ld_qword(dirb + XDIR_FileSize);
        // Only the no-FAT-chain flag is kept in stat.
        obj->stat = dirb[XDIR_GenFlags] & kNoFatChain;
        // The root's sclust is 0 in a DIR, so its cluster number is stored instead.
        if(obj->c_scl == 0) obj->c_scl = fs->dirbase;
    } else {
        obj->c_ofs = dp->dptr;
        obj->attr = dp->dir[DIR_Attr] & AM_MASK;
        obj->sclust = ld_clust(fs, dp->dir);
        // On FAT a directory's size field is not used, so directories get size 0.
        obj->objsize = (obj->attr & AM_DIR) ? 0 : ld_dword(dp->dir + DIR_FileSize);
        obj->stat = 0;
    }
}

FRESULT follow_path(DIR* dp, const TCHAR* path) {
    FATFS* fs = dp->obj.fs;
    while(*path == '/' || *path == '\\') path++;
    // Every walk starts from the root. From FAT32 on the root is reached by its cluster, dirbase;
    // on FAT12/16 it is reached by sclust 0.
    memset(&dp->obj, 0, sizeof dp->obj);
    dp->obj.fs = fs;
    dp->obj.id = fs->id;
    dp->obj.attr = AM_DIR;
    dp->obj.sclust = fs->fs_type >= FS_FAT32 ? fs->dirbase : 0;
    dp->blk_ofs = 0xFFFFFFFF;
    if(*path == '\0') {
        dp->fn[NSFLAG] = NS_NONAME;
        return dir_sdi(dp, 0);
    }
    for(;;) {
        FRESULT res = create_name(dp, &path);
        if(res != FR_OK) return res;
        res = dir_find(dp);
        const BYTE ns = dp->fn[NSFLAG];
        if(res != FR_OK) {
            // A missing segment that is not the last is a missing path, not a missing file.
            if(res == FR_NO_FILE && !(ns & NS_LAST)) res = FR_NO_PATH;
            return res;
        }
        if(ns & NS_LAST) return FR_OK;
        // A segment that is not the last must be a directory to walk into.
        if(!(dp->obj.attr & AM_DIR)) return FR_NO_PATH;
        FFOBJID sub;
        init_object(&sub, dp);
        // The root of exFAT has no entry; a directory marks it by c_scl.
        dp->obj = sub;
    }
}

FRESULT reload_lfn(DIR* dp) {
    FATFS* fs = dp->obj.fs;
    // exFAT names are already in dirbuf, and an entry with no long name has nothing to reload.
    if(is_exfat(fs) || dp->blk_ofs == 0xFFFFFFFF) return FR_OK;
    const DWORD sfn = dp->dptr;
    FRESULT res = dir_sdi(dp, dp->blk_ofs);
    while(res == FR_OK && dp->dptr < sfn) {
        res = move_window(fs, dp->sect);
        if(res != FR_OK) break;
        // Each long entry was validated when it was found, so a failure here means the disk
        // changed.
        if(!pick_lfn(fs->lfnbuf, dp->dir)) return FR_INT_ERR;
        res = dir_next(dp, false);
    }
    // dp ends on the short entry, with its sector loaded for get_fileinfo to read dp->dir.
    if(res == FR_OK) res = move_window(fs, dp->sect);
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

void get_fileinfo(DIR* dp, FILINFO* fno) {
    FATFS* fs = dp->obj.fs;
    fno->fname[0] = '\0';
    fno->altname[0] = '\0';
    // A sect of 0 is the end of the directory, reported as an empty fname.
    if(!dp->sect) return;
    if(is_exfat(fs)) {
        const BYTE* dirb = fs->dirbuf;
        const UINT nc = dirb[XDIR_NumName];
        WCHAR name[FF_MAX_LFN + 1];
        for(UINT i = 0; i < nc; i++) {
            name[i] = ld_word(dirb + 2 * kDirSize + (i / kNamesPerEntry) * kDirSize + 2 + 2 * (i % kNamesPerEntry));
        }
        // A name that does not fit or does not convert is shown as "?".
        if(!utf16_to_utf8(name, nc, fno->fname, sizeof fno->fname)) strcpy(fno->fname, "?");
        fno->fattrib = dirb[XDIR_Attr] & AM_MASK;
        fno->fsize = (fno->fattrib & AM_DIR) ? 0 : ld_qword(dirb + XDIR_FileSize);
        fno->ftime = ld_word(dirb + XDIR_ModTime);
        fno->fdate = ld_word(dirb + XDIR_ModTime + 2);
        return;
    }
    const BYTE* dir = dp->dir;
    bool have_lfn = false;
    // The long name is used only when dir_read found a valid sequence for this entry.
    if(dp->blk_ofs != 0xFFFFFFFF) {
        have_lfn = utf16_to_utf8(fs->lfnbuf, lfn_length(fs->lfnbuf), fno->fname, sizeof fno->fname);
    }
    // The short name, as stored and with its lower-case flags applied.
    UINT na = 0;
    UINT nf = 0;
    char cased[FF_SFN_BUF * 3 + 1];
    for(UINT i = 0; i < 11; i++) {
        BYTE c = dir[i];
        if(c == ' ') continue;
        if(c == 0x05) c = kDeleted;
        // A space in the first extension byte is skipped before this check, so an empty extension
        // gets no dot.
        if(i == 8) {
            utf8_put('.', fno->altname, &na, sizeof fno->altname);
            utf8_put('.', cased, &nf, sizeof cased);
        }
        WCHAR wc = oem_to_uni(c);
        utf8_put(wc ? wc : '?', fno->altname, &na, sizeof fno->altname);
        // The NS_BODY and NS_EXT flags give lower case for the body or extension in fname; altname
        // keeps the stored case.
        if(is_upper(wc) && (dir[DIR_NTres] & (i >= 8 ? NS_EXT : NS_BODY))) wc = (WCHAR)(wc + 0x20);
        utf8_put(wc ? wc : '?', cased, &nf, sizeof cased);
    }
    fno->altname[na] = '\0';
    cased[nf] = '\0';
    // Without a usable long name, fname is the short name with its case flags applied.
    if(!have_lfn) {
        memcpy(fno->fname, cased, nf + 1);
    }
    fno->fattrib = dir[DIR_Attr] & AM_MASK;
    fno->fsize = ld_dword(dir + DIR_FileSize);
    fno->ftime = ld_word(dir + DIR_ModTime);
    fno->fdate = ld_word(dir + DIR_ModTime + 2);
}

} // namespace ff
