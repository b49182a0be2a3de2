// Volumes, directories and entries: mount, directory reading, stat, remove,
// make directory, free space and labels.
#include "fatfs/ff_internal.h"

using namespace ff;

// Two parses of the same path happen here: get_ldnumber advances only the copy rp, so path still
// holds its drive prefix when it is handed to mount_volume below. Setting fs_type to 0 on both the
// object leaving the slot and the one entering it means neither carries a volume from before this
// call.
FRESULT f_mount(FATFS* fs, const TCHAR* path, BYTE opt) {
    const TCHAR* rp = path;
    const int vol = get_ldnumber(&rp);
    if(vol < 0) return FR_INVALID_DRIVE;
    FATFS*& slot = volume_slot(vol);
    if(slot) slot->fs_type = 0;
    if(fs) fs->fs_type = 0;
    slot = fs;
    // A null fs only empties the slot. With opt other than 1 the object is registered but not
    // mounted: the other calls here reach the disk through mount_volume, so mounting waits for the
    // first of them.
    if(!fs || opt != 1) return FR_OK;
    FATFS* mounted;
    // The volume object mount_volume returns in mounted is not used; only its result code is.
    return mount_volume(&path, &mounted, 0);
}

FRESULT f_unmount(const TCHAR* path) {
    // Unmounting is registering a null object in the slot the path names.
    return f_mount(nullptr, path, 0);
}

FRESULT f_opendir(DIR* dp, const TCHAR* path) {
    if(!dp) return FR_INVALID_OBJECT;
    FATFS* fs;
    FRESULT res = mount_volume(&path, &fs, 0);
    if(res == FR_OK) {
        dp->obj.fs = fs;
        res = follow_path(dp, path);
        // NS_NONAME means the path named the root, and follow_path has already set dp->obj to the
        // root. Otherwise dp is on the entry that was found, and init_object turns that entry into
        // the object for the directory's own contents.
        if(res == FR_OK && !(dp->fn[NSFLAG] & NS_NONAME)) {
            if(dp->obj.attr & AM_DIR) {
                FFOBJID sub;
                init_object(&sub, dp);
                dp->obj = sub;
            } else {
                res = FR_NO_PATH;
            }
        }
        if(res == FR_OK) {
            dp->obj.id = fs->id;
            // Rewinds to the first entry so that f_readdir starts at the top.
            res = dir_sdi(dp, 0);
        }
        // follow_path returns FR_NO_FILE only when the last segment is missing; a directory that
        // is missing is reported as a missing path.
        if(res == FR_NO_FILE) res = FR_NO_PATH;
    }
    // A failed open leaves dp with no volume, so it does not look open.
    if(res != FR_OK) dp->obj.fs = nullptr;
    return res;
}

FRESULT f_closedir(DIR* dp) {
    FATFS* fs;
    FRESULT res = validate(&dp->obj, &fs);
    if(res == FR_OK) dp->obj.fs = nullptr;
    return res;
}

FRESULT f_readdir(DIR* dp, FILINFO* fno) {
    FATFS* fs;
    FRESULT res = validate(&dp->obj, &fs);
    if(res != FR_OK) return res;
    // A null fno rewinds the directory instead of reading from it.
    if(!fno) return dir_sdi(dp, 0);
    res = dir_read(dp, false);
    // The end of the directory is not an error: dir_read has then set dp->sect to 0, so
    // get_fileinfo returns an empty fname, which is how the caller sees the end.
    if(res == FR_NO_FILE) res = FR_OK;
    if(res != FR_OK) return res;
    get_fileinfo(dp, fno);
    // Steps past the entry just returned. Reaching the end here is also FR_OK; the next call then
    // finds sect 0 and reports the end.
    res = dir_next(dp, false);
    return res == FR_NO_FILE ? FR_OK : res;
}

