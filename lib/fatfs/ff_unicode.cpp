// Characters: code page 437 for short names, UTF-8 on the interface,
// UTF-16 in long names (letter case: ff_upcase.cpp).
#include "fatfs/ff_internal.h"

namespace ff {

namespace {

// Unicode of the code page 437 bytes 0x80 to 0xFF.
constexpr WCHAR kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

} // namespace

// Bytes below 0x80 are ASCII and map to themselves; the upper half is looked up in the table, so
// 0x80 gives kCp437High[0] = 0x00C7.
WCHAR oem_to_uni(BYTE c) {
    return c < 0x80 ? c : kCp437High[c - 0x80];
}

// Searches all 128 table entries one by one; a character with no code page 437 byte returns 0.
BYTE uni_to_oem(WCHAR c) {
    if(c < 0x80) return (BYTE)c;
    for(UINT i = 0; i < 128; i++) {
        if(kCp437High[i] == c) return (BYTE)(0x80 + i);
    }
    return 0;
}

// Decodes one code point and moves *s past it only on success; a bad lead byte, a bad continuation
// byte, an overlong form, a value above 0x10FFFF or a surrogate returns 0xFFFFFFFF and leaves *s
// where it was. For "é" (C3 A9): c = 0x03, then (0x03 << 6) | 0x29 = 0xE9, which passes the 0x80
// minimum.
DWORD utf8_decode(const char** s) {
    const BYTE* p = (const BYTE*)*s;
    DWORD c = *p++;
    int more = 0;
    if(c >= 0x80) {
        if((c & 0xE0) == 0xC0) {
            c &= 0x1F;
            more = 1;
        } else if((c & 0xF0) == 0xE0) {
            c &= 0x0F;
            more = 2;
        } else if((c & 0xF8) == 0xF0) {
            c &= 0x07;
            more = 3;
        } else {
            return 0xFFFFFFFF;
        }
        // The smallest value each length may carry; C0 80 decodes to 0, below 0x80, and is
        // rejected as overlong.
        const DWORD minimum = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
        while(more--) {
            // A terminating zero byte fails this test, so a sequence cut short at the end of the
            // string stops here.
            if((*p & 0xC0) != 0x80) return 0xFFFFFFFF;
            c = (c << 6) | (*p++ & 0x3F);
        }
        if(c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFFFFFF;
    }
    *s = (const char*)p;
    return c;
}

// Appends c at out + *n and advances *n, refusing when the bytes would leave no room for a
// terminator. With size 4 and *n 1, a 3-byte character gives 4 >= 4 and returns false with *n
// unchanged.
bool utf8_put(DWORD c, char* out, UINT* n, UINT size) {
    char bytes[4];
    UINT len;
    if(c < 0x80) {
        bytes[0] = (char)c;
        len = 1;
    } else if(c < 0x800) {
        bytes[0] = (char)(0xC0 | (c >> 6));
        bytes[1] = (char)(0x80 | (c & 0x3F));
        len = 2;
    } else if(c < 0x10000) {
        bytes[0] = (char)(0xE0 | (c >> 12));
        bytes[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = (char)(0x80 | (c & 0x3F));
        len = 3;
    } else {
        bytes[0] = (char)(0xF0 | (c >> 18));
        bytes[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = (char)(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = (char)(0x80 | (c & 0x3F));
        len = 4;
    }
    if(*n + len >= size) return false;
    memcpy(out + *n, bytes, len);
    *n += len;
    return true;
}

// A high surrogate followed by a low one becomes one code point, e.g. D83D DE00 gives 0x10000 +
// (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner is passed on as it is.
bool utf16_to_utf8(const WCHAR* s, UINT n, char* out, UINT size) {
    UINT len = 0;
    for(UINT i = 0; i < n; i++) {
        DWORD c = s[i];
        if(c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
        }
        if(!utf8_put(c, out, &len, size)) return false;
    }
    // utf8_put's >= check always keeps this byte free.
    out[len] = '\0';
    return true;
}

} // namespace ff
