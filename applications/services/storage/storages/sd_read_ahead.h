#pragma once
// Reads of the card in runs. A small read that continues the one before it
// (a file read piece by piece) fetches the blocks that follow in one
// multi-block transfer and serves the next reads from them; a read that
// jumps elsewhere (a FAT sector, a folder) takes only what it asks for.
// Writes forget the blocks they change.
#include <cstddef>
#include <cstdint>

// Blocks fetched at once: 64 KiB, so that the card's access time before a
// run costs a few percent of the run.
constexpr uint32_t kSdReadAheadBlocks = 128;
constexpr size_t kSdReadAheadBlockSize = 512;

// Reads `count` blocks at `block` into a 4-byte aligned buffer.
typedef bool (*SdBlockReader)(uint8_t* buffer, uint32_t block, uint32_t count, void* context);

typedef struct {
    uint32_t start; // first block held
    uint32_t count; // blocks held (0: none)
    uint32_t next; // the block after the last one read
    bool read_before; // whether `next` says anything yet
    alignas(4) uint8_t data[kSdReadAheadBlocks * kSdReadAheadBlockSize];
} SdReadAhead;

// `card_blocks` bounds the run at the card's end.
bool sd_read_ahead_read(SdReadAhead* ahead, uint8_t* buffer, uint32_t block, uint32_t count, uint32_t card_blocks,
                        SdBlockReader read, void* context);
// Drops what is held of blocks [block, block + count).
void sd_read_ahead_forget(SdReadAhead* ahead, uint32_t block, uint32_t count);
