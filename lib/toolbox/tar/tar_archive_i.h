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

struct TarArchive {
    Storage* storage;
    File* stream; // the archive's file
    Ustar* tar;
    tar_unpack_file_cb unpack_cb;
    void* unpack_cb_context;
    CompressStream* compress_stream; // while a compressed archive is open
};
