/*
 * Reads a tar archive sequentially through caller-supplied source operations and reports each
 * entry to a callback. ustar_iterate rewinds and reads one header record at a time. It checks the
 * checksum and parses the fields, then folds in the name and size gathered from any gnu long-name
 * or pax entries just before it. Inside the callback, ustar_read_data draws the entry's data.
 * Afterwards the iteration moves to the next header, by seeking or by reading and discarding.
 * position mirrors the source offset through every read and seek, which is how the next header's
 * place is found. Calls go alloc, open, iterate (any number of times if the source seeks), then
 * close or free.
 */
#include "ustar/ustar.h"

#include <cstring>

#include "ustar/ustar_extended.h"

#include "vora/core/check.h"
#include "vora/core/memmgr.h"

namespace {

// Header field offsets and lengths.
constexpr size_t kNameOffset = 0, kNameLength = 100;
constexpr size_t kModeOffset = 100, kModeLength = 8;
constexpr size_t kSizeOffset = 124, kSizeLength = 12;
constexpr size_t kChecksumOffset = 148, kChecksumLength = 8;
constexpr size_t kTypeOffset = 156;
constexpr size_t kMagicOffset = 257;
constexpr size_t kPrefixOffset = 345, kPrefixLength = 155;
// Old gnu sparse entries: "more map records follow" flags of the header and
// of each such record.
constexpr size_t kSparseExtendedOffset = 482, kSparseRecordExtendedOffset = 504;
constexpr uint8_t kPosixMagic[6] = {'u', 's', 't', 'a', 'r', '\0'};

} // namespace

// in_callback marks the callback's span: only then may data be read, and close and iterate are
// refused during it. record is both the header buffer and the scratch space for skipping.
struct Ustar {
    const UstarSourceOps* ops;
    void* context;
    UstarMode mode;
    bool open;
    bool in_callback;
    uint32_t position; // of the source
    uint32_t data_remaining; // of the current entry
    uint8_t record[USTAR_RECORD_SIZE];
    UstarHeader header;
    UstarExtended extended; // from the long-name and pax entries before this one
};

Ustar* ustar_alloc(void) {
    return static_cast<Ustar*>(vora_malloc(sizeof(Ustar)));
}

void ustar_free(Ustar* tar) {
    vora_check(tar);
    // The close result is dropped here.
    if(tar->open) {
        ustar_close(tar);
    }
    vora_free(tar);
}

void ustar_open(Ustar* tar, const UstarSourceOps* ops, void* context, UstarMode mode) {
    vora_check(tar);
    vora_check(!tar->open);
    vora_check(ops && ops->read);
    tar->ops = ops;
    tar->context = context;
    tar->mode = mode;
    tar->open = true;
    tar->in_callback = false;
    tar->position = 0;
    tar->data_remaining = 0;
}

int32_t ustar_close(Ustar* tar) {
    vora_check(tar);
    vora_check(tar->open);
    vora_check(!tar->in_callback);
    // The archive counts as closed even if the close operation then fails.
    tar->open = false;
    return tar->ops->close ? tar->ops->close(tar->context) : UstarOk;
}

bool ustar_is_open(const Ustar* tar) {
    vora_check(tar);
    return tar->open;
}

UstarMode ustar_get_mode(const Ustar* tar) {
    vora_check(tar);
    vora_check(tar->open);
    return tar->mode;
}

// Reads exactly size bytes; the end of the source first is a truncation.
static int32_t ustar_source_read(Ustar* tar, uint8_t* buffer, size_t size) {
    // Sources may answer fewer bytes than asked, so the loop repeats. A count above the request is
    // treated as a read error.
    while(size > 0) {
        const int32_t count = tar->ops->read(tar->context, buffer, size);
        if(count < 0) {
            return count;
        }
        if(count == 0) {
            return UstarErrorTruncated;
        }
        if(static_cast<size_t>(count) > size) {
            return UstarErrorRead;
        }
        tar->position += static_cast<uint32_t>(count);
        buffer += count;
        size -= static_cast<size_t>(count);
    }
    return UstarOk;
}