FRESULT f_stat(const TCHAR* path, FILINFO* fno) {
    FATFS* fs;
    FRESULT res = mount_volume(&path, &fs, 0);
    if(res != FR_OK) return res;
    DIR dj;
    dj.obj.fs = fs;
    res = follow_path(&dj, path);
    if(res != FR_OK) return res;
    // The root has no entry of its own to describe.
    if(dj.fn[NSFLAG] & NS_NONAME) return FR_INVALID_NAME;
    if(fno) {
        // dir_find only compares long names against lfnbuf, and lfnbuf still holds the name as
        // typed. reload_lfn puts the long name as stored on disk into lfnbuf before it is copied
        // into fno.
        res = reload_lfn(&dj);
        if(res != FR_OK) return res;
        get_fileinfo(&dj, fno);
    }
    return FR_OK;
}

FRESULT f_unlink(const TCHAR* path) {
    FATFS* fs;
    FRESULT res = mount_volume(&path, &fs, FA_WRITE);
    if(res != FR_OK) return res;
    DIR dj;
    dj.obj.fs = fs;
    res = follow_path(&dj, path);
    if(res != FR_OK) return res;
    if(dj.fn[NSFLAG] & NS_NONAME) return FR_INVALID_NAME;
    if(dj.obj.attr & AM_RDO) return FR_DENIED;
    FFOBJID obj;
    init_object(&obj, &dj);
    // A directory may be removed only when empty. dir_read skips entries starting with '.', so "."
    // and ".." do not count, and any other entry gives FR_DENIED.
    if(obj.attr & AM_DIR) {
        DIR sdj;
        sdj.obj = obj;
        res = dir_sdi(&sdj, 0);
        if(res == FR_OK) res = dir_read(&sdj, false);
        if(res == FR_OK) return FR_DENIED;
        if(res != FR_NO_FILE) return res;
    }
    res = dir_remove(&dj);
    if((obj.attr & AM_DIR) && fs->free_dir == obj.sclust) fs->free_id = 0; // its clusters may make another folder
    // The entry is gone from the disk before its clusters are freed.
    if(res == FR_OK) res = sync_window(fs);
    // A first cluster of 0 means the object owns no clusters, so there is no chain to free.
    if(res == FR_OK && obj.sclust) res = remove_chain(&obj, obj.sclust, 0);
    if(res == FR_OK) res = sync_fs(fs);
    return res;
}

FRESULT f_mkdir(const TCHAR* path) {
    FATFS* fs;
    FRESULT res = mount_volume(&path, &fs, FA_WRITE);
    if(res != FR_OK) return res;
    DIR dj;
    dj.obj.fs = fs;
    res = follow_path(&dj, path);
    if(res == FR_OK) return FR_EXIST;
    // Only a missing last segment is acceptable. dj.obj is then the parent directory, and dj.fn
    // holds the new name's short form, which dir_register uses.
    if(res != FR_NO_FILE) return res;
    FFOBJID sobj = {};
    sobj.fs = fs;
    // A start cluster of 0 asks create_chain for a new chain. The results 0, 1 and kDiskError mean
    // no free cluster, an inconsistency and a disk error, in that order.
    const DWORD dcl = create_chain(&sobj, 0);
    if(dcl == 0) return FR_DENIED;
    if(dcl == 1) return FR_INT_ERR;
    if(dcl == kDiskError) return FR_DISK_ERR;
    const DWORD tm = get_fattime();
    res = dir_clear(fs, dcl);
    if(res == FR_OK && !is_exfat(fs)) {
        // The "." and ".." entries.
        BYTE* w = fs->win;
        // Builds "." in the first slot; its copy in the second slot gets a second dot and becomes
        // "..".
        memset(w, ' ', 11);
        w[0] = '.';
        w[DIR_Attr] = AM_DIR;
        st_dword(w + DIR_CrtTime, tm);
        st_dword(w + DIR_ModTime, tm);
        st_clust(fs, w, dcl);
        memcpy(w + kDirSize, w, kDirSize);
        w[kDirSize + 1] = '.';
        DWORD pcl = dj.obj.sclust;
        // dj.obj.sclust is the parent's first cluster. On FAT32 a parent that is the root is
        // written into ".." as cluster 0. On FAT12/16 the root's sclust is already 0.
        if(fs->fs_type == FS_FAT32 && pcl == fs->dirbase) pcl = 0;
        st_clust(fs, w + kDirSize, pcl);
        fs->wflag = 1;
    }
    if(res == FR_OK) res = dir_register(&dj);
    if(res == FR_OK) {
        if(is_exfat(fs)) {
            BYTE* dirb = fs->dirbuf;
            dirb[XDIR_Attr] = AM_DIR;
            st_dword(dirb + XDIR_CrtTime, tm);
            st_dword(dirb + XDIR_ModTime, tm);
            // The directory's single cluster is contiguous, so exFAT needs no FAT chain for it,
            // and its size is one whole cluster.
            dirb[XDIR_GenFlags] = kAllocPossible | kNoFatChain;
            st_dword(dirb + XDIR_FstClus, dcl);
            st_qword(dirb + XDIR_FileSize, cluster_bytes(fs));
            st_qword(dirb + XDIR_ValidFileSize, cluster_bytes(fs));
            res = store_xdir(&dj);
        } else {
            // dir_register leaves dj on the new short entry, so that entry gets the times, the
            // cluster and the directory attribute.
            res = move_window(fs, dj.sect);
            if(res == FR_OK) {
                st_dword(dj.dir + DIR_CrtTime, tm);
                st_dword(dj.dir + DIR_ModTime, tm);
                st_clust(fs, dj.dir, dcl);
                dj.dir[DIR_Attr] = AM_DIR;
                fs->wflag = 1;
            }
        }
        if(res == FR_OK) res = sync_fs(fs);
    } else {
        // The cluster goes back to the free pool. Its own result is ignored, so the caller sees
        // the error from registering.
        remove_chain(&sobj, dcl, 0);
    }
    return res;
}

