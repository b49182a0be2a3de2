// Files: open, read, write, seek, truncate, sync, close.
#include "fatfs/ff_internal.h"

namespace ff {
namespace {

// Stores the error in fp->err and passes it through. f_read, f_write, f_lseek and f_truncate
// return fp->err at entry, so later calls on this FIL fail with it. Only f_open clears it.
FRESULT abort_file(FIL* fp, FRESULT res) {
    fp->err = (BYTE)res;
    return res;
}

// Writes the one-sector buffer back to fp->sect only when FA_DIRTY is set. The flag is cleared
// only after a successful write, so a failed write leaves the sector dirty. Any failure becomes
// FR_DISK_ERR.
FRESULT flush_buffer(FATFS* fs, FIL* fp) {
    if(fp->flag & FA_DIRTY) {
        if(write_sectors(fs, fp->buf, fp->sect, 1) != FR_OK) return FR_DISK_ERR;
        fp->flag &= (BYTE)~FA_DIRTY;
    }
    return FR_OK;
}

// How many sectors from the current one a write of `want` sectors may put
// in one transfer: the `run` left in the file's cluster, and the clusters
// that follow it on the disk, taken into the chain (allocated when the file
// ends there). fp->clust becomes the last cluster of the run. A cluster that
// does not follow stays in the chain for the next pass, as does any error.
UINT extend_run(FATFS* fs, FIL* fp, UINT run, UINT want) {
    if(run >= want) return run;
    // A contiguous exFAT file's chain is its size: it covers the run's
    // clusters while they are taken, and the write sets it after.
    const FSIZE_t size = fp->obj.objsize;
    const FSIZE_t bcs = cluster_bytes(fs);
    // end is the byte offset just past fp->clust. Example: bcs 4096 and fptr 5000 give end 8192.
    FSIZE_t end = (fp->fptr / bcs + 1) * bcs;
    while(run < want) {
        if(fp->obj.objsize < end) fp->obj.objsize = end;
        const DWORD next = create_chain(&fp->obj, fp->clust);
        // A result of 0 (full), 1, kDiskError or any cluster that is not adjacent stops the run.
        // Example: csize 8 and csect 3 give run 5. With want 20, two adjacent clusters bring it to
        // 21.
        if(next != fp->clust + 1) break;
        fp->clust = next;
        run += fs->csize;
        end += bcs;
    }
    // The size is restored so that f_write grows objsize only by the bytes it actually wrote.
    fp->obj.objsize = size;
    return run;
}

// Clears an existing entry's content for FA_CREATE_ALWAYS, or sets up a new
// entry: archive attribute, times, no clusters.
FRESULT reset_entry(FATFS* fs, DIR* dj) {
    const DWORD tm = get_fattime();
    DWORD old = 0;
    FFOBJID obj;
    init_object(&obj, dj);
    if(is_exfat(fs)) {
        // init_object has already read the old first cluster, so it is kept before dirbuf's copy
        // is cleared.
        old = obj.sclust;
        BYTE* dirb = fs->dirbuf;
        dirb[XDIR_Attr] = AM_ARC;
        st_dword(dirb + XDIR_CrtTime, tm);
        st_dword(dirb + XDIR_ModTime, tm);
        dirb[XDIR_CrtTime10] = dirb[XDIR_ModTime10] = 0;
        dirb[XDIR_CrtTZ] = dirb[XDIR_ModTZ] = 0;
        // Setting kAllocPossible alone also clears kNoFatChain, because the entry now has no
        // clusters.
        dirb[XDIR_GenFlags] = kAllocPossible;
        st_dword(dirb + XDIR_FstClus, 0);
        st_qword(dirb + XDIR_FileSize, 0);
        st_qword(dirb + XDIR_ValidFileSize, 0);
        FRESULT res = store_xdir(dj);
        if(res != FR_OK) return res;
    } else {
        old = ld_clust(fs, dj->dir);
        st_dword(dj->dir + DIR_CrtTime, tm);
        st_dword(dj->dir + DIR_ModTime, tm);
        dj->dir[DIR_Attr] = AM_ARC;
        st_clust(fs, dj->dir, 0);
        st_dword(dj->dir + DIR_FileSize, 0);
        // wflag marks the window dirty, so the cleared entry reaches the disk at sync_window.
        fs->wflag = 1;
    }
    if(old) {
        // The entry lets go of the clusters on the disk before they are freed.
        const LBA_t keep = fs->winsect;
        FRESULT res = sync_window(fs);
        if(res == FR_OK) res = remove_chain(&obj, old, 0);
        if(res != FR_OK) return res;
        fs->last_clst = old - 1;
        if(!is_exfat(fs)) return move_window(fs, keep);
    }
    return FR_OK;
}

// The file's entry takes its first cluster, size and time (in the window;
// the buffer of the file is written first).
FRESULT store_entry(FATFS* fs, FIL* fp) {
    FRESULT res = FR_OK;
    // File data goes to the disk before the entry records the size that covers it.
    if(flush_buffer(fs, fp) != FR_OK) return FR_DISK_ERR;
    const DWORD tm = get_fattime();
    if(is_exfat(fs)) {
        DIR dj;
        res = load_obj_xdir(&dj, &fp->obj);
        if(res != FR_OK) return res;
        BYTE* dirb = fs->dirbuf;
        dirb[XDIR_Attr] |= AM_ARC;
        // obj.stat 2 is stored as kNoFatChain in the stream flags; any other value stores only
        // kAllocPossible.
        dirb[XDIR_GenFlags] = (BYTE)(kAllocPossible | (fp->obj.stat == 2 ? kNoFatChain : 0));
        st_dword(dirb + XDIR_FstClus, fp->obj.sclust);
        st_qword(dirb + XDIR_FileSize, fp->obj.objsize);
        st_qword(dirb + XDIR_ValidFileSize, fp->obj.objsize);
        st_dword(dirb + XDIR_ModTime, tm);
        dirb[XDIR_ModTime10] = 0;
        dirb[XDIR_ModTZ] = 0;
        res = store_xdir(&dj);
    } else {
        // For FAT the entry is found by the sector and offset that f_open saved. For exFAT it is
        // found by load_obj_xdir from the object.
        res = move_window(fs, fp->dir_sect);
        if(res == FR_OK) {
            BYTE* dir = fs->win + fp->dir_ofs;
            dir[DIR_Attr] |= AM_ARC;
            st_clust(fs, dir, fp->obj.sclust);
            // Only 32 bits are stored; f_write and f_lseek keep FAT offsets at or below
            // 0xFFFFFFFF.
            st_dword(dir + DIR_FileSize, (DWORD)fp->obj.objsize);
            st_dword(dir + DIR_ModTime, tm);
            st_word(dir + DIR_LstAccDate, 0);
            fs->wflag = 1;
        }
    }
    return res;
}

} // namespace
} // namespace ff

