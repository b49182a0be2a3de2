#pragma once
// Our FAT filesystem layer: FAT12, FAT16, FAT32 and exFAT volumes on 512-byte
// sectors, with long names (UTF-8 in paths and results, code page 437 in the
// short names), two volumes mapped to partitions of the drives through
// VolToPart, formatting and partitioning.
//
// Paths are absolute. A path may start with a volume number and a colon
// ("1:/dir/file"); without one it names volume 0. Repeated separators are
// taken as one, "." and ".." are not names. Letter case is ignored when names
// are compared and kept when they are created.
//
// No call allocates memory: the sector buffers and the name work areas live
// in the FATFS, FIL and DIR objects the caller provides. The layer has no
// locking; one thread uses it.
#include <cstddef>
#include <cstdint>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef unsigned int UINT;
typedef uint16_t WCHAR;
typedef char TCHAR;
typedef uint64_t FSIZE_t;
typedef uint32_t LBA_t;

#define FF_VOLUMES 2
#define FF_SECTOR_SIZE 512U
// Longest long name in UTF-16 units; longest result name in UTF-8 bytes.
#define FF_MAX_LFN 255
#define FF_LFN_BUF 255
#define FF_SFN_BUF 12
// The first partition that f_fdisk makes starts at this sector.
#define FF_PART_START 2048U
// Directory sectors a volume keeps besides its window, so that the lookups
// and entry searches of one folder after another read the card once.
#define FF_DIR_CACHE 32

typedef enum {
    FR_OK = 0,
    FR_DISK_ERR, // the disk layer failed
    FR_INT_ERR, // a structure of the volume is broken
    FR_NOT_READY, // the drive does not work
    FR_NO_FILE,
    FR_NO_PATH,
    FR_INVALID_NAME,
    FR_DENIED, // full volume or directory, read-only or non-empty object
    FR_EXIST,
    FR_INVALID_OBJECT,
    FR_WRITE_PROTECTED,
    FR_INVALID_DRIVE,
    FR_NOT_ENABLED, // the volume has no FATFS object
    FR_NO_FILESYSTEM,
    FR_MKFS_ABORTED,
    FR_TIMEOUT,
    FR_LOCKED,
    FR_NOT_ENOUGH_CORE,
    FR_TOO_MANY_OPEN_FILES,
    FR_INVALID_PARAMETER,
} FRESULT;

// Filesystem types.
#define FS_FAT12 1
#define FS_FAT16 2
#define FS_FAT32 3
#define FS_EXFAT 4

// Open modes.
#define FA_READ 0x01
#define FA_WRITE 0x02
#define FA_OPEN_EXISTING 0x00
#define FA_CREATE_NEW 0x04
#define FA_CREATE_ALWAYS 0x08
#define FA_OPEN_ALWAYS 0x10
#define FA_OPEN_APPEND 0x30

// Attributes.
#define AM_RDO 0x01
#define AM_HID 0x02
#define AM_SYS 0x04
#define AM_DIR 0x10
#define AM_ARC 0x20

// Format options of f_mkfs.
#define FM_FAT 0x01
#define FM_FAT32 0x02
#define FM_EXFAT 0x04
#define FM_ANY 0x07
#define FM_SFD 0x08

typedef struct {
    BYTE pd; // physical drive
    BYTE pt; // partition 1 to 4; 0 finds the volume itself
} PARTITION;

// Volume-to-partition table, defined by the application.
extern PARTITION VolToPart[FF_VOLUMES];

typedef struct FATFS FATFS;

// An object of the volume: a file or a directory.
typedef struct {
    FATFS* fs;
    WORD id; // mount id of fs when the object was made
    BYTE attr;
    BYTE stat; // exFAT: 2 = contiguous without FAT chain, 0 = chained
    BYTE grown; // exFAT directory: it got a new cluster, its entry needs the new size
    DWORD sclust; // first cluster, 0 for none (or the FAT12/16 root)
    FSIZE_t objsize;
    // Where the object's own entry is (for updates): the containing
    // directory's first cluster, its chaining and size, and the entry's
    // byte offset in it.
    DWORD c_scl;
    DWORD c_size;
    BYTE c_stat;
    DWORD c_ofs;
} FFOBJID;

// A run of an exFAT up-case table: `count` characters from `first`, `step`
// apart, each upper-cased by adding `delta` (modulo 65536).
typedef struct {
    WORD first;
    WORD delta;
    BYTE count;
    BYTE step;
} FF_UPRUN;
#define FF_UPCASE_RUNS 160