FRESULT f_getfree(const TCHAR* path, DWORD* nclst, FATFS** fatfs) {
    FATFS* fs;
    FRESULT res = mount_volume(&path, &fs, 0);
    if(res != FR_OK) return res;
    // The volume object is handed out even if counting the free clusters then fails.
    if(fatfs) *fatfs = fs;
    // A known free count lies between 0 and n_fatent - 2. For example, with n_fatent 1000, any
    // value above 998 makes count_free scan the FAT.
    if(fs->free_clst > fs->n_fatent - 2) {
        res = count_free(fs);
        if(res != FR_OK) return res;
    }
    if(nclst) *nclst = fs->free_clst;
    return FR_OK;
}

FRESULT f_getlabel(const TCHAR* path, TCHAR* label, DWORD* vsn) {
    FATFS* fs;
    FRESULT res = mount_volume(&path, &fs, 0);
    if(res != FR_OK) return res;
    if(label) {
        DIR dj;
        dj.obj.fs = fs;
        res = follow_path(&dj, "");
        // From the rewound root, dir_read in volume mode stops at the volume label entry.
        // FR_NO_FILE means there is none, and the label becomes empty.
        if(res == FR_OK) res = dir_read(&dj, true);
        label[0] = '\0';
        if(res == FR_OK) {
            if(is_exfat(fs)) {
                WCHAR name[11];
                // On exFAT the second byte counts the label's UTF-16 units, which start at byte 2.
                // The count is capped at 11 so a bad count cannot overrun name.
                UINT nc = dj.dir[1];
                if(nc > 11) nc = 11;
                for(UINT i = 0; i < nc; i++) name[i] = ld_word(dj.dir + 2 + 2 * i);
                if(!utf16_to_utf8(name, nc, label, 34)) label[0] = '\0';
            } else {
                UINT n = 0;
                for(UINT i = 0; i < 11; i++) {
                    const WCHAR wc = oem_to_uni(dj.dir[i]);
                    utf8_put(wc ? wc : '?', label, &n, 34);
                }
                while(n && label[n - 1] == ' ') n--;
                // A FAT label is 11 OEM bytes padded with spaces, and the padding is trimmed.
                // Bytes with no Unicode mapping come out as '?'.
                label[n] = '\0';
            }
        } else if(res == FR_NO_FILE) {
            res = FR_OK;
        }
    }
    if(res == FR_OK && vsn) {
        res = move_window(fs, fs->volbase);
        if(res == FR_OK) {
            // The serial number is read from the boot sector, at an offset that depends on the
            // volume type.
            const UINT at = is_exfat(fs) ? 100 : fs->fs_type == FS_FAT32 ? 67 : 39;
            *vsn = ld_dword(fs->win + at);
        }
    }
    return res;
}