using namespace ff;

FRESULT f_open(FIL* fp, const TCHAR* path, BYTE mode) {
    if(!fp) return FR_INVALID_OBJECT;
    // fp starts closed, as f_close leaves it, so every early error return leaves it unusable.
    fp->obj.fs = nullptr;
    // Any bit outside the listed mode flags is dropped.
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS | FA_OPEN_APPEND;
    FATFS* fs;
    FRESULT res = mount_volume(&path, &fs, mode);
    if(res != FR_OK) return res;
    DIR dj;
    dj.obj.fs = fs;
    res = follow_path(&dj, path);
    // A path that names the root cannot be opened as a file.
    if(res == FR_OK && (dj.fn[NSFLAG] & NS_NONAME)) res = FR_INVALID_NAME;
    if(mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
        if(res == FR_NO_FILE) {
            res = dir_register(&dj);
            // A newly registered entry is handled like create-always, so reset_entry gives it the
            // archive attribute and times.
            mode |= FA_CREATE_ALWAYS;
        } else if(res == FR_OK) {
            // In any create mode, an existing read-only file or directory is refused, even with
            // FA_OPEN_ALWAYS.
            if(dj.obj.attr & (AM_RDO | AM_DIR)) {
                res = FR_DENIED;
            } else if(mode & FA_CREATE_NEW) {
                res = FR_EXIST;
            }
        }
        if(res == FR_OK && (mode & FA_CREATE_ALWAYS)) res = reset_entry(fs, &dj);
    } else if(res == FR_OK) {
        // On a plain open a directory reads as FR_NO_FILE, and read-only is refused only when
        // writing.
        if(dj.obj.attr & AM_DIR) {
            res = FR_NO_FILE;
        } else if((mode & FA_WRITE) && (dj.obj.attr & AM_RDO)) {
            res = FR_DENIED;
        }
    }
    if(res != FR_OK) return res;
    // FA_MODIFIED makes f_sync and f_close store the entry even if no data is written.
    if(mode & FA_CREATE_ALWAYS) mode |= FA_MODIFIED;
    if(!is_exfat(fs)) {
        // The entry's window sector and its offset in fs->win are saved for store_entry.
        res = move_window(fs, dj.sect);
        if(res != FR_OK) return res;
        fp->dir_sect = dj.sect;
        fp->dir_ofs = (WORD)(dj.dir - fs->win);
    }
    init_object(&fp->obj, &dj);
    fp->flag = mode;
    fp->err = 0;
    // sect and clust 0 mean that nothing is buffered yet; the first access starts from obj.sclust.
    fp->sect = 0;
    fp->fptr = 0;
    fp->clust = 0;
    // For append the position moves to the end. If that fails, fp is marked closed again.
    if((mode & FA_SEEKEND) && fp->obj.objsize > 0) {
        res = f_lseek(fp, fp->obj.objsize);
        if(res != FR_OK) {
            fp->obj.fs = nullptr;
            return res;
        }
    }
    return FR_OK;
}

