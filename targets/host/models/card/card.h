#pragma once
// The desktop SD card: a folder of the host with one sub-folder per
// partition, "bkp" (logical unit 0) and "ext" (logical unit 1). It behaves as
// the card's FAT volumes do: names compare without regard to letter case,
// names a FAT volume refuses are refused, a non-empty folder cannot be
// removed, and a write to a full partition stores what fits. Nothing outside
// the card folder is ever touched.
#include <cstdint>
#include <string>

namespace host {

inline constexpr const char* kCardPartitionFolders[2] = {"bkp", "ext"};
inline constexpr uint64_t kCardBackupPartitionSize = 524288ULL * 512;

struct CardConfig {
    // The card's folder. Empty: "card" in the board's state folder, or no
    // card at all when the board keeps no state.
    std::string folder;
    // Size of each partition in bytes; 0 takes the size and free space of
    // the host filesystem that holds the folder. The backup partition of the
    // card's layout is 256 MiB.
    uint64_t partition_size[2] = {kCardBackupPartitionSize, 0};
};

// Inserts a card: applies from the next start of the card on.
void card_configure(const CardConfig& config);
const CardConfig& card_config();
// The folder in use: the configured one or the board's default.
std::string card_folder();

} // namespace host
