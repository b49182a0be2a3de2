#include "toolbox/update_lib/resources/resource_manifest.h"

#include <cstring>

#include "services/storage/storage.h"
#include "toolbox/hex.h"
#include "toolbox/stream/buffered_file_stream.h"
#include "toolbox/stream/stream.h"
#include "toolbox/strint.h"
#include "vora/core/check.h"
#include "vora/core/memmgr.h"

struct ResourceManifestReader {
    Storage* storage;
    Stream* stream;
    VoraString* linebuf;
    ResourceManifestEntry entry;
    // Where the line of the entry last returned starts (the end of the file
    // once the forward reading has run out); the backward reading goes on
    // from here.
    size_t last_start;
};

namespace {

constexpr size_t kHashDigits = 32;
// No path on the card is longer than 4096 bytes; a line may add its kind, a
// hash, a size and some blanks to that. A longer line names nothing that can
// exist and is skipped as malformed, without being held in memory.
constexpr size_t kLineMax = 4096 + 64;
constexpr size_t kReadPiece = 32;

typedef enum {
    LineEntry, // the line gave an entry
    LineSkipped, // nothing on this line
    LineStop, // the reading ends here
} LineResult;

void entry_clear(ResourceManifestEntry* entry) {
    entry->type = ResourceManifestEntryTypeUnknown;
    vora_string_reset(entry->name);
    entry->size = 0;
    std::memset(entry->hash, 0, sizeof(entry->hash));
}

LineResult parse_file_line(const char* text, ResourceManifestEntry* entry) {
    const char* colon = std::strchr(text, ':');
    if(!colon || (size_t)(colon - text) != kHashDigits) return LineSkipped;
    char digits[kHashDigits + 1];
    std::memcpy(digits, text, kHashDigits);
    digits[kHashDigits] = '\0';
    uint8_t hash[16] = {};
    hex_chars_to_uint8(digits, hash);

    uint32_t size = 0;
    if(strint_to_uint32(colon + 1, nullptr, &size, 10) != StrintParseNoError) return LineStop;
    const char* path_colon = std::strchr(colon + 1, ':');
    entry->type = ResourceManifestEntryTypeFile;
    entry->size = size;
    std::memcpy(entry->hash, hash, sizeof(hash));
    vora_string_set_str(entry->name, path_colon ? path_colon + 1 : "");
    return LineEntry;
}

// The next line into `line` (carriage returns dropped, the line feed kept);
// the stream is left after its line feed. A line longer than kLineMax is
// read to its end but kept empty, with `too_long` set. False when nothing
// was left.
bool read_line(Stream* stream, VoraString* line, bool* too_long) {
    vora_string_reset(line);
    *too_long = false;
    size_t length = 0;
    uint8_t piece[kReadPiece];
    while(true) {
        const size_t count = stream_read(stream, piece, sizeof(piece));
        if(count == 0) return length > 0;
        for(size_t i = 0; i < count; i++) {
            length++;
            if(piece[i] == '\n') {
                const int32_t back = -(int32_t)(count - i - 1);
                if(back != 0 && !stream_seek(stream, back, StreamOffsetFromCurrent)) return true;
                if(!*too_long) vora_string_push_back(line, '\n');
                return true;
            }
            if(length > kLineMax && !*too_long) {
                *too_long = true;
                vora_string_reset(line);
            }
            if(!*too_long && piece[i] != '\r') vora_string_push_back(line, (char)piece[i]);
        }
    }
}

LineResult parse_line(VoraString* line, bool too_long, ResourceManifestEntry* entry) {
    entry_clear(entry);
    if(too_long) return LineSkipped;
    vora_string_trim(line, " \t\r\n");
    if(vora_string_empty(line)) return LineSkipped;
    const char* text = vora_string_get_cstr(line);
    // The second character (":" by convention) is not checked.
    const char* rest = text[1] ? text + 2 : text + 1;
    switch(text[0]) {
    case 'V':
        entry->type = ResourceManifestEntryTypeVersion;
        break;
    case 'T':
        entry->type = ResourceManifestEntryTypeTimestamp;
        break;
    case 'D':
        entry->type = ResourceManifestEntryTypeDirectory;
        break;
    case 'F':
        return parse_file_line(rest, entry);
    default:
        return LineSkipped;
    }
    vora_string_set_str(entry->name, rest);
    return LineEntry;
}

} // namespace

ResourceManifestReader* resource_manifest_reader_alloc(Storage* storage) {
    vora_check(storage);
    ResourceManifestReader* reader = (ResourceManifestReader*)vora_malloc(sizeof(ResourceManifestReader));
    reader->storage = storage;
    reader->stream = buffered_file_stream_alloc(storage);
    reader->linebuf = vora_string_alloc();
    reader->entry.name = vora_string_alloc();
    return reader;
}

void resource_manifest_reader_free(ResourceManifestReader* reader) {
    vora_check(reader);
    buffered_file_stream_close(reader->stream);
    stream_free(reader->stream);
    vora_string_free(reader->linebuf);
    vora_string_free(reader->entry.name);
    vora_free(reader);
}

bool resource_manifest_reader_open(ResourceManifestReader* reader, const char* filename) {
    vora_check(reader && filename);
    reader->last_start = 0;
    return buffered_file_stream_open(reader->stream, filename, FSAM_READ, FSOM_OPEN_EXISTING);
}

ResourceManifestEntry* resource_manifest_reader_next(ResourceManifestReader* reader) {
    vora_check(reader);
    entry_clear(&reader->entry);
    while(true) {
        size_t start = stream_tell(reader->stream);
        bool too_long = false;
        if(!read_line(reader->stream, reader->linebuf, &too_long)) {
            reader->last_start = stream_tell(reader->stream);
            return nullptr;
        }
        LineResult result = parse_line(reader->linebuf, too_long, &reader->entry);
        if(result == LineSkipped) continue;
        reader->last_start = start;
        return result == LineEntry ? &reader->entry : nullptr;
    }
}

ResourceManifestEntry* resource_manifest_reader_previous(ResourceManifestReader* reader) {
    vora_check(reader);
    entry_clear(&reader->entry);
    size_t end = reader->last_start;
    // Line by line towards the start, each line read on its own, so that
    // skipped lines never lead back to an entry already returned.
    while(end > 0) {
        // On the last byte of the line before (its line feed, if any); the
        // search does not look at that byte itself.
        if(!stream_seek(reader->stream, (int32_t)(end - 1), StreamOffsetFromStart)) return nullptr;
        size_t line_start = 0;
        if(stream_seek_to_char(reader->stream, '\n', StreamDirectionBackward)) {
            line_start = stream_tell(reader->stream) + 1;
        }
        if(!stream_seek(reader->stream, (int32_t)line_start, StreamOffsetFromStart)) return nullptr;
        bool too_long = false;
        if(!read_line(reader->stream, reader->linebuf, &too_long)) return nullptr;
        LineResult result = parse_line(reader->linebuf, too_long, &reader->entry);
        if(result == LineEntry) {
            reader->last_start = line_start;
            return &reader->entry;
        }
        if(result == LineStop) return nullptr;
        end = line_start;
    }
    return nullptr;
}

bool resource_manifest_rewind(ResourceManifestReader* reader) {
    vora_check(reader);
    reader->last_start = 0;
    return stream_rewind(reader->stream);
}