FRESULT f_read(FIL* fp, void* buff, UINT btr, UINT* br) {
    *br = 0;
    FATFS* fs;
    FRESULT res = validate(&fp->obj, &fs);
    if(res != FR_OK) return res;
    if(fp->err) return (FRESULT)fp->err;
    if(!(fp->flag & FA_READ)) return FR_DENIED;
    BYTE* rbuff = (BYTE*)buff;
    // btr is clipped to the bytes left, so at end of file the call returns FR_OK with *br 0.
    const FSIZE_t remain = fp->obj.objsize - fp->fptr;
    if(btr > remain) btr = (UINT)remain;
    while(btr) {
        UINT rcnt;
        if(fp->fptr % FF_SECTOR_SIZE == 0) {
            // csect is the sector within the cluster; the mask needs csize to be a power of two.
            // Example: csize 8 and fptr at sector 21 give csect 5.
            const UINT csect = (UINT)(fp->fptr / FF_SECTOR_SIZE) & (fs->csize - 1U);
            if(csect == 0) {
                // At offset 0 the start cluster is used; otherwise the chain is followed from the
                // previous cluster.
                const DWORD clst = fp->fptr == 0 ? fp->obj.sclust : get_fat(&fp->obj, fp->clust);
                if(clst == kDiskError) return abort_file(fp, FR_DISK_ERR);
                if(clst < 2 || clst >= fs->n_fatent) return abort_file(fp, FR_INT_ERR);
                fp->clust = clst;
            }
            LBA_t sect = clst2sect(fs, fp->clust);
            if(!sect) return abort_file(fp, FR_INT_ERR);
            sect += csect;
            // cc counts the whole sectors left. These are read straight into the caller's buffer,
            // bypassing fp->buf.
            UINT cc = btr / FF_SECTOR_SIZE;
            if(cc > 0) {
                // Clusters that follow on the disk join one transfer.
                UINT run = fs->csize - csect;
                while(run < cc) {
                    const DWORD next = get_fat(&fp->obj, fp->clust);
                    if(next != fp->clust + 1) break; // the next pass follows (or reports) the chain
                    fp->clust = next;
                    run += fs->csize;
                }
                if(cc > run) cc = run;
                if(disk_read(fs->pdrv, rbuff, sect, cc) != RES_OK) return abort_file(fp, FR_DISK_ERR);
                // The disk copy of a dirty buffered sector is stale, so the buffer overwrites it
                // in the caller's data. Unsigned wrap makes sectors before sect fail the test.
                if((fp->flag & FA_DIRTY) && fp->sect - sect < cc) {
                    memcpy(rbuff + (fp->sect - sect) * FF_SECTOR_SIZE, fp->buf, FF_SECTOR_SIZE);
                }
                rcnt = FF_SECTOR_SIZE * cc;
                rbuff += rcnt;
                fp->fptr += rcnt;
                *br += rcnt;
                btr -= rcnt;
                continue;
            }
            // A partial sector goes through fp->buf. It is reloaded only for a different sector,
            // and a dirty one is flushed first.
            if(fp->sect != sect) {
                if(flush_buffer(fs, fp) != FR_OK) return abort_file(fp, FR_DISK_ERR);
                if(disk_read(fs->pdrv, fp->buf, sect, 1) != RES_OK) return abort_file(fp, FR_DISK_ERR);
            }
            fp->sect = sect;
        }
        // Example: fptr % 512 of 100 and btr 1000 copy 412 bytes.
        rcnt = FF_SECTOR_SIZE - (UINT)(fp->fptr % FF_SECTOR_SIZE);
        if(rcnt > btr) rcnt = btr;
        memcpy(rbuff, fp->buf + fp->fptr % FF_SECTOR_SIZE, rcnt);
        rbuff += rcnt;
        fp->fptr += rcnt;
        *br += rcnt;
        btr -= rcnt;
    }
    return FR_OK;
}

