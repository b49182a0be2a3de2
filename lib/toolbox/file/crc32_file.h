#pragma once
// CRC-32 of a whole file, read through the storage client in 512-byte pieces.
#include <cstdint>

typedef struct File File;

// Receives the share of the file done so far, in percent.
typedef void (*Crc32CalcFileProgressCallback)(uint8_t progress, void* context);

// The CRC-32 (as crc32_calc_buffer) of an open file from its start. Progress
// is reported after every whole 512-byte piece, never for a final partial
// one. A read error ends early with the CRC of what was read. A file that is
// not open, or cannot be rewound, stops the system.
uint32_t crc32_calc_file(File* file, Crc32CalcFileProgressCallback progress_callback, void* context);
