/*
 * Serves card reads from one held run of up to kSdReadAheadBlocks blocks. A read inside the run is
 * copied out, a small read that continues the last one refills the run from its first block, and
 * any other read goes to the card as asked. Writes must first forget the blocks they change, or
 * stale data would be served.
 */
#include "services/storage/storages/sd_read_ahead.h"

#include <cstring>

#include "vora/core/check.h"

bool sd_read_ahead_read(SdReadAhead* ahead, uint8_t* buffer, uint32_t block, uint32_t count, uint32_t card_blocks,
                        SdBlockReader read, void* context) {
    vora_check(ahead && buffer && read);
    if(count == 0) return true;
    const uint64_t end = (uint64_t)block + count;
    if(ahead->count && block >= ahead->start && end <= (uint64_t)ahead->start + ahead->count) {
        memcpy(buffer, &ahead->data[(size_t)(block - ahead->start) * kSdReadAheadBlockSize],
               (size_t)count * kSdReadAheadBlockSize);
        ahead->next = (uint32_t)end;
        return true;
    }
    const bool continues =
        (ahead->read_before && block == ahead->next) || (ahead->count && block == ahead->start + ahead->count);
    // With 1000 card blocks, a read at 950 gets a run of 50, and a read ending past 1000 gets a
    // run of 0, so it goes straight to the card.
    const uint32_t run = end > card_blocks ? 0 : (card_blocks - block < kSdReadAheadBlocks ? card_blocks - block :
                                                                                            kSdReadAheadBlocks);
    ahead->next = (uint32_t)end;
    ahead->read_before = true;
    if(!continues || count >= run) {
        // A jump, a read as large as a run or one at the card's end: as asked.
        return read(buffer, block, count, context);
    }
    ahead->count = 0;
    if(!read(ahead->data, block, run, context)) return false;
    ahead->start = block;
    ahead->count = run;
    memcpy(buffer, ahead->data, (size_t)count * kSdReadAheadBlockSize);
    return true;
}

void sd_read_ahead_forget(SdReadAhead* ahead, uint32_t block, uint32_t count) {
    vora_check(ahead);
    if(ahead->count && (uint64_t)block < (uint64_t)ahead->start + ahead->count &&
       (uint64_t)block + count > ahead->start) {
        ahead->count = 0;
    }
}
