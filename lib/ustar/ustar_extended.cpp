/*
 * Parses the data of a gnu long-name entry and of a pax extended header into one UstarExtended, a
 * byte at a time, so the data may arrive in pieces of any size. The gnu path keeps the bytes up to
 * the first NUL as the name. The pax path runs a per-byte state machine over "<length>
 * <key>=<value>\n" records, keeps only path, GNU.sparse.name and size values, and marks the entry
 * sparse on any GNU.sparse.* key. The begin calls reset only parser state, so the gathered name
 * and size last until ustar_extended_clear.
 */
#include "ustar/ustar_extended.h"

#include <cstring>

namespace {

// Digits stop being accepted once the record length has reached this value; a further digit makes
// the header bad.
constexpr uint32_t kMaxRecordLength = 1U << 30;

// Called each time a name value begins, so a later path or GNU.sparse.name record replaces an
// earlier name instead of extending it.
void name_restart(UstarExtended* extended) {
    extended->name_length = 0;
    extended->name[0] = '\0';
    extended->has_name = true;
    extended->name_truncated = false;
}

void name_append(UstarExtended* extended, uint8_t byte) {
    // One byte is kept for the terminator, so a buffer of N bytes holds at most N - 1 characters;
    // extra bytes only set name_truncated.
    if(extended->name_length + 1 < sizeof(extended->name)) {
        extended->name[extended->name_length++] = static_cast<char>(byte);
        extended->name[extended->name_length] = '\0';
    } else {
        extended->name_truncated = true;
    }
}

bool key_is(const UstarExtended* extended, const char* key) {
    const size_t length = std::strlen(key);
    // An over-long key has key_length sizeof(key) + 1, which is 17, so it matches none of the
    // known keys.
    return extended->key_length == length && std::memcmp(extended->key, key, length) == 0;
}

UstarPaxKey pax_key_of(UstarExtended* extended) {
    constexpr char kSparsePrefix[] = "GNU.sparse.";
    constexpr size_t kSparsePrefixLength = sizeof(kSparsePrefix) - 1;
    // Tested on the kept first bytes, so a key longer than the key buffer still marks the entry
    // sparse.
    if(extended->key_length >= kSparsePrefixLength &&
       std::memcmp(extended->key, kSparsePrefix, kSparsePrefixLength) == 0) {
        extended->sparse = true;
    }
    if(key_is(extended, "path")) return UstarPaxKeyPath;
    if(key_is(extended, "size")) return UstarPaxKeySize;
    if(key_is(extended, "GNU.sparse.name")) return UstarPaxKeySparseName;
    return UstarPaxKeyOther;
}

// A record is complete: keep what it says.
void pax_record_end(UstarExtended* extended) {
    // A path or GNU.sparse.name record with an empty value, such as "8 path=\n", leaves
    // name_length 0 and so withdraws the name.
    const bool names = extended->pax_key == UstarPaxKeyPath || extended->pax_key == UstarPaxKeySparseName;
    if(names && extended->name_length == 0) {
        extended->has_name = false; // an empty value withdraws the name
    }
    if(extended->pax_key == UstarPaxKeySize) {
        // A "size=" record with no digits leaves has_size false.
        extended->has_size = extended->number_digits;
        extended->size = extended->number;
    }
    extended->pax_state = UstarPaxStateLength;
    extended->record_length = 0;
    extended->record_used = 0;
}

void pax_byte(UstarExtended* extended, uint8_t byte) {
    // record_used counts every byte of the record, its length digits included, so it compares
    // directly with the length field: in "11 path=ab\n" the line feed is byte 11.
    extended->record_used++;
    switch(extended->pax_state) {
    case UstarPaxStateLength:
        if(byte >= '0' && byte <= '9' && extended->record_length < kMaxRecordLength) {
            extended->record_length = extended->record_length * 10 + (byte - '0');
        } else if(byte == ' ' && extended->record_length > extended->record_used) {
            extended->pax_state = UstarPaxStateKey;
            extended->key_length = 0;
            extended->pax_key = UstarPaxKeyOther;
        } else {
            extended->pax_state = UstarPaxStateBad;
        }
        break;
    case UstarPaxStateKey:
        // Reaching the record's last byte, a line feed or a NUL before any '=' makes the header
        // bad.
        if(extended->record_used >= extended->record_length || byte == '\n' || byte == '\0') {
            extended->pax_state = UstarPaxStateBad;
        } else if(byte == '=') {
            extended->pax_key = pax_key_of(extended);
            extended->pax_state = UstarPaxStateValue;
            extended->number = 0;
            extended->number_digits = false;
            if(extended->pax_key == UstarPaxKeyPath || extended->pax_key == UstarPaxKeySparseName) {
                name_restart(extended);
            }
        } else if(extended->key_length < sizeof(extended->key)) {
            extended->key[extended->key_length++] = static_cast<char>(byte);
        } else {
            extended->key_length = sizeof(extended->key) + 1; // too long for a key we know; its start is kept
        }
        break;
    case UstarPaxStateValue:
        // The byte at the declared length must be the line feed: in "11 path=ab\n" bytes 9 and 10
        // are the value and byte 11 ends the record.
        if(extended->record_used == extended->record_length) {
            if(byte == '\n') {
                pax_record_end(extended);
            } else {
                extended->pax_state = UstarPaxStateBad;
            }
        } else if(extended->pax_key == UstarPaxKeyPath || extended->pax_key == UstarPaxKeySparseName) {
            if(byte == '\0') {
                extended->pax_state = UstarPaxStateBad;
            } else {
                name_append(extended, byte);
            }
        } else if(extended->pax_key == UstarPaxKeySize) {
            // The bound keeps number * 10 + 9 within uint64_t; any non-digit, a space or sign
            // included, makes the header bad.
            if(byte < '0' || byte > '9' || extended->number > (UINT64_MAX - 9) / 10) {
                extended->pax_state = UstarPaxStateBad;
            } else {
                extended->number = extended->number * 10 + (byte - '0');
                extended->number_digits = true;
            }
        }
        // Value bytes of other keys reach this point unread; only their final line feed is
        // checked.
        break;
    case UstarPaxStateBad:
        break;
    }
}

} // namespace

