// Letter case of exFAT names: the standard up-case table built in, and a
// volume's own table read at the mount when it differs from it. Names are
// hashed and compared upper-cased by the volume's table.
#include "fatfs/ff_internal.h"

namespace ff {

namespace {

// The standard up-case table as runs of characters that map alike.
constexpr FF_UPRUN kStandard[] = {
    {0x0061, 0xFFE0, 26, 1}, {0x00E0, 0xFFE0, 23, 1}, {0x00F8, 0xFFE0, 7, 1}, {0x00FF, 0x0079, 1, 1},
    {0x0101, 0xFFFF, 24, 2}, {0x0133, 0xFFFF, 3, 2}, {0x013A, 0xFFFF, 8, 2}, {0x014B, 0xFFFF, 23, 2},
    {0x017A, 0xFFFF, 3, 2}, {0x0180, 0x00C3, 1, 1}, {0x0183, 0xFFFF, 2, 2}, {0x0188, 0xFFFF, 1, 1},
    {0x018C, 0xFFFF, 1, 1}, {0x0192, 0xFFFF, 1, 1}, {0x0195, 0x0061, 1, 1}, {0x0199, 0xFFFF, 1, 1},
    {0x019A, 0x00A3, 1, 1}, {0x019E, 0x0082, 1, 1}, {0x01A1, 0xFFFF, 3, 2}, {0x01A8, 0xFFFF, 1, 1},
    {0x01AD, 0xFFFF, 1, 1}, {0x01B0, 0xFFFF, 1, 1}, {0x01B4, 0xFFFF, 2, 2}, {0x01B9, 0xFFFF, 1, 1},
    {0x01BD, 0xFFFF, 1, 1}, {0x01BF, 0x0038, 1, 1}, {0x01C6, 0xFFFE, 1, 1}, {0x01C9, 0xFFFE, 1, 1},
    {0x01CC, 0xFFFE, 1, 1}, {0x01CE, 0xFFFF, 8, 2}, {0x01DD, 0xFFB1, 1, 1}, {0x01DF, 0xFFFF, 9, 2},
    {0x01F3, 0xFFFE, 1, 1}, {0x01F5, 0xFFFF, 1, 1}, {0x01F9, 0xFFFF, 20, 2}, {0x0223, 0xFFFF, 9, 2},
    {0x023A, 0x2A2B, 1, 1}, {0x023C, 0xFFFF, 1, 1}, {0x023E, 0x2A28, 1, 1}, {0x0242, 0xFFFF, 1, 1},
    {0x0247, 0xFFFF, 5, 2}, {0x0253, 0xFF2E, 1, 1}, {0x0254, 0xFF32, 1, 1}, {0x0256, 0xFF33, 2, 1},
    {0x0259, 0xFF36, 1, 1}, {0x025B, 0xFF35, 1, 1}, {0x0260, 0xFF33, 1, 1}, {0x0263, 0xFF31, 1, 1},
    {0x0268, 0xFF2F, 1, 1}, {0x0269, 0xFF2D, 1, 1}, {0x026B, 0x29F7, 1, 1}, {0x026F, 0xFF2D, 1, 1},
    {0x0272, 0xFF2B, 1, 1}, {0x0275, 0xFF2A, 1, 1}, {0x027D, 0x29E7, 1, 1}, {0x0280, 0xFF26, 1, 1},
    {0x0283, 0xFF26, 1, 1}, {0x0288, 0xFF26, 1, 1}, {0x0289, 0xFFBB, 1, 1}, {0x028A, 0xFF27, 2, 1},
    {0x028C, 0xFFB9, 1, 1}, {0x0292, 0xFF25, 1, 1}, {0x037B, 0x0082, 3, 1}, {0x03AC, 0xFFDA, 1, 1},
    {0x03AD, 0xFFDB, 3, 1}, {0x03B1, 0xFFE0, 17, 1}, {0x03C2, 0xFFE1, 1, 1}, {0x03C3, 0xFFE0, 9, 1},
    {0x03CC, 0xFFC0, 1, 1}, {0x03CD, 0xFFC1, 2, 1}, {0x03D9, 0xFFFF, 12, 2}, {0x03F2, 0x0007, 1, 1},
    {0x03F8, 0xFFFF, 1, 1}, {0x03FB, 0xFFFF, 1, 1}, {0x0430, 0xFFE0, 32, 1}, {0x0450, 0xFFB0, 16, 1},
    {0x0461, 0xFFFF, 17, 2}, {0x048B, 0xFFFF, 27, 2}, {0x04C2, 0xFFFF, 7, 2}, {0x04CF, 0xFFF1, 1, 1},
    {0x04D1, 0xFFFF, 34, 2}, {0x0561, 0xFFD0, 38, 1}, {0x1D7D, 0x0EE6, 1, 1}, {0x1E01, 0xFFFF, 75, 2},
    {0x1EA1, 0xFFFF, 45, 2}, {0x1F00, 0x0008, 8, 1}, {0x1F10, 0x0008, 6, 1}, {0x1F20, 0x0008, 8, 1},
    {0x1F30, 0x0008, 8, 1}, {0x1F40, 0x0008, 6, 1}, {0x1F51, 0x0008, 4, 2}, {0x1F60, 0x0008, 8, 1},
    {0x1F70, 0x004A, 2, 1}, {0x1F72, 0x0056, 4, 1}, {0x1F76, 0x0064, 2, 1}, {0x1F78, 0x0080, 2, 1},
    {0x1F7A, 0x0070, 2, 1}, {0x1F7C, 0x007E, 2, 1}, {0x1F80, 0x0008, 8, 1}, {0x1F90, 0x0008, 8, 1},
    {0x1FA0, 0x0008, 8, 1}, {0x1FB0, 0x0008, 2, 1}, {0x1FB3, 0x0009, 1, 1}, {0x1FCC, 0xFFF7, 1, 1},
    {0x1FD0, 0x0008, 2, 1}, {0x1FE0, 0x0008, 2, 1}, {0x1FE5, 0x0007, 1, 1}, {0x1FFC, 0xFFF7, 1, 1},
    {0x214E, 0xFFE4, 1, 1}, {0x2170, 0xFFF0, 16, 1}, {0x2184, 0xFFFF, 1, 1}, {0x24D0, 0xFFE6, 26, 1},
    {0x2C30, 0xFFD0, 47, 1}, {0x2C61, 0xFFFF, 1, 1}, {0x2C68, 0xFFFF, 3, 2}, {0x2C76, 0xFFFF, 1, 1},
    {0x2C81, 0xFFFF, 50, 2}, {0x2D00, 0xE3A0, 38, 1}, {0xFF41, 0xFFE0, 26, 1}
};
constexpr UINT kStandardRuns = sizeof kStandard / sizeof kStandard[0];

// Runs must be sorted by first. The binary search finds the last run starting at or before c, and
// c maps only if its distance from first is a multiple of step within count. delta is added modulo
// 16 bits, so for 'b' (0x62) in {0x61, 0xFFE0, 26, 1} the result wraps to 0x42 'B'.
WCHAR upcase_by(const FF_UPRUN* runs, UINT n, WCHAR c) {
    // The last run that starts at or before c.
    UINT lo = 0;
    UINT hi = n;
    while(lo < hi) {
        const UINT mid = (lo + hi) / 2;
        if(runs[mid].first <= c) lo = mid + 1;
        else hi = mid;
    }
    if(lo == 0) return c;
    const FF_UPRUN& r = runs[lo - 1];
    const UINT at = (UINT)(c - r.first);
    // With step 2, as in {0x0101, 0xFFFF, 24, 2}, 0x0102 is at 1 and stays unchanged, while 0x0103
    // is at 2 and maps to 0x0102.
    if(at % r.step || at / r.step >= r.count) return c;
    return (WCHAR)(c + r.delta);
}

// Adds the mapping c -> u (c above every character added before) to runs;
// false when they are full.
bool add_mapping(FF_UPRUN* runs, UINT* n, WCHAR c, WCHAR u) {
    // Stored as a 16-bit difference, so a mapping downward wraps and upcase_by's addition wraps
    // back.
    const WORD delta = (WORD)(u - c);
    if(*n) {
        FF_UPRUN& r = runs[*n - 1];
        // A run grows only while its delta matches and count stays below 256.
        if(r.delta == delta && r.count < 255) {
            if(r.step == 1 && c == r.first + r.count) {
                r.count++;
                return true;
            }
            // A single mapping followed by one two characters on becomes a step-2 run, e.g.
            // 0x0101→0x0100 then 0x0103→0x0102.
            if(r.count == 1 && c == r.first + 2) {
                r.count = 2;
                r.step = 2;
                return true;
            }
            if(r.step == 2 && c == r.first + 2U * r.count) {
                r.count++;
                return true;
            }
        }
    }
    // No run could be extended, so a new one is started; false when FF_UPCASE_RUNS are in use.
    if(*n == FF_UPCASE_RUNS) return false;
    runs[(*n)++] = {c, delta, 1, 1};
    return true;
}

} // namespace

WCHAR upcase(WCHAR c) {
    return upcase_by(kStandard, kStandardRuns, c);
}

// The volume's own runs when load_upcase kept any, else the built-in table.
WCHAR upcase_name(const FATFS* fs, WCHAR c) {
    return fs->uc_count ? upcase_by(fs->uc_runs, fs->uc_count, c) : upcase(c);
}

// Reads size bytes along the cluster chain through fs->win, checksumming each byte and pairing
// them little-endian into words. Word k maps the k-th character, and 0xFFFF followed by N skips N
// characters that map to themselves. Only characters whose word differs from them become runs.
// uc_count is zeroed first, so every early return leaves the built-in table in use.
FRESULT load_upcase(FATFS* fs, DWORD clst, QWORD size, DWORD checksum) {
    fs->uc_count = 0;
    if(size == 0 || size > 0x30000) return FR_OK; // not a table: the standard one serves
    FFOBJID obj = {};
    obj.fs = fs;
    UINT n = 0;
    bool fits = true;
    DWORD sum = 0;
    DWORD c = 0; // the character the next word maps
    bool skip_next = false; // the next word counts characters that map to themselves
    WORD word = 0;
    for(QWORD done = 0; done < size;) {
        const LBA_t sect = clst2sect(fs, clst);
        // With no sector for the cluster, reading stops with uc_count still 0.
        if(!sect) return FR_OK;
        for(UINT s = 0; s < fs->csize && done < size; s++) {
            FRESULT res = move_window(fs, sect + s);
            if(res != FR_OK) return res;
            for(UINT i = 0; i < FF_SECTOR_SIZE && done < size; i++, done++) {
                const BYTE b = fs->win[i];
                sum = xsum32(b, sum);
                // Even offsets hold the low byte of a word.
                if(!(done & 1)) {
                    word = b;
                    continue;
                }
                word = (WORD)(word | (b << 8));
                if(skip_next) {
                    c += word;
                    skip_next = false;
                } else if(word == 0xFFFF && done + 1 < size) {
                    skip_next = true;
                } else {
                    // Characters above 0xFFFF are not stored; once a run does not fit, fits stays
                    // false and no further runs are added.
                    if(c < 0x10000 && word != c) fits = fits && add_mapping(fs->uc_runs, &n, (WCHAR)c, word);
                    c++;
                }
            }
        }
        // After each cluster's sectors, the FAT gives the next cluster.
        clst = get_fat(&obj, clst);
        if(clst == kDiskError) return FR_DISK_ERR;
    }
    if(sum != checksum || !fits) return FR_OK; // the standard table serves
    // A table that compresses to exactly the built-in runs is not kept, so upcase_name uses
    // kStandard directly; the count check comes first, so memcmp reads only runs that were filled.
    const bool standard = n == kStandardRuns && !memcmp(fs->uc_runs, kStandard, sizeof kStandard);
    fs->uc_count = standard ? 0 : (WORD)n;
    return FR_OK;
}

} // namespace ff