FRESULT f_setlabel(const TCHAR* label) {
    FATFS* fs;
    FRESULT res = mount_volume(&label, &fs, FA_WRITE);
    if(res != FR_OK) return res;
    // The new label: UTF-16 units on exFAT, code page 437 upper case on FAT.
    WCHAR xname[11];
    BYTE name[11];
    memset(name, ' ', sizeof name);
    UINT n = 0;
    while(*label) {
        const DWORD c = utf8_decode(&label);
        // Control characters, DEL, bad UTF-8 and characters beyond the 16-bit range are rejected
        // on both volume types.
        if(c == 0xFFFFFFFF || c < ' ' || c == 0x7F || c >= 0x10000) return FR_INVALID_NAME;
        if(c < 0x80 && strchr("*:<>|\"?/\\", (int)c)) return FR_INVALID_NAME;
        if(is_exfat(fs)) {
            if(n >= 11) return FR_INVALID_NAME;
            xname[n++] = (WCHAR)c;
        } else {
            // On FAT each character is upper-cased and mapped to OEM. A result of 0 means the
            // character has no OEM form.
            const BYTE oc = uni_to_oem(upcase((WCHAR)c));
            if(!oc || (oc < 0x80 && strchr("+.,;=[]", oc)) || n >= 11) return FR_INVALID_NAME;
            name[n++] = oc;
        }
    }
    if(is_exfat(fs)) {
        while(n && xname[n - 1] == ' ') n--;
    } else {
        while(n && name[n - 1] == ' ') n--;
        // A first byte equal to kDeleted would make the label entry read as deleted.
        if(name[0] == kDeleted) return FR_INVALID_NAME;
    }
    fs->free_id = 0; // the label's entry may come or go
    DIR dj;
    dj.obj.fs = fs;
    res = follow_path(&dj, "");
    if(res != FR_OK) return res;
    res = dir_read(&dj, true);
    if(res == FR_NO_FILE) {
        // There is no label and none is wanted, so only sync_fs is left to do.
        if(!n) return sync_fs(fs);
        res = dir_alloc(&dj, 1);
        if(res != FR_OK) return res;
        res = move_window(fs, dj.sect);
        if(res != FR_OK) return res;
        memset(dj.dir, 0, kDirSize);
        if(!is_exfat(fs)) {
            dj.dir[DIR_Attr] = AM_VOL;
            st_dword(dj.dir + DIR_ModTime, get_fattime());
        }
    } else if(res != FR_OK) {
        return res;
    }
    if(is_exfat(fs)) {
        // An empty exFAT label keeps its entry but clears the entry type's high bit, which marks
        // the entry unused.
        dj.dir[0] = n ? ET_VLABEL : (BYTE)(ET_VLABEL & 0x7F);
        dj.dir[1] = (BYTE)n;
        memset(dj.dir + 2, 0, 22);
        for(UINT i = 0; i < n; i++) st_word(dj.dir + 2 + 2 * i, xname[i]);
    } else if(n) {
        memcpy(dj.dir, name, 11);
    } else {
        // An empty FAT label removes the label entry by marking it deleted.
        dj.dir[0] = kDeleted;
    }
    fs->wflag = 1;
    if(!is_exfat(fs)) {
        // The boot sector keeps a copy of the label.
        res = move_window(fs, fs->volbase);
        if(res != FR_OK) return res;
        // The label field sits at 71 on FAT32 and at 43 on other FAT volumes. An empty label is
        // written as "NO NAME" padded to 11 bytes.
        memcpy(fs->win + (fs->fs_type == FS_FAT32 ? 71 : 43), n ? (const void*)name : "NO NAME    ", 11);
        fs->wflag = 1;
        const WORD backup = fs->fs_type == FS_FAT32 ? ld_word(fs->win + 50) : 0;
        // The sector number read at offset 50 is used only when it is nonzero and less than the
        // value read at offset 14.
        if(backup && backup < ld_word(fs->win + 14)) {
            // The main boot sector is written first, and the same buffer is then written to the
            // backup sector.
            res = sync_window(fs);
            if(res != FR_OK) return res;
            if(write_sectors(fs, fs->win, fs->volbase + backup, 1) != FR_OK) return FR_DISK_ERR;
        }
    }
    return sync_fs(fs);
}
