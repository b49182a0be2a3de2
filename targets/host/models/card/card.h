#pragma once
// The desktop SD card: a folder of the host with one sub-folder per
// partition, "bkp" (logical unit 0) and "ext" (logical unit 1). It behaves as
// the card's FAT volumes do: names compare without regard to letter case,
// names a FAT volume refuses are refused, a non-empty folder cannot be
// removed, and a write to a full partition stores what fits. Nothing outside
// the card folder is ever touched.
#include <cstdint>
#include <string>

#include "services/storage/storages/storage_glue.h"

namespace host {

inline constexpr const char* kCardPartitionFolders[2] = {"bkp", "ext"};
inline constexpr uint64_t kCardBackupPartitionSize = 524288ULL * 512;

struct CardConfig {
    // The card's folder. Empty: no card folder; the storages are on the SD
    // card in the slot (board/devices.h), as on the chip.
    std::string folder;
    // Size of each partition in bytes; 0 takes the size and free space of
    // the host filesystem that holds the folder. The backup partition of the
    // card's layout is 256 MiB.
    uint64_t partition_size[2] = {kCardBackupPartitionSize, 0};
};

// Inserts a card: applies from the next start of the card on.
void card_configure(const CardConfig& config);
const CardConfig& card_config();
// The configured folder (empty for none).
std::string card_folder();

// The card folder as the storages' backend (storage_backend.h's three
// calls), for boards with a card folder configured.
void card_folder_backend_init(StorageData* storage, uint8_t lun);
int card_folder_backend_init_bsp();
FS_Error card_folder_backend_make_partitions();

} // namespace host
