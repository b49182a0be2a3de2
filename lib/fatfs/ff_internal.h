#pragma once
// Shared pieces of the filesystem layer: byte access, the volume window,
// the FAT and allocation bitmap, directory walking and names.
#include <cstring>

#include "fatfs/diskio.h"
#include "fatfs/ff.h"

namespace ff {

// Directory entry layout (FAT).
inline constexpr UINT kDirSize = 32;
inline constexpr UINT DIR_Name = 0;
inline constexpr UINT DIR_Attr = 11;
inline constexpr UINT DIR_NTres = 12;
inline constexpr UINT DIR_CrtTime = 14;
inline constexpr UINT DIR_LstAccDate = 18;
inline constexpr UINT DIR_FstClusHI = 20;
inline constexpr UINT DIR_ModTime = 22;
inline constexpr UINT DIR_FstClusLO = 26;
inline constexpr UINT DIR_FileSize = 28;
inline constexpr UINT LDIR_Ord = 0;
inline constexpr UINT LDIR_Attr = 11;
inline constexpr UINT LDIR_Type = 12;
inline constexpr UINT LDIR_Chksum = 13;
inline constexpr UINT LDIR_FstClusLO = 26;
inline constexpr BYTE kLastLongEntry = 0x40;
inline constexpr BYTE kDeleted = 0xE5;
inline constexpr BYTE AM_VOL = 0x08;
inline constexpr BYTE AM_LFN = 0x0F;
inline constexpr BYTE AM_MASK = 0x3F;
// NTres bits: the body or the extension is lower case.
inline constexpr BYTE NS_BODY = 0x08;
inline constexpr BYTE NS_EXT = 0x10;

// exFAT entry types and layout.
inline constexpr BYTE ET_BITMAP = 0x81;
inline constexpr BYTE ET_UPCASE = 0x82;
inline constexpr BYTE ET_VLABEL = 0x83;
inline constexpr BYTE ET_FILEDIR = 0x85;
inline constexpr BYTE ET_STREAM = 0xC0;
inline constexpr BYTE ET_FILENAME = 0xC1;
inline constexpr UINT XDIR_NumSec = 1;
inline constexpr UINT XDIR_SetSum = 2;
inline constexpr UINT XDIR_Attr = 4;
inline constexpr UINT XDIR_CrtTime = 8;
inline constexpr UINT XDIR_ModTime = 12;
inline constexpr UINT XDIR_AccTime = 16;
inline constexpr UINT XDIR_CrtTime10 = 20;
inline constexpr UINT XDIR_ModTime10 = 21;
inline constexpr UINT XDIR_CrtTZ = 22;
inline constexpr UINT XDIR_ModTZ = 23;
inline constexpr UINT XDIR_AccTZ = 24;
inline constexpr UINT XDIR_GenFlags = 33;
inline constexpr UINT XDIR_NumName = 35;
inline constexpr UINT XDIR_NameHash = 36;
inline constexpr UINT XDIR_ValidFileSize = 40;
inline constexpr UINT XDIR_FstClus = 52;
inline constexpr UINT XDIR_FileSize = 56;
inline constexpr UINT kNamesPerEntry = 15;
inline constexpr UINT kMaxSetEntries = 19;
// Stream flags: allocation possible, no FAT chain.
inline constexpr BYTE kAllocPossible = 0x01;
inline constexpr BYTE kNoFatChain = 0x02;

// Flags of DIR::fn[11] for the name being searched or created.
inline constexpr BYTE NS_LOSS = 0x01; // the short name lost characters
inline constexpr BYTE NS_LFN = 0x02; // the name needs a long name
inline constexpr BYTE NS_LAST = 0x04; // the last segment of the path
inline constexpr BYTE NS_NOLFN = 0x40; // compare short names only
inline constexpr BYTE NS_NONAME = 0x80; // the path named the root
inline constexpr UINT NSFLAG = 11;

// Internal file flags.
inline constexpr BYTE FA_SEEKEND = 0x20;
inline constexpr BYTE FA_MODIFIED = 0x40;
inline constexpr BYTE FA_DIRTY = 0x80;

inline constexpr DWORD kDiskError = 0xFFFFFFFF;

// FATFS::fsi_flag: the free count changed since the FSInfo sector was
// written; the sector on the disk says "unknown" until the next sync; the
// volume has no FSInfo sector.
inline constexpr BYTE kFsiChanged = 0x01;
inline constexpr BYTE kFsiUnknownOnDisk = 0x02;
inline constexpr BYTE kFsiReclaim = 0x04; // found unknown at the mount: lost clusters to free
inline constexpr BYTE kFsiNone = 0x80;

inline WORD ld_word(const BYTE* p) {
    return (WORD)(p[0] | (p[1] << 8));
}
inline DWORD ld_dword(const BYTE* p) {
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}
inline QWORD ld_qword(const BYTE* p) {
    return (QWORD)ld_dword(p) | ((QWORD)ld_dword(p + 4) << 32);
}
inline void st_word(BYTE* p, WORD v) {
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
}
inline void st_dword(BYTE* p, DWORD v) {
    for(int i = 0; i < 4; i++) p[i] = (BYTE)(v >> (8 * i));
}
inline void st_qword(BYTE* p, QWORD v) {
    st_dword(p, (DWORD)v);
    st_dword(p + 4, (DWORD)(v >> 32));
}

// Text.
// Upper case by the standard exFAT up-case table (FAT names, f_mkfs).
WCHAR upcase(WCHAR c);
// Upper case by the volume's own table (exFAT names).
WCHAR upcase_name(const FATFS* fs, WCHAR c);
// Reads the volume's up-case table (its first cluster, size and checksum);
// a table that is broken or too irregular to hold leaves the standard one.
FRESULT load_upcase(FATFS* fs, DWORD clst, QWORD size, DWORD checksum);
// Code page 437 <-> Unicode; 0 when a character has no counterpart.
WCHAR oem_to_uni(BYTE c);
BYTE uni_to_oem(WCHAR c);
// Decodes one UTF-8 character at *s (advancing it); 0xFFFFFFFF when invalid.
DWORD utf8_decode(const char** s);
// Appends the UTF-8 of code point c at out[*n] if it fits in size - 1 bytes.
bool utf8_put(DWORD c, char* out, UINT* n, UINT size);
// The UTF-16 string of n units as UTF-8; false when it does not fit.
bool utf16_to_utf8(const WCHAR* s, UINT n, char* out, UINT size);

// Volume.
// Frees the FAT32 clusters no entry reaches (after a power cut).
FRESULT reclaim_lost(FATFS* fs);
FRESULT mount_volume(const TCHAR** path, FATFS** rfs, BYTE mode);
FRESULT validate(FFOBJID* obj, FATFS** rfs);
FRESULT sync_window(FATFS* fs);
// Writes fs->fatwin if it changed.
FRESULT flush_fatwin(FATFS* fs);
FRESULT move_window(FATFS* fs, LBA_t sect);
// The FAT or bitmap sector sect in fs->fatwin.
FRESULT move_fatwin(FATFS* fs, LBA_t sect);
// Writes n sectors of the volume's drive; the directory cache forgets what
// it held of them.
FRESULT write_sectors(FATFS* fs, const BYTE* buff, LBA_t sect, UINT n);
// Forgets the windows and the directory cache (a new mount).
void reset_windows(FATFS* fs);
FRESULT sync_fs(FATFS* fs);
LBA_t clst2sect(const FATFS* fs, DWORD clst);
// The entry of clst: the next cluster, 0 free, 1 broken, kDiskError.
DWORD get_fat(FFOBJID* obj, DWORD clst);
FRESULT put_fat(FATFS* fs, DWORD clst, DWORD val);
// Frees the chain from clst; pclst (or 0) becomes the end of the remainder.
FRESULT remove_chain(FFOBJID* obj, DWORD clst, DWORD pclst);
// Adds a cluster after clst (0: starts a chain). Returns the new cluster,
// 0 when the volume is full, 1 when broken, kDiskError.
DWORD create_chain(FFOBJID* obj, DWORD clst);
FRESULT count_free(FATFS* fs);
// Fills a cluster with zeros.
FRESULT dir_clear(FATFS* fs, DWORD clst);

// Directories.
FRESULT dir_sdi(DIR* dp, DWORD ofs);
// Next entry; with stretch the directory grows. FR_NO_FILE at the end.
FRESULT dir_next(DIR* dp, bool stretch);
FRESULT dir_read(DIR* dp, bool vol);
FRESULT dir_find(DIR* dp);
FRESULT dir_register(DIR* dp);
FRESULT dir_remove(DIR* dp);
FRESULT dir_alloc(DIR* dp, UINT n);
FRESULT follow_path(DIR* dp, const TCHAR* path);
void get_fileinfo(DIR* dp, FILINFO* fno);
// After a find: the found entry's own long name into lfnbuf (FAT).
FRESULT reload_lfn(DIR* dp);
DWORD ld_clust(const FATFS* fs, const BYTE* dir);
void st_clust(const FATFS* fs, BYTE* dir, DWORD cl);
// The object the found entry describes (its first cluster, size, flags).
void init_object(FFOBJID* obj, DIR* dp);
// exFAT entry sets in fs->dirbuf.
FRESULT load_xdir(DIR* dp);
FRESULT store_xdir(DIR* dp);
FRESULT load_obj_xdir(DIR* dp, const FFOBJID* obj);
void create_xdir(const FATFS* fs, BYTE* dirb, const WCHAR* lfn);
WORD xdir_sum(const BYTE* dirb);
WORD xname_sum(const FATFS* fs, const WCHAR* name);
DWORD xsum32(BYTE dat, DWORD sum);
// Opens the directory that holds obj's entry.
void open_parent(DIR* dp, const FFOBJID* obj);

} // namespace ff

namespace ff {
// The volume number a path starts with (advancing past "n:"), 0 without one,
// -1 for a number that is not a volume.
int get_ldnumber(const TCHAR** path);
FATFS*& volume_slot(int vol);
// exFAT allocation bitmap: sets or clears ncl bits from clst.
FRESULT change_bitmap(FATFS* fs, DWORD clst, DWORD ncl, bool on);
inline bool is_exfat(const FATFS* fs) {
    return fs->fs_type == FS_EXFAT;
}
inline DWORD cluster_bytes(const FATFS* fs) {
    return (DWORD)fs->csize * FF_SECTOR_SIZE;
}
} // namespace ff