// Moves forward to target, by seeking or by reading and discarding.
static int32_t ustar_source_skip_to(Ustar* tar, uint32_t target) {
    // An entry whose data was fully read needs no movement, so a forward-only source skips nothing
    // then.
    if(target == tar->position) {
        return UstarOk;
    }
    if(tar->ops->seek) {
        const int32_t result = tar->ops->seek(tar->context, target);
        if(result < 0) {
            return result;
        }
        tar->position = target;
        return UstarOk;
    }
    // Skipping overwrites record. That is harmless, because the header was already parsed into
    // tar->header.
    while(tar->position < target) {
        const uint32_t left = target - tar->position;
        const size_t piece = left < USTAR_RECORD_SIZE ? left : USTAR_RECORD_SIZE;
        const int32_t result = ustar_source_read(tar, tar->record, piece);
        if(result < 0) {
            return result;
        }
    }
    return UstarOk;
}

static int32_t ustar_source_rewind(Ustar* tar) {
    // At position 0 no seek is needed, so a forward-only source can be iterated once; a second
    // iterate fails with UstarErrorSeek.
    if(tar->position == 0) {
        return UstarOk;
    }
    if(!tar->ops->seek) {
        return UstarErrorSeek;
    }
    const int32_t result = tar->ops->seek(tar->context, 0);
    if(result < 0) {
        return result;
    }
    tar->position = 0;
    return UstarOk;
}

// An octal number, optionally led by spaces and ended by NULs or spaces; an
// empty field is 0. The base-256 form (high bit of the first byte) is refused.
static bool ustar_parse_octal(const uint8_t* field, size_t length, uint64_t* value) {
    if(field[0] & 0x80) {
        return false;
    }
    size_t i = 0;
    while(i < length && field[i] == ' ') {
        i++;
    }
    uint64_t number = 0;
    // For example, "0000644\0" gives 420. An all-space or all-NUL field gives 0.
    while(i < length && field[i] >= '0' && field[i] <= '7') {
        number = number * 8 + static_cast<uint64_t>(field[i] - '0');
        i++;
    }
    // After the digits only spaces and NULs may follow: "12 3" is refused.
    for(; i < length; i++) {
        if(field[i] != ' ' && field[i] != '\0') {
            return false;
        }
    }
    *value = number;
    return true;
}

static bool ustar_record_is_zero(const uint8_t* record) {
    for(size_t i = 0; i < USTAR_RECORD_SIZE; i++) {
        if(record[i]) {
            return false;
        }
    }
    return true;
}

// The sum of the header bytes with the checksum field counted as spaces,
// accepted as unsigned bytes or (as some old writers did) signed ones. One
// pass sums the bytes and counts those at 128 and above, each of which
// counts 256 less when signed; then the field's bytes are swapped for spaces.
static bool ustar_checksum_matches(const uint8_t* record) {
    uint64_t stored = 0;
    if(!ustar_parse_octal(record + kChecksumOffset, kChecksumLength, &stored)) {
        return false;
    }
    uint32_t sum = 0;
    uint32_t high = 0;
    for(size_t i = 0; i < USTAR_RECORD_SIZE; i++) {
        sum += record[i];
        high += record[i] >> 7;
    }
    // Each byte of the field is swapped for a space (32), so the eight together count 256, and
    // their high bits are taken back out of high.
    for(size_t i = kChecksumOffset; i < kChecksumOffset + kChecksumLength; i++) {
        sum += static_cast<uint32_t>(' ') - record[i];
        high -= record[i] >> 7;
    }
    const int64_t unsigned_sum = sum;
    const int64_t signed_sum = unsigned_sum - 256 * static_cast<int64_t>(high);
    return static_cast<int64_t>(stored) == unsigned_sum || static_cast<int64_t>(stored) == signed_sum;
}

static size_t ustar_bounded_length(const uint8_t* field, size_t length) {
    size_t used = 0;
    while(used < length && field[used]) {
        used++;
    }
    return used;
}