FRESULT f_write(FIL* fp, const void* buff, UINT btw, UINT* bw) {
    *bw = 0;
    FATFS* fs;
    FRESULT res = validate(&fp->obj, &fs);
    if(res != FR_OK) return res;
    if(fp->err) return (FRESULT)fp->err;
    if(!(fp->flag & FA_WRITE)) return FR_DENIED;
    const BYTE* wbuff = (const BYTE*)buff;
    // FAT sizes are 32-bit, so btw is capped at the space below 0xFFFFFFFF. Example: fptr
    // 0xFFFFFF00 and btw 0x200 give btw 0xFF.
    if(!is_exfat(fs) && (DWORD)(fp->fptr + btw) < (DWORD)fp->fptr) btw = (UINT)(0xFFFFFFFF - (DWORD)fp->fptr);
    while(btw) {
        UINT wcnt;
        if(fp->fptr % FF_SECTOR_SIZE == 0) {
            const UINT csect = (UINT)(fp->fptr / FF_SECTOR_SIZE) & (fs->csize - 1U);
            if(csect == 0) {
                DWORD clst;
                if(fp->fptr == 0) {
                    clst = fp->obj.sclust;
                    if(clst == 0) clst = create_chain(&fp->obj, 0);
                } else {
                    clst = create_chain(&fp->obj, fp->clust);
                }
                // A full volume ends the loop with FR_OK and a short *bw.
                if(clst == 0) break; // the volume is full
                if(clst == 1) return abort_file(fp, FR_INT_ERR);
                if(clst == kDiskError) return abort_file(fp, FR_DISK_ERR);
                fp->clust = clst;
                if(fp->obj.sclust == 0) fp->obj.sclust = clst;
                fp->flag |= FA_MODIFIED;
            }
            // The buffer is flushed before direct writes or before another sector is loaded into
            // it.
            if(flush_buffer(fs, fp) != FR_OK) return abort_file(fp, FR_DISK_ERR);
            LBA_t sect = clst2sect(fs, fp->clust);
            if(!sect) return abort_file(fp, FR_INT_ERR);
            sect += csect;
            UINT cc = btw / FF_SECTOR_SIZE;
            if(cc > 0) {
                // The run may add adjacent clusters; fp->clust ends at the last cluster it uses.
                const UINT run = extend_run(fs, fp, fs->csize - csect, cc);
                if(cc > run) cc = run;
                if(write_sectors(fs, wbuff, sect, cc) != FR_OK) return abort_file(fp, FR_DISK_ERR);
                // When the buffered sector was overwritten directly, the buffer takes the new data
                // and is no longer dirty, so a later flush cannot restore the old bytes.
                if(fp->sect - sect < cc) {
                    memcpy(fp->buf, wbuff + (fp->sect - sect) * FF_SECTOR_SIZE, FF_SECTOR_SIZE);
                    fp->flag &= (BYTE)~FA_DIRTY;
                }
                wcnt = FF_SECTOR_SIZE * cc;
                wbuff += wcnt;
                fp->fptr += wcnt;
                *bw += wcnt;
                btw -= wcnt;
                if(fp->fptr > fp->obj.objsize) fp->obj.objsize = fp->fptr;
                fp->flag |= FA_MODIFIED;
                continue;
            }
            // Only a sector that already holds file data is read before a partial write.
            if(fp->sect != sect && fp->fptr < fp->obj.objsize) {
                if(disk_read(fs->pdrv, fp->buf, sect, 1) != RES_OK) return abort_file(fp, FR_DISK_ERR);
            }
            fp->sect = sect;
        }
        wcnt = FF_SECTOR_SIZE - (UINT)(fp->fptr % FF_SECTOR_SIZE);
        if(wcnt > btw) wcnt = btw;
        memcpy(fp->buf + fp->fptr % FF_SECTOR_SIZE, wbuff, wcnt);
        fp->flag |= FA_DIRTY | FA_MODIFIED;
        wbuff += wcnt;
        fp->fptr += wcnt;
        *bw += wcnt;
        btw -= wcnt;
        if(fp->fptr > fp->obj.objsize) fp->obj.objsize = fp->fptr;
    }
    return FR_OK;
}

