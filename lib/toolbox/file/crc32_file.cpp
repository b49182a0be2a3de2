/*
 * Computes the CRC-32 of a whole file: it rewinds the file, then reads it in 512-byte pieces into
 * one heap buffer and chains each piece through crc32_calc_buffer, starting from 0. The loop stops
 * at the size taken before reading, at a read of zero bytes, or at a storage error.
 */
#include "toolbox/file/crc32_file.h"

#include "services/storage/storage.h"
#include "toolbox/crc32_calc.h"
#include "vora/core/check.h"
#include "vora/core/memmgr.h"

#define CRC32_FILE_BUFFER_SIZE 512U

uint32_t crc32_calc_file(File* file, Crc32CalcFileProgressCallback progress_callback, void* context) {
    vora_check(file);
    vora_check(storage_file_is_open(file));
    // Rewinding here means the caller's position never matters; the test seeks to the end first
    // and still gets the whole file.
    vora_check(storage_file_seek(file, 0, true));

    uint8_t* buffer = (uint8_t*)vora_malloc(CRC32_FILE_BUFFER_SIZE);
    const uint64_t size = storage_file_size(file);
    uint64_t position = 0;
    uint32_t crc = 0;
    while(position < size) {
        const size_t got = storage_file_read(file, buffer, CRC32_FILE_BUFFER_SIZE);
        if(got == 0) break;
        position += got;
        // Only whole pieces land on a multiple of 512. For a 1000-byte file, 512 reports 512 * 100
        // / 1000 = 51, and 1000 reports nothing.
        if(progress_callback && position % CRC32_FILE_BUFFER_SIZE == 0) {
            progress_callback((uint8_t)(position * 100 / size), context);
        }
        crc = crc32_calc_buffer(crc, buffer, got);
        if(storage_file_get_error(file) != FSE_OK) break;
    }
    vora_free(buffer);
    return crc;
}
