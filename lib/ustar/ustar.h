#pragma once
// Reader of tar archives in the POSIX ustar layout (also what GNU tar and
// Python's tarfile write in their gnu and pax formats): 512-byte records, a
// header record per entry followed by its data rounded up to whole records,
// and an all-zero record at the end.
//
// The bytes come through a table of source operations, so the archive may be
// a file or the output of a decompressor. A source that cannot seek only
// reads forward: the reader then skips data by reading and discarding it.
//
// Entries other than files and directories (links, devices, the gnu
// long-name entries 'L' and 'K', the pax headers 'x' and 'g') are reported
// with their own type byte. Two of them also change the entry that follows:
// a gnu long name ('L') gives it its full name, and a pax extended header
// ('x') its "path" and "size" records (and "GNU.sparse.name" for a sparse
// file, which is then marked sparse). The extension records of an old gnu
// sparse entry ('S') are consumed before it is reported. The reader consumes their data itself
// before it reports them.
#include <cstddef>
#include <cstdint>

typedef struct Ustar Ustar;

#define USTAR_RECORD_SIZE 512U
// Longest name kept, terminator included: room for prefix (155) + '/' +
// name (100) and for long names of gnu and pax archives.
#define USTAR_NAME_SIZE 512U

typedef enum : int32_t {
    UstarOk = 0,
    UstarErrorFailure = -1, // the source reported a failure of its own
    UstarErrorRead = -2, // a source read failed
    UstarErrorSeek = -3, // a source seek failed, or a rewind of a forward-only source
    UstarErrorTruncated = -4, // the source ended inside a record or before the end record
    UstarErrorChecksum = -5, // header checksum mismatch
    UstarErrorNumber = -6, // a numeric header field is not octal (base-256 is refused)
    UstarErrorSize = -7, // an entry reaches past the largest supported position
    UstarErrorMode = -8, // the archive is not open for reading
    UstarErrorExtended = -9, // a pax extended header is malformed
} UstarError;

typedef enum : uint8_t {
    UstarModeRead,
    UstarModeWrite, // the source is only held and closed; nothing is read
} UstarMode;

// Type bytes of the header (a file may also carry the byte 0).
#define USTAR_TYPE_FILE '0'
#define USTAR_TYPE_FILE_OLD '\0'
#define USTAR_TYPE_HARD_LINK '1'
#define USTAR_TYPE_SYMLINK '2'
#define USTAR_TYPE_DIRECTORY '5'
#define USTAR_TYPE_CONTIGUOUS '7'
#define USTAR_TYPE_GNU_SPARSE 'S'
#define USTAR_TYPE_GNU_LONG_NAME 'L'
#define USTAR_TYPE_GNU_LONG_LINK 'K'
#define USTAR_TYPE_PAX_ENTRY 'x'
#define USTAR_TYPE_PAX_GLOBAL 'g'

typedef struct {
    // The name field (up to 100 bytes, NUL-terminated or not), preceded by the
    // prefix field and a '/' when the ustar prefix is present; or the long
    // name a gnu or pax entry gave. Always NUL-terminated here.
    char name[USTAR_NAME_SIZE];
    // The long name did not fit: name holds only its first bytes.
    bool name_truncated;
    // The data is a GNU sparse file in packed form (a type 'S' entry, or
    // GNU.sparse records in its pax header): holes and map are not undone.
    bool sparse;
    uint32_t size; // bytes of data
    uint32_t mode; // permission bits
    char type; // type byte as stored
} UstarHeader;

// Source operations. Positions are byte offsets from the start of the archive.
typedef struct {
    // Up to size bytes into buffer: the count read (0 at the end of the
    // source) or a negative UstarError.
    int32_t (*read)(void* context, void* buffer, size_t size);
    // Moves to position: UstarOk or a negative UstarError. May be null for a
    // forward-only source.
    int32_t (*seek)(void* context, uint32_t position);
    // Releases the source: UstarOk or a negative UstarError. May be null.
    int32_t (*close)(void* context);
} UstarSourceOps;

// Called for every entry; the entry's data may be read with ustar_read_data
// inside the call. A result other than 0 stops the iteration with that result.
typedef int32_t (*UstarEntryCallback)(Ustar* tar, const UstarHeader* header, void* context);

Ustar* ustar_alloc(void);
// Closes the archive if it is still open.
void ustar_free(Ustar* tar);

// The source is at position 0. ops must live as long as the archive is open.
void ustar_open(Ustar* tar, const UstarSourceOps* ops, void* context, UstarMode mode);
// Calls the source's close operation and answers its result.
int32_t ustar_close(Ustar* tar);
bool ustar_is_open(const Ustar* tar);
UstarMode ustar_get_mode(const Ustar* tar);

// Rewinds to the start and calls the callback for each entry until the end
// record (UstarOk), an error, or a callback result other than 0.
int32_t ustar_iterate(Ustar* tar, UstarEntryCallback callback, void* context);

// Within the callback: reads up to size bytes of the current entry's data;
// answers the count (0 once it is exhausted) or a negative UstarError. A
// source that ends before the entry's data does is UstarErrorTruncated.
int32_t ustar_read_data(Ustar* tar, void* buffer, size_t size);
// Within the callback: bytes of the current entry's data not yet read.
uint32_t ustar_get_data_remaining(const Ustar* tar);

const char* ustar_error_get_text(int32_t error);