FRESULT f_sync(FIL* fp) {
    FATFS* fs;
    FRESULT res = validate(&fp->obj, &fs);
    if(res != FR_OK) return res;
    // An unmodified file needs no disk access.
    if(!(fp->flag & FA_MODIFIED)) return FR_OK;
    res = store_entry(fs, fp);
    if(res != FR_OK) return res;
    res = sync_fs(fs);
    // The flag is cleared only on success, so a retry stores the entry again.
    if(res == FR_OK) fp->flag &= (BYTE)~FA_MODIFIED;
    return res;
}

FRESULT f_close(FIL* fp) {
    // If the sync fails, the file stays open with its data still pending.
    FRESULT res = f_sync(fp);
    if(res != FR_OK) return res;
    FATFS* fs;
    res = validate(&fp->obj, &fs);
    if(res == FR_OK) fp->obj.fs = nullptr;
    return res;
}

FRESULT f_lseek(FIL* fp, FSIZE_t ofs) {
    FATFS* fs;
    FRESULT res = validate(&fp->obj, &fs);
    if(res != FR_OK) return res;
    if(fp->err) return (FRESULT)fp->err;
    // FAT offsets are capped at 0xFFFFFFFF.
    if(!is_exfat(fs) && ofs > 0xFFFFFFFF) ofs = 0xFFFFFFFF;
    if(ofs > fp->obj.objsize) {
        // A file without write access cannot grow, so the offset is clipped to its size.
        if(!(fp->flag & FA_WRITE)) {
            ofs = fp->obj.objsize;
        } else {
            // The file grows with zeros up to the new position.
            res = f_lseek(fp, fp->obj.objsize);
            static const BYTE zeros[FF_SECTOR_SIZE] = {};
            while(res == FR_OK && fp->fptr < ofs) {
                const FSIZE_t left = ofs - fp->fptr;
                const UINT n = left < FF_SECTOR_SIZE ? (UINT)left : FF_SECTOR_SIZE;
                UINT done = 0;
                res = f_write(fp, zeros, n, &done);
                if(res == FR_OK && done < n) return FR_DENIED;
            }
            return res;
        }
    }
    const FSIZE_t ifptr = fp->fptr;
    fp->fptr = 0;
    LBA_t nsect = 0;
    if(ofs > 0) {
        const DWORD bcs = cluster_bytes(fs);
        DWORD clst;
        // A target in the same or a later cluster starts from fp->clust instead of from sclust.
        // The -1 keeps a position at a cluster boundary in the cluster that ends there, where
        // fp->clust still points. Example: bcs 4096, ifptr 5000 and ofs 9000 give fptr 4096, ofs
        // 4904.
        if(ifptr > 0 && (ofs - 1) / bcs >= (ifptr - 1) / bcs) {
            fp->fptr = (ifptr - 1) & ~(FSIZE_t)(bcs - 1);
            ofs -= fp->fptr;
            clst = fp->clust;
        } else {
            clst = fp->obj.sclust;
            fp->clust = clst;
        }
        if(clst != 0) {
            // Using > rather than >= leaves an offset at a cluster's end in that cluster, as read
            // and write expect.
            while(ofs > bcs) {
                ofs -= bcs;
                fp->fptr += bcs;
                clst = get_fat(&fp->obj, clst);
                if(clst == kDiskError) return abort_file(fp, FR_DISK_ERR);
                if(clst <= 1 || clst >= fs->n_fatent) return abort_file(fp, FR_INT_ERR);
                fp->clust = clst;
            }
            fp->fptr += ofs;
            // Only a position inside a sector needs that sector in the buffer; at a boundary the
            // next read or write loads it.
            if(ofs % FF_SECTOR_SIZE) {
                nsect = clst2sect(fs, clst);
                if(!nsect) return abort_file(fp, FR_INT_ERR);
                nsect += (LBA_t)(ofs / FF_SECTOR_SIZE);
            }
        }
    }
    if(fp->fptr % FF_SECTOR_SIZE && nsect != fp->sect) {
        if(flush_buffer(fs, fp) != FR_OK) return abort_file(fp, FR_DISK_ERR);
        if(disk_read(fs->pdrv, fp->buf, nsect, 1) != RES_OK) return abort_file(fp, FR_DISK_ERR);
        fp->sect = nsect;
    }
    return FR_OK;
}

