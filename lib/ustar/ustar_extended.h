#pragma once
// What a gnu long-name entry or a pax extended header says about the entry
// that follows, gathered from their data piece by piece.
#include <cstddef>
#include <cstdint>

#include "ustar/ustar.h"

typedef enum : uint8_t {
    UstarPaxStateLength, // decimal length of the record
    UstarPaxStateKey, // up to '='
    UstarPaxStateValue, // up to the record's last byte, a line feed
    UstarPaxStateBad, // malformed: the rest is ignored
} UstarPaxState;

typedef enum : uint8_t {
    UstarPaxKeyOther,
    UstarPaxKeyPath,
    UstarPaxKeySize,
    UstarPaxKeySparseName, // GNU.sparse.name: the real name of a sparse file
} UstarPaxKey;

typedef struct {
    // Applied to the next entry, then cleared.
    char name[USTAR_NAME_SIZE];
    size_t name_length;
    bool has_name;
    bool name_truncated;
    bool has_size;
    uint64_t size;
    // A GNU.sparse.* record was met: the entry's data is a packed sparse
    // file, not the file itself.
    bool sparse;

    // Parser of the current extended header.
    bool gnu_name_done; // the gnu long name's terminator was met
    UstarPaxState pax_state;
    UstarPaxKey pax_key;
    uint32_t record_length;
    uint32_t record_used;
    char key[16]; // the first bytes of the key; key_length counts them all (capped)
    uint8_t key_length;
    uint64_t number;
    bool number_digits;
} UstarExtended;

// Forgets everything gathered (after it was applied to an entry).
void ustar_extended_clear(UstarExtended* extended);

// A gnu long name ('L') follows: its data, up to a NUL, is the next name.
void ustar_extended_gnu_begin(UstarExtended* extended);
void ustar_extended_gnu_feed(UstarExtended* extended, const uint8_t* data, size_t size);

// A pax extended header ('x') follows: records "<length> <key>=<value>\n".
void ustar_extended_pax_begin(UstarExtended* extended);
void ustar_extended_pax_feed(UstarExtended* extended, const uint8_t* data, size_t size);
// UstarOk, or UstarErrorExtended when the records were malformed or cut.
int32_t ustar_extended_pax_end(UstarExtended* extended);