struct FATFS {
    BYTE fs_type; // 0: not mounted
    BYTE pdrv;
    BYTE ldrv;
    BYTE n_fats;
    BYTE wflag; // win is dirty
    BYTE fsi_flag; // the FAT32 FSInfo sector's state (kFsi* in ff_internal.h)
    WORD id;
    WORD n_rootdir; // FAT12/16 root entries
    DWORD csize; // sectors per cluster (65536 in an exFAT volume of 32 MiB clusters)
    DWORD last_clst; // last allocated cluster (search hint)
    DWORD free_clst; // free clusters, 0xFFFFFFFF when unknown
    DWORD n_fatent; // clusters + 2
    DWORD fsize; // sectors per FAT
    LBA_t volbase;
    LBA_t fatbase;
    LBA_t dirbase; // root: sector (FAT12/16) or cluster (FAT32, exFAT)
    LBA_t database;
    LBA_t bitbase; // exFAT allocation bitmap
    LBA_t winsect;
    // The FAT and allocation bitmap have a window of their own, so that
    // allocating does not push the directory sector out of win.
    BYTE fatflag; // fatwin is dirty
    LBA_t fatsect;
    // Directory sectors read before (dc_sect all ones: a free slot), with the time
    // of their last use; the least recently used one makes room.
    DWORD dc_clock;
    LBA_t dc_sect[FF_DIR_CACHE];
    DWORD dc_used[FF_DIR_CACHE];
    WCHAR lfnbuf[FF_MAX_LFN + 1]; // the name being worked on
    BYTE dirbuf[19 * 32]; // one exFAT entry set
    // The folder that took new entries last, and a place in it before which
    // no run of free_run free entries lies within a sector: new sets of at
    // least that many entries there are looked for from it. free_id is the
    // mount id the hint belongs to (0: none).
    WORD free_id;
    BYTE free_run;
    DWORD free_dir; // the folder's first cluster
    DWORD free_ofs;
    // exFAT: the volume's up-case table when it differs from the standard
    // one (uc_count 0: the standard table, built in).
    WORD uc_count;
    FF_UPRUN uc_runs[FF_UPCASE_RUNS];
    BYTE win[FF_SECTOR_SIZE];
    BYTE fatwin[FF_SECTOR_SIZE];
    BYTE dc_buf[FF_DIR_CACHE][FF_SECTOR_SIZE];
};

typedef struct {
    FFOBJID obj;
    BYTE flag;
    BYTE err; // the error that stopped the file
    FSIZE_t fptr;
    DWORD clust; // cluster of fptr
    LBA_t sect; // sector held in buf
    LBA_t dir_sect; // FAT: sector and place of the entry
    WORD dir_ofs;
    BYTE buf[FF_SECTOR_SIZE];
} FIL;

typedef struct {
    FFOBJID obj;
    DWORD dptr; // byte offset of the current entry
    DWORD clust;
    LBA_t sect;
    BYTE* dir; // the current entry in the window
    BYTE fn[12]; // short name being searched, and flags
    DWORD blk_ofs; // offset of the first entry of the current set, 0xFFFFFFFF for none
} DIR;

typedef struct {
    FSIZE_t fsize;
    WORD fdate;
    WORD ftime;
    BYTE fattrib;
    TCHAR altname[FF_SFN_BUF + 1];
    TCHAR fname[FF_LFN_BUF + 1];
} FILINFO;

typedef struct {
    BYTE fmt; // FM_ flags
    BYTE n_fat; // 0: 1
    UINT align; // 0: the disk's block size
    UINT n_root; // 0: 512
    DWORD au_size; // bytes per cluster, 0: by volume size
} MKFS_PARM;

FRESULT f_mount(FATFS* fs, const TCHAR* path, BYTE opt);
FRESULT f_unmount(const TCHAR* path);
FRESULT f_open(FIL* fp, const TCHAR* path, BYTE mode);
FRESULT f_close(FIL* fp);
FRESULT f_read(FIL* fp, void* buff, UINT btr, UINT* br);
FRESULT f_write(FIL* fp, const void* buff, UINT btw, UINT* bw);
FRESULT f_lseek(FIL* fp, FSIZE_t ofs);
FRESULT f_truncate(FIL* fp);
FRESULT f_sync(FIL* fp);
FRESULT f_opendir(DIR* dp, const TCHAR* path);
FRESULT f_closedir(DIR* dp);
FRESULT f_readdir(DIR* dp, FILINFO* fno);
FRESULT f_stat(const TCHAR* path, FILINFO* fno);
FRESULT f_unlink(const TCHAR* path);
FRESULT f_mkdir(const TCHAR* path);
FRESULT f_getfree(const TCHAR* path, DWORD* nclst, FATFS** fatfs);
FRESULT f_getlabel(const TCHAR* path, TCHAR* label, DWORD* vsn);
FRESULT f_setlabel(const TCHAR* label);
FRESULT f_mkfs(const TCHAR* path, const MKFS_PARM* opt, void* work, UINT len);
FRESULT f_fdisk(BYTE pdrv, const LBA_t ptbl[], void* work);

#define f_tell(fp) ((fp)->fptr)
#define f_size(fp) ((fp)->obj.objsize)
#define f_eof(fp) ((fp)->fptr == (fp)->obj.objsize)
#define f_rewind(fp) f_lseek((fp), 0)
#define f_rewinddir(dp) f_readdir((dp), 0)

// The time stamp of new and changed entries, in the FAT layout: bits 31-25
// years since 1980, 24-21 month, 20-16 day, 15-11 hour, 10-5 minute, 4-0
// seconds / 2. Provided by the application.
DWORD get_fattime(void);