static int32_t ustar_parse_header(Ustar* tar) {
    const uint8_t* record = tar->record;
    if(!ustar_checksum_matches(record)) {
        return UstarErrorChecksum;
    }
    uint64_t size = 0;
    uint64_t mode = 0;
    if(!ustar_parse_octal(record + kSizeOffset, kSizeLength, &size) ||
       !ustar_parse_octal(record + kModeOffset, kModeLength, &mode)) {
        return UstarErrorNumber;
    }

    UstarHeader* header = &tar->header;
    // Zeroing leaves name terminated and name_truncated false unless set below.
    std::memset(header, 0, sizeof(*header));
    header->type = static_cast<char>(record[kTypeOffset]);
    const bool extension = header->type == USTAR_TYPE_GNU_LONG_NAME || header->type == USTAR_TYPE_PAX_ENTRY;
    const UstarExtended* extended = &tar->extended;
    // A pax "size" overrides the header field, but not for the extension entries themselves, whose
    // own data size must be used.
    if(!extension && extended->has_size) {
        size = extended->size;
    }
    // An 11-digit octal field can exceed 32 bits, so this check is reachable.
    if(size > UINT32_MAX) {
        return UstarErrorSize;
    }
    header->size = static_cast<uint32_t>(size);
    header->mode = static_cast<uint32_t>(mode & 07777);
    header->sparse = header->type == USTAR_TYPE_GNU_SPARSE || (!extension && extended->sparse);

    if(!extension && extended->has_name) {
        // name_length + 1 copies the terminator too.
        std::memcpy(header->name, extended->name, extended->name_length + 1);
        header->name_truncated = extended->name_truncated;
        return UstarOk;
    }
    size_t used = 0;
    // Only the POSIX magic makes the prefix field part of the name; records with any other magic
    // use the name field alone. 155 + '/' + 100 + NUL fits USTAR_NAME_SIZE.
    if(std::memcmp(record + kMagicOffset, kPosixMagic, sizeof(kPosixMagic)) == 0) {
        const size_t prefix_length = ustar_bounded_length(record + kPrefixOffset, kPrefixLength);
        if(prefix_length > 0) {
            std::memcpy(header->name, record + kPrefixOffset, prefix_length);
            header->name[prefix_length] = '/';
            used = prefix_length + 1;
        }
    }
    // The field need not be terminated: copy at most its 100 bytes.
    const size_t name_length = ustar_bounded_length(record + kNameOffset, kNameLength);
    std::memcpy(header->name + used, record + kNameOffset, name_length);
    return UstarOk;
}

// Reads a gnu long name or pax header's data into the gathered extension
// data; the entry's data is used up afterwards.
static int32_t ustar_read_extension(Ustar* tar) {
    const bool gnu = tar->header.type == USTAR_TYPE_GNU_LONG_NAME;
    if(gnu) {
        ustar_extended_gnu_begin(&tar->extended);
    } else {
        ustar_extended_pax_begin(&tar->extended);
    }
    uint32_t left = tar->header.size;
    while(left > 0) {
        // Only size bytes are read, not the padding. ustar_iterate skips the padding afterwards
        // because it computes next_header from the rounded size.
        const size_t piece = left < USTAR_RECORD_SIZE ? left : USTAR_RECORD_SIZE;
        const int32_t result = ustar_source_read(tar, tar->record, piece);
        if(result < 0) {
            return result;
        }
        if(gnu) {
            ustar_extended_gnu_feed(&tar->extended, tar->record, piece);
        } else {
            ustar_extended_pax_feed(&tar->extended, tar->record, piece);
        }
        left -= static_cast<uint32_t>(piece);
    }
    // A gnu long name cannot fail here; a pax header answers the result of its final parse.
    return gnu ? UstarOk : ustar_extended_pax_end(&tar->extended);
}