void ustar_extended_clear(UstarExtended* extended) {
    // Zero is UstarPaxStateLength and UstarPaxKeyOther, so a cleared record is ready for either
    // begin call.
    std::memset(extended, 0, sizeof(*extended));
}

void ustar_extended_gnu_begin(UstarExtended* extended) {
    name_restart(extended);
    extended->gnu_name_done = false;
}

void ustar_extended_gnu_feed(UstarExtended* extended, const uint8_t* data, size_t size) {
    // Bytes after the terminator, in this piece or in later ones, are ignored; with no NUL at all,
    // every byte goes to the name.
    for(size_t i = 0; i < size && !extended->gnu_name_done; i++) {
        if(data[i] == '\0') {
            extended->gnu_name_done = true;
        } else {
            name_append(extended, data[i]);
        }
    }
}

void ustar_extended_pax_begin(UstarExtended* extended) {
    // The gathered name, size and sparse mark are left alone, so a gnu long name and a pax header
    // in front of one entry add up.
    extended->pax_state = UstarPaxStateLength;
    extended->record_length = 0;
    extended->record_used = 0;
}

void ustar_extended_pax_feed(UstarExtended* extended, const uint8_t* data, size_t size) {
    // Once the header is bad, the rest of the data is skipped.
    for(size_t i = 0; i < size && extended->pax_state != UstarPaxStateBad; i++) {
        pax_byte(extended, data[i]);
    }
}

int32_t ustar_extended_pax_end(UstarExtended* extended) {
    // True only between records: feeding nothing also counts as whole, while a record cut
    // anywhere, or any bad byte, fails.
    const bool whole = extended->pax_state == UstarPaxStateLength && extended->record_used == 0;
    return whole ? UstarOk : UstarErrorExtended;
}
