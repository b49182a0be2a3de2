// Opening tar archives: format detection and the byte sources handed to the
// ustar reader.
#include <algorithm>
#include <cstring>

#include "toolbox/tar/tar_archive_i.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"

#define TAG TAR_ARCHIVE_TAG

namespace {

// The first four bytes read as a little-endian word. Detection compares the same bytes as letters,
// and tar_archive_open_compressed checks them again against this value.
constexpr uint32_t kHeatshrinkMagic = 0x53445348; // "HSDS" little-endian
// Bytes 0-3 are the magic, byte 4 is not examined, byte 5 is the window and byte 6 the lookahead.
constexpr size_t kHeatshrinkHeaderSize = 7;
constexpr uint16_t kHeatshrinkInputBufferSize = 16384;
constexpr uint8_t kGzipMagic[3] = {0x1F, 0x8B, 0x08}; // gzip with deflate
// The ustar magic sits at this offset inside the first 512-byte header.
constexpr size_t kUstarMagicOffset = 257;
constexpr char kUstarMagic[8] = {'u', 's', 't', 'a', 'r', '\0', '0', '0'};
constexpr size_t kPlainWindowSize = 8192;

// Plain archives: the file read through a window, so that headers, small
// entries and the padding between entries come with one storage request.
// Reads are exact: a file that ends first is a read failure. Pieces at least
// a window long go straight into the caller's buffer.
int32_t plain_read(void* context, void* buffer, size_t size) {
    auto* source = static_cast<PlainSource*>(context);
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    // Serves the request from the window, refilling it each time it empties, until size bytes are
    // copied.
    while(done < size) {
        if(source->cursor == source->filled) {
            const size_t left = size - done;
            // A remaining need of a full window or more bypasses the window. For example, 20000
            // bytes from an empty window go in one storage request, while 100 bytes pull in 8192.
            const bool direct = left >= kPlainWindowSize;
            const size_t count = storage_file_read(source->file, direct ? out + done : source->window,
                                                   direct ? left : kPlainWindowSize);
            source->file_position += static_cast<uint32_t>(count);
            // After a direct read the window is empty (filled 0), so plain_seek never treats old
            // window bytes as current. file_position still advances by the count.
            source->filled = direct ? 0 : static_cast<uint32_t>(count);
            source->cursor = 0;
            if(direct) {
                // A short direct read fails the whole call, even if some bytes landed in the
                // buffer.
                return count == left ? static_cast<int32_t>(size) : UstarErrorRead;
            }
            // End of file while bytes are still wanted is a failure, because reads must be exact.
            if(count == 0) {
                return UstarErrorRead;
            }
        }
        const size_t piece = std::min<size_t>(size - done, source->filled - source->cursor);
        std::memcpy(out + done, source->window + source->cursor, piece);
        source->cursor += static_cast<uint32_t>(piece);
        done += piece;
    }
    return static_cast<int32_t>(size);
}

// Within the window only the cursor moves.
int32_t plain_seek(void* context, uint32_t position) {
    auto* source = static_cast<PlainSource*>(context);
    // The window covers file offsets from file_position - filled to file_position, end included.
    // With a window of 8192..16384, target 10000 only sets the cursor to 1808.
    const uint32_t window_start = source->file_position - source->filled;
    if(position >= window_start && position <= source->file_position) {
        source->cursor = position - window_start;
        return UstarOk;
    }
    // Outside the window, the window is dropped and the next read refills from the new offset.
    source->filled = 0;
    source->cursor = 0;
    if(!storage_file_seek(source->file, position, true)) {
        // After a failed seek, file_position follows wherever the file actually is, so later
        // window arithmetic starts from the true offset.
        source->file_position = static_cast<uint32_t>(storage_file_tell(source->file));
        return UstarErrorSeek;
    }
    source->file_position = position;
    return UstarOk;
}

int32_t plain_close(void* context) {
    auto* source = static_cast<PlainSource*>(context);
    const bool closed = storage_file_close(source->file);
    // tar_archive_open allocates a fresh window for each read-mode open.
    vora_free(source->window);
    source->window = nullptr;
    return closed ? UstarOk : UstarErrorFailure;
}

const UstarSourceOps plain_ops = {plain_read, plain_seek, plain_close};

// Compressed archives: a decoder over the file. A short read, like a failed
// one, is a read failure; seeks go back to the start or forward.
int32_t compressed_read(void* context, void* buffer, size_t size) {
    auto* source = static_cast<CompressStream*>(context);
    const int32_t count = compress_stream_decoder_read(source->decoder, static_cast<uint8_t*>(buffer), size);
    // The decoder may answer short (gzip at the end of the stream), but ustar needs exact counts.
    return count >= 0 && static_cast<size_t>(count) == size ? count : UstarErrorRead;
}

int32_t compressed_seek(void* context, uint32_t position) {
    auto* source = static_cast<CompressStream*>(context);
    bool success = false;
    // Going back to 0 moves the file just past the heatshrink header (0 for gzip) and restarts the
    // decoder. Both are needed, because the decoder reads the file from wherever it stands.
    if(position == 0) {
        success = storage_file_seek(source->stream, source->header_skip, true) &&
                  compress_stream_decoder_reset(source->decoder);
    } else {
        // Any other position must lie ahead; skip_to stops the system on a backward one.
        success = compress_stream_decoder_seek(source->decoder, position);
    }
    return success ? UstarOk : UstarErrorSeek;
}

int32_t compressed_close(void* context) {
    auto* source = static_cast<CompressStream*>(context);
    // The decoder goes first because its callback reads this file. The CompressStream itself is
    // freed below.
    compress_stream_decoder_free(source->decoder);
    const bool closed = storage_file_close(source->stream);
    vora_free(source);
    return closed ? UstarOk : UstarErrorFailure;
}

const UstarSourceOps compressed_ops = {compressed_read, compressed_seek, compressed_close};

// The decoders' callback: compressed bytes from the archive file.
int32_t compressed_file_read(void* context, uint8_t* buffer, size_t size) {
    File* file = static_cast<File*>(context);
    const size_t count = storage_file_read(file, buffer, size);
    // A zero count is end of input unless the file reports an error, which becomes -1 for the
    // decoder.
    if(count == 0 && storage_file_get_error(file) != FSE_OK) {
        return -1;
    }
    return static_cast<int32_t>(count);
}

// Reads size bytes at offset; false when fewer came.
bool read_at(File* file, uint32_t offset, void* buffer, size_t size) {
    return storage_file_seek(file, offset, true) && storage_file_read(file, buffer, size) == size;
}

bool tar_archive_detect(Storage* storage, const char* path, TarOpenMode* mode) {
    File* file = storage_file_alloc(storage);
    if(!storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        VORA_LOG_E(TAG, "Cannot open file: %s", path);
        storage_file_free(file);
        return false;
    }
    // Sized for the longest magic, 8 bytes. Each probe seeks to its own offset, so a failed or
    // short probe just falls through to the next one.
    uint8_t magic[sizeof(kUstarMagic)];
    if(read_at(file, 0, magic, 4) && magic[0] == 'H' && magic[1] == 'S' && magic[2] == 'D' && magic[3] == 'S') {
        VORA_LOG_D(TAG, "Heatshrink detected");
        *mode = TarOpenModeReadHeatshrink;
    } else if(read_at(file, 0, magic, sizeof(kGzipMagic)) && std::memcmp(magic, kGzipMagic, sizeof(kGzipMagic)) == 0) {
        VORA_LOG_D(TAG, "Gzip detected");
        *mode = TarOpenModeReadGzip;
    } else if(read_at(file, kUstarMagicOffset, magic, sizeof(kUstarMagic)) &&
              std::memcmp(magic, kUstarMagic, sizeof(kUstarMagic)) == 0) {
        VORA_LOG_D(TAG, "Tarball detected");
        *mode = TarOpenModeRead;
    } else {
        // Unknown or too-short files are read as plain tar. Detection fails only when the file
        // cannot be opened.
        VORA_LOG_W(TAG, "File format cannot be recognized, assuming TAR");
        *mode = TarOpenModeRead;
    }
    // This probing handle is separate from archive->stream; tar_archive_open opens the file again
    // afterwards.
    storage_file_free(file);
    return true;
}

// Sets up the decoder of a compressed archive whose file is open.
CompressStream* tar_archive_open_compressed(TarArchive* archive, TarOpenMode mode) {
    CompressConfigHeatshrink config = {};
    uint32_t header_skip = 0;
    if(mode == TarOpenModeReadHeatshrink) {
        uint8_t header[kHeatshrinkHeaderSize];
        // Reads from the start of the just-opened file and leaves it past the header, where the
        // decoder begins reading.
        if(storage_file_read(archive->stream, header, sizeof(header)) != sizeof(header)) {
            return nullptr;
        }
        // Assembled little-endian to compare against kHeatshrinkMagic.
        const uint32_t magic = header[0] | (header[1] << 8) | (header[2] << 16) | (uint32_t{header[3]} << 24);
        if(magic != kHeatshrinkMagic) {
            return nullptr;
        }
        // The window comes from byte 5 and the lookahead from byte 6; the input buffer size is
        // fixed.
        config = {header[5], header[6], kHeatshrinkInputBufferSize};
        header_skip = kHeatshrinkHeaderSize;
    }
    auto* source = static_cast<CompressStream*>(vora_malloc(sizeof(CompressStream)));
    source->stream = archive->stream;
    source->header_skip = header_skip;
    // The decoder reads through archive->stream directly; gzip takes no configuration.
    source->decoder =
        compress_stream_decoder_alloc(mode == TarOpenModeReadGzip ? CompressTypeGzip : CompressTypeHeatshrink,
                                      mode == TarOpenModeReadGzip ? nullptr : &config, compressed_file_read,
                                      archive->stream);
    // A gzip set-up failure is already logged inside the gzip decoder, so only heatshrink is
    // logged here.
    if(!source->decoder) {
        if(mode == TarOpenModeReadHeatshrink) {
            VORA_LOG_E(TAG, "Unsupported heatshrink window %u and lookahead %u", config.window_sz2,
                       config.lookahead_sz2);
        }
        vora_free(source);
        return nullptr;
    }
    return source;
}

} // namespace