int32_t ustar_iterate(Ustar* tar, UstarEntryCallback callback, void* context) {
    vora_check(tar);
    vora_check(callback);
    vora_check(tar->open);
    vora_check(!tar->in_callback);
    if(tar->mode != UstarModeRead) {
        return UstarErrorMode;
    }
    // If the rewind fails, the loop never runs and that error is answered.
    int32_t result = ustar_source_rewind(tar);
    // Clearing drops extension data left over from an earlier, interrupted iteration.
    ustar_extended_clear(&tar->extended);
    uint32_t header_position = 0;
    while(result == UstarOk) {
        result = ustar_source_read(tar, tar->record, USTAR_RECORD_SIZE);
        if(result != UstarOk) {
            break;
        }
        // The first zero record ends the archive; a source that ends before it gives
        // UstarErrorTruncated.
        if(ustar_record_is_zero(tar->record)) {
            break;
        }
        result = ustar_parse_header(tar);
        if(result != UstarOk) {
            break;
        }
        // For example, size 700 gives 2 records, 1024 bytes.
        const uint64_t data_records = (uint64_t{tar->header.size} + USTAR_RECORD_SIZE - 1) / USTAR_RECORD_SIZE;
        uint64_t data_start = uint64_t{header_position} + USTAR_RECORD_SIZE;
        if(tar->header.type == USTAR_TYPE_GNU_SPARSE && tar->record[kSparseExtendedOffset]) {
            // More map records follow the header; the data comes after them.
            do {
                result = ustar_source_read(tar, tar->record, USTAR_RECORD_SIZE);
                data_start += USTAR_RECORD_SIZE;
            } while(result == UstarOk && tar->record[kSparseRecordExtendedOffset] && data_start < UINT32_MAX);
            if(result != UstarOk) {
                break;
            }
        }
        const uint64_t next_header = data_start + USTAR_RECORD_SIZE * data_records;
        // The next header must itself still be addressable.
        if(next_header > UINT32_MAX - USTAR_RECORD_SIZE) {
            result = UstarErrorSize;
            break;
        }
        tar->data_remaining = tar->header.size;
        const char type = tar->header.type;
        if(type == USTAR_TYPE_GNU_LONG_NAME || type == USTAR_TYPE_PAX_ENTRY) {
            result = ustar_read_extension(tar);
            // Extension entries reach the callback with nothing left to read. On a failure the
            // callback is not called.
            tar->data_remaining = 0;
            if(result != UstarOk) {
                break;
            }
        } else {
            // Clearing after the parse means the gathered name and size apply to this one entry
            // only.
            ustar_extended_clear(&tar->extended); // applied to this entry
        }
        tar->in_callback = true;
        result = callback(tar, &tar->header, context);
        tar->in_callback = false;
        tar->data_remaining = 0;
        // Any non-zero callback result, positive ones included, becomes the result of
        // ustar_iterate.
        if(result != 0) {
            break;
        }
        header_position = static_cast<uint32_t>(next_header);
        // Skipping moves past whatever data the callback left unread, plus the padding.
        result = ustar_source_skip_to(tar, header_position);
    }
    return result;
}

int32_t ustar_read_data(Ustar* tar, void* buffer, size_t size) {
    vora_check(tar);
    vora_check(tar->in_callback);
    vora_check(buffer || size == 0);
    if(size > tar->data_remaining) {
        size = tar->data_remaining;
    }
    // Capping at INT32_MAX keeps the answered count representable.
    if(size > INT32_MAX) {
        size = INT32_MAX;
    }
    if(size == 0) {
        return 0;
    }
    const uint32_t start = tar->position;
    const int32_t result = ustar_source_read(tar, static_cast<uint8_t*>(buffer), size);
    // A failed read still used up what it got; the iteration resumes from there.
    tar->data_remaining -= tar->position - start;
    // On success the source read delivered exactly size bytes.
    return result < 0 ? result : static_cast<int32_t>(size);
}

uint32_t ustar_get_data_remaining(const Ustar* tar) {
    vora_check(tar);
    vora_check(tar->in_callback);
    return tar->data_remaining;
}

const char* ustar_error_get_text(int32_t error) {
    // Codes not listed, including positive callback results, answer "unknown error".
    switch(error) {
    case UstarOk:
        return "success";
    case UstarErrorFailure:
        return "failure";
    case UstarErrorRead:
        return "could not read";
    case UstarErrorSeek:
        return "could not seek";
    case UstarErrorTruncated:
        return "archive truncated";
    case UstarErrorChecksum:
        return "bad header checksum";
    case UstarErrorNumber:
        return "bad number in header";
    case UstarErrorSize:
        return "entry too large";
    case UstarErrorMode:
        return "archive not open for reading";
    case UstarErrorExtended:
        return "bad extended header";
    default:
        return "unknown error";
    }
}