FRESULT f_truncate(FIL* fp) {
    FATFS* fs;
    FRESULT res = validate(&fp->obj, &fs);
    if(res != FR_OK) return res;
    if(fp->err) return (FRESULT)fp->err;
    if(!(fp->flag & FA_WRITE)) return FR_DENIED;
    // A position at or past the end leaves nothing to cut.
    if(fp->fptr >= fp->obj.objsize) return FR_OK;
    // The clusters past the new end, and the object as it was (its chain
    // is walked by its old size when it has no FAT chain).
    const FFOBJID was = fp->obj;
    DWORD first = 0;
    DWORD keep_last = 0;
    // Truncating at 0 frees the whole chain, and the object keeps no first cluster.
    if(fp->fptr == 0) {
        first = fp->obj.sclust;
        fp->obj.sclust = 0;
        fp->obj.stat = 0;
    } else {
        // Otherwise the clusters after fp->clust are freed. A value at or past n_fatent is an end
        // mark, so nothing is freed. keep_last becomes the end of the remaining chain.
        const DWORD ncl = get_fat(&fp->obj, fp->clust);
        if(ncl == kDiskError) return abort_file(fp, FR_DISK_ERR);
        if(ncl == 1) return abort_file(fp, FR_INT_ERR);
        if(ncl < fs->n_fatent) first = ncl;
        keep_last = fp->clust;
    }
    fp->obj.objsize = fp->fptr;
    fp->flag |= FA_MODIFIED;
    // The entry takes the new size on the disk before the clusters are freed.
    res = store_entry(fs, fp);
    // The window is synced so the entry with the new size reaches the disk before any cluster is
    // freed.
    if(res == FR_OK) res = sync_window(fs);
    if(res == FR_OK && first) {
        FFOBJID obj = was;
        res = remove_chain(&obj, first, keep_last);
        if(res == FR_OK) res = sync_fs(fs);
    }
    // The error stays in fp->err, so later calls on this file fail with it.
    if(res != FR_OK) return abort_file(fp, res);
    return FR_OK;
}