TarArchive* tar_archive_alloc(Storage* storage) {
    vora_check(storage);
    auto* archive = static_cast<TarArchive*>(vora_malloc(sizeof(TarArchive)));
    archive->storage = storage;
    // One file handle per archive, reused by every open. plain.file refers to the same handle.
    archive->stream = storage_file_alloc(storage);
    archive->tar = ustar_alloc();
    archive->plain.file = archive->stream;
    return archive;
}

void tar_archive_free(TarArchive* archive) {
    vora_check(archive);
    // Closes an archive that is still open before freeing the reader and the file handle.
    if(ustar_is_open(archive->tar)) {
        ustar_close(archive->tar);
    }
    ustar_free(archive->tar);
    storage_file_free(archive->stream);
    vora_free(archive);
}

bool tar_archive_open(TarArchive* archive, const char* path, TarOpenMode mode) {
    vora_check(archive);
    vora_check(path);
    // Only one archive may be open at a time.
    vora_check(!ustar_is_open(archive->tar));
    // Auto detection replaces mode with one of the concrete read modes before the switch below.
    if(mode == TarOpenModeReadAuto && !tar_archive_detect(archive->storage, path, &mode)) {
        return false;
    }
    FS_AccessMode access = FSAM_READ;
    FS_OpenMode open_mode = FSOM_OPEN_EXISTING;
    switch(mode) {
    case TarOpenModeRead:
    case TarOpenModeReadHeatshrink:
    case TarOpenModeReadGzip:
        break;
    case TarOpenModeWrite:
        access = FSAM_WRITE;
        open_mode = FSOM_CREATE_ALWAYS;
        break;
    default:
        return false;
    }
    if(!storage_file_open(archive->stream, path, access, open_mode)) {
        storage_file_close(archive->stream);
        return false;
    }
    if(mode == TarOpenModeRead || mode == TarOpenModeWrite) {
        PlainSource* source = &archive->plain;
        if(mode == TarOpenModeRead) {
            source->window = static_cast<uint8_t*>(vora_malloc(kPlainWindowSize));
        }
        source->file_position = 0;
        source->filled = 0;
        source->cursor = 0;
        ustar_open(archive->tar, &plain_ops, source, mode == TarOpenModeRead ? UstarModeRead : UstarModeWrite);
        // Null marks the archive as plain for tar_archive_get_read_progress.
        archive->compress_stream = nullptr;
        return true;
    }
    CompressStream* source = tar_archive_open_compressed(archive, mode);
    if(!source) {
        // Closes the file opened above when the decoder cannot be set up.
        storage_file_close(archive->stream);
        return false;
    }
    ustar_open(archive->tar, &compressed_ops, source, UstarModeRead);
    archive->compress_stream = source;
    return true;
}

void tar_archive_set_file_callback(TarArchive* archive, tar_unpack_file_cb callback, void* context) {
    vora_check(archive);
    archive->unpack_cb = callback;
    archive->unpack_cb_context = context;
}

bool tar_archive_get_read_progress(TarArchive* archive, int32_t* processed, int32_t* total) {
    vora_check(archive);
    // Progress is given only for an archive that is open for reading.
    if(!ustar_is_open(archive->tar) || ustar_get_mode(archive->tar) != UstarModeRead) {
        return false;
    }
    // For a compressed archive, processed is the file's position, in compressed bytes. That
    // includes input the decoder has buffered but not yet used. A plain example: file_position
    // 16384, filled 8192 and cursor 100 give 8292.
    if(processed) {
        // Of a plain archive, what the reader took, not what the window holds.
        const PlainSource* plain = &archive->plain;
        *processed = archive->compress_stream
                         ? static_cast<int32_t>(storage_file_tell(archive->stream))
                         : static_cast<int32_t>(plain->file_position - plain->filled + plain->cursor);
    }
    // Total is the file's size on storage, compressed or not, so processed and total are in the
    // same units.
    if(total) {
        *total = static_cast<int32_t>(storage_file_size(archive->stream));
    }
    return true;
}
