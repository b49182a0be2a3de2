#pragma once
// Inside of a tar archive, shared by opening and unpacking.
#include "toolbox/tar/compress_stream_decoder.h"
#include "toolbox/tar/tar_archive.h"
#include "ustar/ustar.h"

#define TAR_ARCHIVE_TAG "TarArch"

// The byte source of a compressed archive.
typedef struct {
    File* stream; // the archive's file
    CompressStreamDecoder* decoder;
    uint32_t header_skip; // bytes before the compressed data
} CompressStream;

// The byte source of a plain archive: its file read through a window that
// holds the bytes just before file_position.
typedef struct {
    File* file; // the archive's file
    uint8_t* window; // while the archive is open for reading
    uint32_t file_position; // of the file
    uint32_t filled; // bytes in the window
    uint32_t cursor; // the next byte to hand out, within the window
} PlainSource;

struct TarArchive {
    Storage* storage;
    File* stream; // the archive's file
    Ustar* tar;
    tar_unpack_file_cb unpack_cb;
    void* unpack_cb_context;
    CompressStream* compress_stream; // while a compressed archive is open
    PlainSource plain;
};
